// wirescribe-cli dump: its options, and its output for a small recording with
// gaps and two segments in each time mode and form, with frames and slices;
// without a timing file, and with one that does not match. RunDump writes to
// files of the test's own; no port.

#include "cli/Dump.h"
#include "cli/Options.h"
#include "cli/Run.h"

#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// 42 bytes: "Hello world\n", four control bytes, 20 letters, then in a second
// recording an hour later "....", NUL and 0xFF.
const std::string Record =
    std::string("Hello world\n\x01\x02\x03\x04", 16) + "ABCDEFGHIJKLMNOPQRST" + std::string("....\x00\xff", 6);
const std::string Timing =
    "# wirescribe timing 1\n"
    "# offset length microseconds\n"
    "segment start=2026-12-16T06:30:00.123Z line=115200,8,N,1 flow=none offset=0\n"
    "0 12 0\n"
    "12 4 800\n"
    "16 20 250000\n"
    "segment start=2026-12-16T07:30:00.000Z line=9600,8,E,1 flow=xonxoff offset=36 resolution=1ms\n"
    "36 6 1500\n";

const std::string Seg1 = "-- segment 1: start 2026-12-16T06:30:00.123Z, offset 0, line 115200,8,N,1, flow none\n";
const std::string Seg2 = "-- segment 2: start 2026-12-16T07:30:00.000Z, offset 36, line 9600,8,E,1, flow xonxoff\n";
// The bytes' columns of each line of the fixture, rows of chunks.
const std::string Hello = "  48 65 6c 6c 6f 20 77 6f 72 6c 64 0a              Hello world.\n";
// Short rows are padded to the width of 16 bytes so that the characters start in the same column.
// A byte without a printable character shows as a dot, like 0a above and 00 ff in Tail, while the
// 2e bytes in Tail are real dots.
const std::string Controls = "  01 02 03 04                                      ....\n";
const std::string Letters = "  41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP\n";
const std::string Letters2 = "  51 52 53 54                                      QRST\n";
const std::string Tail = "  2e 2e 2e 2e 00 ff                                ......\n";

struct TDumpResult {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

std::string ReadAll(std::FILE* file)
{
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

class DumpTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so a test may overwrite or remove the timing file
    // without touching the next one.
    void SetUp() override
    {
        WriteText(Path, Record);
        WriteText(Path + ".timing", Timing);
    }

    // `args` after "dump FILE".
    TDumpResult Dump(const std::vector<std::string>& args) const
    {
        // The arguments go through the real option parser, so these tests cover parser and dump
        // together. A refused command line is reported by the EXPECT below, but RunDump still runs
        // with what the parser left in Options.
        std::vector<std::string> all{"dump", Path};
        all.insert(all.end(), args.begin(), args.end());
        const TCliParse parse = ParseCliOptions(all);
        EXPECT_TRUE(parse.Ok) << parse.Error;
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        TDumpResult result;
        result.Exit = RunDump(parse.Options, out, err);
        result.Out = ReadAll(out);
        result.Err = ReadAll(err);
        return result;
    }

    TTempFolder Folder;
    // Initialised from Folder, so it has to stay declared after it: members are built in the order
    // of their declaration.
    std::string Path = Folder.File("rec.bin");
};

TEST_F(DumpTest, TextShowsEachChunkWithItsTimeInEachMode)
{
    const struct {
        const char* Mode;
        std::vector<std::string> Times;  // of the four rows
        int Width;
    } modes[] = {
        {"rel", {"0.000000", "0.000800", "0.250000", "0.250000"}, 14},
        {"delta", {"0.000000", "0.000800", "0.249200", "0.000000"}, 14},
        {"abs",
         {"2026-12-16T06:30:00.123000Z", "2026-12-16T06:30:00.123800Z", "2026-12-16T06:30:00.373000Z",
          "2026-12-16T07:30:00.000000Z"},
         27},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.Mode);
        const auto time = [&](size_t i) { return std::string(m.Width - m.Times[i].size(), ' ') + m.Times[i]; };
        const std::string blank(m.Width, ' ');
        const TDumpResult dump = Dump({"--time", m.Mode});
        EXPECT_EQ(dump.Exit, ExitDone);
        EXPECT_EQ(dump.Err, "");
        EXPECT_EQ(dump.Out, Seg1 +  //
                                time(0) + "            0       12" + Hello +  //
                                time(1) + "           12        4" + Controls +  //
                                time(2) + "           16       20" + Letters +  //
                                blank + "           32         " + Letters2 +  //
                                Seg2 +  //
                                time(3) + "           36        6" + Tail);
    }
    // The default is rel.
    EXPECT_EQ(Dump({}).Out, Dump({"--time", "rel"}).Out);
}

TEST_F(DumpTest, GapJoinsChunksIntoFrames)
{
    const TDumpResult dump = Dump({"--gap", "1"});
    EXPECT_EQ(dump.Exit, ExitDone);
    EXPECT_EQ(dump.Out, Seg1
                            + "      0.000000            0       16  48 65 6c 6c 6f 20 77 6f 72 6c 64 0a 01 02 03 04"
                              "  Hello world.....\n"
                              "      0.250000           16       20"
                            + Letters + "                         32         " + Letters2 + Seg2
                            + "      0.250000           36        6" + Tail);
    // 0.8 ms apart is not less than a gap of 0.8 ms.
    EXPECT_EQ(Dump({"--gap", "0.8"}).Out, Dump({}).Out);
    EXPECT_EQ(Dump({"--gap", "0.801", "--format", "csv"}).Out,
              "time,delta,offset,length,hex,segment\n"
              "0.000000,0.000000,0,16,48656c6c6f20776f726c640a01020304,1\n"
              "0.250000,0.250000,16,20,4142434445464748494a4b4c4d4e4f5051525354,1\n"
              "0.250000,0.000000,36,6,2e2e2e2e00ff,2\n");
}

TEST_F(DumpTest, FromAndToSliceByTimeOrOffset)
{
    // The offsets of the rows each slice keeps.
    const struct {
        // The start of a slice is included and its end is not: --from 0.0008 keeps the chunk at
        // exactly that time, --to 0.25 drops the two at 0.250000, and --to 0.250001 keeps them.
        // Offsets work the same way: --to @36 drops the chunk that starts there, @37 keeps it.
        // Chunks are kept whole, so --to @1 still shows all 12 bytes of the first. With --gap the
        // slice picks frames: @14 lies in the frame that starts at 0.
        std::vector<std::string> Args;
        std::vector<int> Offsets;
    } cases[] = {
        {{"--from", "0.0008"}, {12, 16, 36}},
        {{"--from", "0.0009"}, {16, 36}},
        {{"--to", "0.25"}, {0, 12}},
        {{"--from", "0.25", "--to", "0.250001"}, {16, 36}},
        {{"--from", "1"}, {}},
        {{"--from", "@12"}, {12, 16, 36}},
        {{"--from", "@13"}, {12, 16, 36}},  // the chunk that holds byte 13
        {{"--from", "@16", "--to", "@36"}, {16}},
        {{"--from", "@16", "--to", "@37"}, {16, 36}},
        {{"--from", "@42"}, {}},
        {{"--from", "@0", "--to", "@1"}, {0}},
        {{"--from", "@14", "--to", "0.1"}, {12}},
        {{"--gap", "1", "--from", "@14"}, {0, 16, 36}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.Args;
        SCOPED_TRACE(::testing::PrintToString(args));
        args.insert(args.end(), {"--format", "csv"});
        const TDumpResult dump = Dump(args);
        EXPECT_EQ(dump.Exit, ExitDone);
        std::istringstream lines(dump.Out);
        std::string line;
        // Drops the csv header; with a slice that keeps nothing, it is the only line and offsets
        // stays empty.
        std::getline(lines, line);
        std::vector<int> offsets;
        while (std::getline(lines, line)) {
            // The offset is the third field, so it starts behind the second comma; stoi stops by
            // itself at the comma that follows the number.
            const size_t second = line.find(',', line.find(',') + 1);
            offsets.push_back(std::stoi(line.substr(second + 1)));
        }
        EXPECT_EQ(offsets, c.Offsets);
    }
    // The delta of a slice's first row is from the row before it.
    EXPECT_EQ(Dump({"--from", "0.1", "--time", "delta", "--format", "csv"}).Out,
              "time,delta,offset,length,hex,segment\n"
              "0.249200,0.249200,16,20,4142434445464748494a4b4c4d4e4f5051525354,1\n"
              "0.000000,0.000000,36,6,2e2e2e2e00ff,2\n");
    // A slice shows the segment line of its first row's recording.
    EXPECT_EQ(Dump({"--from", "@40"}).Out, Seg2 + "      0.250000           36        6" + Tail);
}

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

TEST_F(DumpTest, CsvReadsBackIntoTheRecording)
{
    const TDumpResult dump = Dump({"--format", "csv", "--time", "abs"});
    EXPECT_EQ(dump.Exit, ExitDone);
    std::istringstream lines(dump.Out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "time,delta,offset,length,hex,segment");
    std::string bytes;
    std::vector<std::string> times;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
        ASSERT_EQ(fields.size(), 6u) << line;
        EXPECT_EQ(std::stoll(fields[2]), static_cast<long long>(bytes.size()));
        EXPECT_EQ(FromHex(fields[4]).size(), std::stoull(fields[3]));
        bytes += FromHex(fields[4]);
        times.push_back(fields[0]);
    }
    EXPECT_EQ(bytes, Record);
    EXPECT_EQ(times, (std::vector<std::string>{"2026-12-16T06:30:00.123000Z", "2026-12-16T06:30:00.123800Z",
                                               "2026-12-16T06:30:00.373000Z", "2026-12-16T07:30:00.000000Z"}));
}

// A strict reader of the JSON the dump writes: an array of flat objects whose
// values are strings, numbers or null.
class TJson {
public:
    using TObject = std::map<std::string, std::string>;  // numbers as written, "null", strings unquoted
    explicit TJson(const std::string& text)
        : FText(text)
    {}

    bool Array(std::vector<TObject>& objects)
    {
        Space();
        if (!Take('[')) return false;
        Space();
        if (Take(']')) return End();
        for (;;) {
            TObject object;
            if (!Object(object)) return false;
            objects.push_back(object);
            Space();
            if (Take(']')) return End();
            if (!Take(',')) return false;
        }
    }

private:
    bool End()
    {
        Space();
        return FAt == FText.size();
    }
    void Space()
    {
        while (FAt < FText.size() && (FText[FAt] == ' ' || FText[FAt] == '\n')) ++FAt;
    }
    bool Take(char c)
    {
        if (FAt < FText.size() && FText[FAt] == c) {
            ++FAt;
            return true;
        }
        return false;
    }
    bool String(std::string& value)
    {
        if (!Take('"')) return false;
        const size_t end = FText.find('"', FAt);
        if (end == std::string::npos) return false;
        value = FText.substr(FAt, end - FAt);
        FAt = end + 1;
        return value.find('\\') == std::string::npos;
    }
    bool Value(std::string& value)
    {
        Space();
        if (FAt < FText.size() && FText[FAt] == '"') return String(value);
        if (FText.compare(FAt, 4, "null") == 0) {
            FAt += 4;
            value = "null";
            return true;
        }
        const size_t from = FAt;
        if (Take('-')) {}
        while (FAt < FText.size() && (std::isdigit(static_cast<unsigned char>(FText[FAt])) || FText[FAt] == '.')) ++FAt;
        value = FText.substr(from, FAt - from);
        return !value.empty() && value != "-" && std::isdigit(static_cast<unsigned char>(value.back()));
    }
    bool Object(TObject& object)
    {
        Space();
        if (!Take('{')) return false;
        for (;;) {
            Space();
            std::string key, value;
            if (!String(key)) return false;
            Space();
            if (!Take(':') || !Value(value)) return false;
            object[key] = value;
            Space();
            if (Take('}')) return true;
            if (!Take(',')) return false;
        }
    }

    // A reference, so the text must outlive the reader. Passing the output of a temporary result
    // works below because reader and result live until the end of the same expression.
    const std::string& FText;
    size_t FAt = 0;
};

TEST_F(DumpTest, JsonReadsBackIntoTheRecording)
{
    // Offsets, bytes, delta and segment are checked alike in each pass: the mode changes the time
    // field but leaves delta at 0.249200 (250000 - 800 microseconds).
    for (const char* mode : {"rel", "abs", "delta"}) {
        SCOPED_TRACE(mode);
        const TDumpResult dump = Dump({"--format", "json", "--time", mode});
        EXPECT_EQ(dump.Exit, ExitDone);
        std::vector<TJson::TObject> rows;
        ASSERT_TRUE(TJson(dump.Out).Array(rows)) << dump.Out;
        ASSERT_EQ(rows.size(), 4u);
        std::string bytes;
        for (const auto& row : rows) {
            EXPECT_EQ(std::stoll(row.at("offset")), static_cast<long long>(bytes.size()));
            bytes += FromHex(row.at("hex"));
        }
        EXPECT_EQ(bytes, Record);
        EXPECT_EQ(rows[2].at("delta"), "0.249200");
        EXPECT_EQ(rows[3].at("segment"), "2");
    }
    std::vector<TJson::TObject> rows;
    ASSERT_TRUE(TJson(Dump({"--format", "json", "--time", "abs"}).Out).Array(rows));
    EXPECT_EQ(rows.at(3).at("time"), "2026-12-16T07:30:00.000000Z");
    std::vector<TJson::TObject> none;
    // 9 seconds lies behind the last chunk at 0.250000. The output must then still be an array, as
    // Array refuses a text without brackets.
    ASSERT_TRUE(TJson(Dump({"--format", "json", "--from", "9"}).Out).Array(none));
    EXPECT_TRUE(none.empty());
}

TEST_F(DumpTest, WithoutATimingFileOffsetsOnlyAndOneNote)
{
    std::remove((Path + ".timing").c_str());
    const TDumpResult dump = Dump({});
    EXPECT_EQ(dump.Exit, ExitDone);
    EXPECT_EQ(dump.Err, "Timing file missing: " + Path + ".timing (times unknown: offsets only)\n");
    EXPECT_EQ(dump.Out, "           0  48 65 6c 6c 6f 20 77 6f 72 6c 64 0a 01 02 03 04  Hello world.....\n"
                        "          16"
                            + Letters + "          32  51 52 53 54 2e 2e 2e 2e 00 ff                    QRST......\n");
    EXPECT_EQ(Dump({"--from", "@20", "--to", "@32"}).Out, "          16" + Letters);
    EXPECT_EQ(Dump({"--format", "csv", "--to", "@10"}).Out,
              "time,delta,offset,length,hex,segment\n,,0,16,48656c6c6f20776f726c640a01020304,\n");
    // A time where there are none is a mistake in the command line, named.
    const TDumpResult seconds = Dump({"--from", "1.5"});
    EXPECT_EQ(seconds.Exit, ExitUsage);
    EXPECT_NE(
        seconds.Err.find("wirescribe-cli: --from 1.500000 needs the times of a timing file: give @OFFSET. Usage: "),
        std::string::npos)
        << seconds.Err;
    EXPECT_EQ(seconds.Out, "");
    const TDumpResult until = Dump({"--from", "@3", "--to", "2"});
    EXPECT_EQ(until.Exit, ExitUsage);
    EXPECT_NE(until.Err.find("wirescribe-cli: --to 2.000000 needs the times"), std::string::npos) << until.Err;
}

// A time and an offset: the recording says which comes first, and an end
// before the start is refused as the same units are, with nothing printed.
TEST_F(DumpTest, ARangeWhoseEndComesBeforeItsStartIsRefusedInMixedUnits)
{
    const struct {
        std::vector<std::string> Args;
        std::string Error;  // empty: shown
    } cases[] = {
        {{"--from", "0.2", "--to", "@12"}, "--from 0.200000 comes after --to @12 in this recording"},
        {{"--from", "@20", "--to", "0.1"}, "--from @20 comes after --to 0.100000 in this recording"},
        {{"--format", "json", "--from", "0.2", "--to", "@12"},
         "--from 0.200000 comes after --to @12 in this recording"},
        {{"--format", "csv", "--from", "@20", "--to", "0.001"},
         "--from @20 comes after --to 0.001000 in this recording"},
        {{"--from", "0.0005", "--to", "@16"}, ""},
        {{"--from", "@20", "--to", "0.3"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Args));
        const TDumpResult dump = Dump(c.Args);
        if (c.Error.empty()) {
            EXPECT_EQ(dump.Exit, ExitDone) << dump.Err;
            EXPECT_NE(dump.Out, "");
        } else {
            EXPECT_EQ(dump.Exit, ExitUsage);
            EXPECT_EQ(dump.Out, "");
            EXPECT_EQ(dump.Err.rfind("wirescribe-cli: " + c.Error + ". Usage: ", 0), 0u) << dump.Err;
        }
    }
    EXPECT_EQ(Dump({"--from", "0.0005", "--to", "@16"}).Out, Seg1 + "      0.000800           12        4" + Controls);
}

// A timing file the playback would refuse: the dump refuses it with the
// playback's text and prints nothing.
TEST_F(DumpTest, ATimingFileThatDoesNotMatchIsRefusedAsThePlaybackRefusesIt)
{
    const std::string timing = Path + ".timing";
    const struct {
        std::string Text;
        std::string Reason;
    } cases[] = {
        {"# wirescribe timing 1\nsegment offset=0\n0 40 0\n",
         "Timing file describes 40 bytes, the file has 42: " + timing},
        {Timing + "42 1 2000\n", "Timing file describes 43 bytes, the file has 42: " + timing},
        {"# wirescribe timing 2\n", "Timing file version 2 not supported: " + timing},
        {Timing + "42 x 2000\n", "Timing file malformed at line 9: " + timing},
        {"", "Timing file malformed at line 1: " + timing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        WriteText(timing, c.Text);
        const TDumpResult dump = Dump({});
        EXPECT_EQ(dump.Exit, ExitFileError);
        EXPECT_EQ(dump.Err, c.Reason + "\n");
        EXPECT_EQ(dump.Out, "");
    }
    // A last line cut short is ignored, as the playback ignores it.
    WriteText(timing, Timing + "42 1 20");
    EXPECT_EQ(Dump({}).Exit, ExitDone);
}

TEST_F(DumpTest, AFileThatCannotBeReadExitsWithFour)
{
    const std::string missing = Folder.File("none.bin");
    TCliOptions options;
    options.Command = TCliCommand::Dump;
    options.DumpFile = missing;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(RunDump(options, out, err), ExitFileError);
    EXPECT_EQ(ReadAll(out), "");
    // rfind from position 0 tests the beginning only; the reason behind the colon comes from the
    // system and is left open.
    EXPECT_EQ(ReadAll(err).rfind("Cannot open " + missing + ": ", 0), 0u);

    options.DumpFile = Folder.Path();
    // New streams, because ReadAll has closed the first two.
    out = std::tmpfile();
    err = std::tmpfile();
    EXPECT_EQ(RunDump(options, out, err), ExitFileError);
    std::fclose(out);
    EXPECT_NE(ReadAll(err).find("Cannot open "), std::string::npos);
}

// A Modbus RTU conversation at 9600 bit/s 8E1: a request sent in two
// chunks, its response, a request with a bad CRC, and an exception.
const std::string ModbusRecord = std::string("\x01\x03\x00\x00\x00\x02\xc4\x0b"
                                             "\x01\x03\x04\x00\x0a\x00\x0b\x9b\xf6"
                                             "\x01\x03\x00\x00\x00\x02\xc4\x0c"
                                             "\x01\x83\x02\xc0\xf1",
                                             30);
const std::string ModbusTiming = "# wirescribe timing 1\n"
                                 "# offset length microseconds\n"
                                 "segment start=2026-12-16T06:30:00.000Z line=9600,8,E,1 flow=none offset=0\n"
                                 "0 5 0\n"
                                 "5 3 5729\n"
                                 "8 9 20000\n"
                                 "17 8 50000\n"
                                 "25 5 70000\n";
const std::string ModbusSeg = "-- segment 1: start 2026-12-16T06:30:00.000Z, offset 0, line 9600,8,E,1, flow none\n";

TEST_F(DumpTest, ModbusFramesByCharacterTimeWithTheirChecksAndMeaning)
{
    WriteText(Path, ModbusRecord);
    WriteText(Path + ".timing", ModbusTiming);
    const std::vector<std::string> args{"--frame", "gap:3.5c", "--check", "crc16-modbus", "--decode", "modbus-rtu"};
    const std::string pad(38, ' ');
    TDumpResult dump = Dump(args);
    EXPECT_EQ(dump.Exit, ExitDone);
    EXPECT_EQ(
        dump.Out,
        ModbusSeg + "      0.000000            0        8  01 03 00 00 00 02 c4 0b                          ........\n"
            + pad + "crc16-modbus: good 0bc4\n" + pad
            + "modbus-rtu: read holding registers 3: unit 1, from 0, 2 registers\n"
            + "      0.020000            8        9  01 03 04 00 0a 00 0b 9b f6                       .........\n" + pad
            + "crc16-modbus: good f69b\n" + pad
            + "modbus-rtu: response to read holding registers 3: unit 1, 2 registers: 10 11 (from 0) (answers @0)\n"
            + "      0.050000           17        8  01 03 00 00 00 02 c4 0c                          ........\n" + pad
            + "crc16-modbus: bad (found 0cc4, computed 0bc4)\n" + pad
            + "modbus-rtu: read holding registers 3: unit 1, from 0, 2 registers, CRC bad\n"
            + "      0.070000           25        5  01 83 02 c0 f1                                   .....\n" + pad
            + "crc16-modbus: good f1c0\n" + pad
            + "modbus-rtu: exception to read holding registers 3: unit 1, code 2 illegal data address (answers @17)\n");
    EXPECT_EQ(dump.Err, "Frames: 4, 0 broken; crc16-modbus: 3 good, 1 bad; modbus-rtu: 2 requests, 1 responses, "
                        "1 exceptions, 0 unknown, 0 malformed\n");

    std::vector<std::string> csv = args;
    csv.insert(csv.end(), {"--format", "csv", "--from", "0.01"});
    dump = Dump(csv);
    EXPECT_EQ(dump.Exit, ExitDone);
    EXPECT_EQ(dump.Out, "time,delta,offset,length,hex,segment,payload,problem,check,decoded,answers\n"
                        "0.020000,0.020000,8,9,010304000a000b9bf6,1,,,good,\"response to read holding registers 3: "
                        "unit 1, 2 registers: 10 11 (from 0)\",0\n"
                        "0.050000,0.030000,17,8,010300000002c40c,1,,,bad,\"read holding registers 3: unit 1, from 0, "
                        "2 registers, CRC bad\",\n"
                        "0.070000,0.020000,25,5,018302c0f1,1,,,good,\"exception to read holding registers 3: unit 1, "
                        "code 2 illegal data address\",17\n");

    std::vector<std::string> json = args;
    json.insert(json.end(), {"--format", "json", "--to", "0.01"});
    dump = Dump(json);
    EXPECT_EQ(dump.Out, "[\n{\"time\": 0.000000, \"delta\": 0.000000, \"offset\": 0, \"length\": 8, \"hex\": "
                        "\"010300000002c40b\", \"segment\": 1, \"payload\": null, \"problem\": null, \"check\": "
                        "\"good\", \"decoded\": \"read holding registers 3: unit 1, from 0, 2 registers\", "
                        "\"answers\": null}\n]\n");
    EXPECT_EQ(dump.Err, "Frames: 1, 0 broken; crc16-modbus: 1 good, 0 bad; modbus-rtu: 1 requests, 0 responses, "
                        "0 exceptions, 0 unknown, 0 malformed\n");

    // Without the options the same recording is a row a chunk, as before.
    dump = Dump({});
    EXPECT_EQ(dump.Err, "");
    EXPECT_NE(dump.Out.find("      0.005729            5        3  02 c4 0b"), std::string::npos) << dump.Out;
}

TEST_F(DumpTest, SlipAndDelimiterFramesShowTheirPayloadAndFaults)
{
    // Two SLIP frames, the second with an escaped END, then one cut short.
    WriteText(Path, std::string("\xc0"
                                "aa\xc0"
                                "\xc0"
                                "c\xdb\xdc\xc0"
                                "de",
                                11));
    WriteText(Path + ".timing", "# wirescribe timing 1\n"
                                "segment line=115200,8,N,1 flow=none offset=0\n"
                                "0 6 0\n"
                                "6 5 1000\n");
    TDumpResult dump = Dump({"--frame", "slip", "--check", "sum8", "--format", "csv"});
    EXPECT_EQ(dump.Exit, ExitDone);
    EXPECT_EQ(dump.Out, "time,delta,offset,length,hex,segment,payload,problem,check\n"
                        "0.000000,0.000000,1,3,6161c0,1,6161,,good\n"
                        "0.000000,0.000000,5,4,63dbdcc0,1,63c0,,bad\n"
                        "0.001000,0.001000,9,2,6465,1,6465,no SLIP END: the recording ends inside the frame,bad\n");
    EXPECT_EQ(dump.Err, "Frames: 3, 1 broken; sum8: 1 good, 2 bad\n");

    WriteText(Path, "a,b\r\nc\r\n");
    WriteText(Path + ".timing", "# wirescribe timing 1\nsegment offset=0\n0 8 0\n");
    dump = Dump({"--frame", "delim:0d0a"});
    EXPECT_EQ(dump.Exit, ExitDone);
    const std::string pad(38, ' ');
    EXPECT_EQ(dump.Out,
              "-- segment 1: start unknown, offset 0\n"
              "      0.000000            0        5  61 2c 62 0d 0a                                   a,b..\n"
                  + pad + "payload: 61 2c 62\n"
                  + "      0.000000            5        3  63 0d 0a                                         c..\n" + pad
                  + "payload: 63\n");
    dump = Dump({"--frame", "delim:0d0a", "--format", "csv"});
    EXPECT_EQ(dump.Out, "time,delta,offset,length,hex,segment,payload,problem\n"
                        "0.000000,0.000000,0,5,612c620d0a,1,612c62,\n"
                        "0.000000,0.000000,5,3,630d0a,1,63,\n");
    dump = Dump({"--frame", "delim:0d0a:keep", "--format", "json"});
    EXPECT_EQ(dump.Out, "[\n{\"time\": 0.000000, \"delta\": 0.000000, \"offset\": 0, \"length\": 5, \"hex\": "
                        "\"612c620d0a\", \"segment\": 1, \"payload\": null, \"problem\": null},\n"
                        "{\"time\": 0.000000, \"delta\": 0.000000, \"offset\": 5, \"length\": 3, \"hex\": "
                        "\"630d0a\", \"segment\": 1, \"payload\": null, \"problem\": null}\n]\n");

    // Frames need the chunks of a timing file.
    std::remove((Path + ".timing").c_str());
    dump = Dump({"--frame", "slip"});
    EXPECT_EQ(dump.Exit, ExitFileError);
    EXPECT_NE(dump.Err.find("--frame needs the chunks and times of a timing file"), std::string::npos) << dump.Err;
}

TEST(DumpOptions, CommandLinesOfADump)
{
    const auto parse = [](std::vector<std::string> args) { return ParseCliOptions(args); };
    TCliParse p = parse({"dump", "a.bin"});
    ASSERT_TRUE(p.Ok) << p.Error;
    EXPECT_EQ(p.Options.Command, TCliCommand::Dump);
    EXPECT_EQ(p.Options.DumpFile, "a.bin");
    EXPECT_EQ(p.Options.DumpTime, TDumpTime::Relative);
    EXPECT_EQ(p.Options.DumpFormat, TDumpFormat::Text);
    EXPECT_FALSE(p.Options.GapMicros || p.Options.From || p.Options.To);

    p = parse({"--time=abs", "dump", "--gap", "3.5", "a.bin", "--from", "@4096", "--to=12.25", "--format", "json"});
    ASSERT_TRUE(p.Ok) << p.Error;
    EXPECT_EQ(p.Options.DumpTime, TDumpTime::Absolute);
    EXPECT_EQ(p.Options.GapMicros, 3500);
    EXPECT_EQ(p.Options.From, (TDumpPoint{true, 4096}));
    EXPECT_EQ(p.Options.To, (TDumpPoint{false, 12250000}));
    EXPECT_EQ(p.Options.DumpFormat, TDumpFormat::Json);
    EXPECT_TRUE(parse({"dump", "a", "--time", "delta", "--format", "csv"}).Ok);
    EXPECT_FALSE(p.Options.Frame || p.Options.Check || p.Options.DecodeModbus);
    p = parse({"dump", "a", "--frame", "gap:3.5c", "--check", "crc16-ccitt-false:le", "--decode", "modbus-rtu"});
    ASSERT_TRUE(p.Ok) << p.Error;
    EXPECT_EQ(p.Options.Frame, (TFrameSetting{TFrameRule::Gap, 0, 3.5, "", false, 0}));
    EXPECT_EQ(p.Options.Check, (TCheckSetting{TCheckKind::Crc16CcittFalse, true}));
    EXPECT_TRUE(p.Options.DecodeModbus);
    p = parse({"dump", "a", "--format", "pcapng", "-o", "a.pcapng"});
    ASSERT_TRUE(p.Ok) << p.Error;
    EXPECT_EQ(p.Options.DumpFormat, TDumpFormat::Pcapng);
    EXPECT_EQ(p.Options.DumpOutput, "a.pcapng");
    EXPECT_EQ(parse({"dump", "a", "--output=b"}).Options.DumpOutput, "b");

    const struct {
        std::vector<std::string> Args;
        std::string Error;
    } bad[] = {
        {{"dump"}, "dump takes one file"},
        {{"dump", "a", "b"}, "dump takes one file"},
        {{"dump", ""}, "dump needs a file name"},
        {{"dump", "a", "--time", "local"}, "'local' is not abs, rel or delta (--time)"},
        {{"dump", "a", "--gap", "-1"}, "'-1' is not a number of milliseconds, 0 or more (--gap)"},
        {{"dump", "a", "--from", "@x"}, "'@x' is not seconds from the start or @ and a byte offset (--from)"},
        {{"dump", "a", "--to", "-2"}, "'-2' is not seconds from the start or @ and a byte offset (--to)"},
        {{"dump", "a", "--format", "xml"}, "'xml' is not text, csv, json or pcapng (--format)"},
        {{"dump", "a", "--from", "5", "--to", "4"}, "--from comes after --to"},
        {{"dump", "a", "--frame", "lines"},
         "'lines' is no frame rule: gap:3.5c, gap:MS, delim:HEX[:keep], len:N, slip or cobs (--frame)"},
        {{"dump", "a", "--frame", "len:0"},
         "'len:0' is no frame rule: len:N takes a byte count from 1 to 999999999 (--frame)"},
        {{"dump", "a", "--frame", "slip", "--check", "crc32"},
         "'crc32' is no check: crc16-modbus, crc16-ccitt-false, crc16-x25, crc8-smbus or sum8 (--check)"},
        {{"dump", "a", "--frame", "slip", "--decode", "dnp3"}, "'dnp3' is not modbus-rtu (--decode)"},
        {{"dump", "a", "--frame", "slip", "--gap", "2"}, "--gap and --frame both cut frames: give one"},
        {{"dump", "a", "--check", "sum8"}, "--check and --decode read frames: give --frame (gap:3.5c for Modbus RTU)"},
        {{"dump", "a", "--decode", "modbus-rtu"},
         "--check and --decode read frames: give --frame (gap:3.5c for Modbus RTU)"},
        {{"play", "a", "--frame", "slip"},
         "--time, --gap, --from, --to, --format, --frame, --check and --decode shape a dump: give dump FILE"},
        {{"dump", "a", "--port", "3"},
         "dump takes no other option than --time, --gap, --from, --to, --format, --frame, --check and --decode"},
        {{"dump", "a", "--play", "b"},
         "dump takes no other option than --time, --gap, --from, --to, --format, --frame, --check and --decode"},
        {{"play", "a", "--gap", "3"},
         "--time, --gap, --from, --to, --format, --frame, --check and --decode shape a dump: give dump FILE"},
        {{"record", "a", "--format", "csv"},
         "--time, --gap, --from, --to, --format, --frame, --check and --decode shape a dump: give dump FILE"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(::testing::PrintToString(b.Args));
        const TCliParse refused = parse(b.Args);
        EXPECT_FALSE(refused.Ok);
        EXPECT_EQ(refused.Error, b.Error);
    }
    EXPECT_NE(UsageHint().find("dump FILE"), std::string::npos);
    EXPECT_NE(HelpText().find("dump FILE"), std::string::npos);
}

}  // namespace
