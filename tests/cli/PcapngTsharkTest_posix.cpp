// dump --format pcapng read by a real client, Debian's tshark: every file is
// read without a warning, its packets, times (to the microsecond) and
// directions are the dump's rows, and Wireshark's Modbus RTU dissector,
// given the payload by decode-as, sees the function codes and CRC verdicts
// the recording holds. Skipped when tshark is not installed
// (scripts/setup installs it).

#include "tests/rtl/TempFolder.h"
#include "tests/support/ChildProcess_posix.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TTsharkRun {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

// Runs `command` through the shell.
TTsharkRun TsharkShell(const std::string& command)
{
    TChildProcess shell({.Argv = {"/bin/sh", "-c", command}, .NewProcessGroup = true});
    TTsharkRun run;
    run.Exit = shell.WaitExit(120);
    run.Out = shell.Out();
    run.Err = shell.Err();
    return run;
}

bool TsharkInstalled()
{
    return ProgramOnPath("tshark");
}

// What tshark says on standard error about the file: all but its notice
// that it runs as root (a fact of the test machine, not of the file).
std::string TsharkWarnings(const std::string& err)
{
    std::istringstream lines(err);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Running as user \"root\"", 0) != 0) kept += line + "\n";
    return kept;
}

std::vector<std::vector<std::string>> TsharkTable(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
        if (!line.empty() && line.back() == '\t') fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

// "1797402600.123456000" or "12.5" (seconds) as microseconds.
int64_t TsharkMicros(const std::string& seconds)
{
    const size_t dot = seconds.find('.');
    std::string fraction = dot == std::string::npos ? "" : seconds.substr(dot + 1);
    fraction = (fraction + "000000").substr(0, 6);
    return std::stoll(seconds.substr(0, dot)) * 1000000 + std::stoll(fraction);
}

// "2026-12-16T06:30:00.123456Z" as microseconds since 1970.
int64_t TsharkUtcMicros(const std::string& text)
{
    std::tm tm{};
    tm.tm_year = std::stoi(text.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(text.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(text.substr(8, 2));
    tm.tm_hour = std::stoi(text.substr(11, 2));
    tm.tm_min = std::stoi(text.substr(14, 2));
    tm.tm_sec = std::stoi(text.substr(17, 2));
    return static_cast<int64_t>(timegm(&tm)) * 1000000 + std::stoll(text.substr(20, 6));
}

// A row of the dump's text output: its time and length.
struct TTsharkDumpRow {
    int64_t Micros = 0;
    int64_t Length = 0;
};

// The rows of `dump FILE` as text (--time abs when the starts are known,
// else rel): the first line of each row (a time in its first column).
std::vector<TTsharkDumpRow> TsharkDumpRows(const std::string& record, const std::string& options, bool absolute)
{
    const TTsharkRun dump = TsharkShell(std::string(CLI_PATH) + " dump " + ShellQuote(record)
                                        + (absolute ? " --time abs " : " --time rel ") + options);
    EXPECT_EQ(dump.Exit, 0) << dump.Err;
    std::vector<TTsharkDumpRow> rows;
    std::istringstream lines(dump.Out);
    for (std::string line; std::getline(lines, line);) {
        // A row's later lines leave its time column blank.
        const size_t timeWidth = absolute ? 27 : 14;
        if (line.rfind("--", 0) == 0 || line.find_first_not_of(' ') >= timeWidth) continue;
        std::istringstream words(line);
        std::string time, offset;
        TTsharkDumpRow row;
        words >> time >> offset >> row.Length;
        row.Micros = absolute ? TsharkUtcMicros(time) : TsharkMicros(time);
        rows.push_back(row);
    }
    return rows;
}

std::string TsharkExport(const std::string& record, const std::string& options)
{
    const std::string out = record + ".pcapng";
    const TTsharkRun dump = TsharkShell(std::string(CLI_PATH) + " dump " + ShellQuote(record) + " --format pcapng -o "
                                        + ShellQuote(out) + " " + options);
    EXPECT_EQ(dump.Exit, 0) << dump.Err;
    EXPECT_EQ(dump.Out, "");
    return out;
}

struct TTsharkExportCase {
    const char* Name;
    std::string Record;
    std::string Timing;
    std::string Options;  // of the dump, both forms
    bool Absolute;  // the segments' starts are known
};

TEST(PcapngTshark, ExportedFilesReadWithoutWarningAsTheDumpShowsThem)
{
    if (!TsharkInstalled()) GTEST_SKIP() << "tshark is not installed (scripts/setup installs it)";
    const TTsharkExportCase cases[] = {
        {"chunks of one segment", "hello, world\x01\x02",
         "# wirescribe timing 1\nsegment offset=0 start=2026-12-16T06:30:00.123456Z line=9600,8,N,1\n"
         "0 5 0\n5 2 1\n7 6 999999\n13 1 1000000\n",
         "", true},
        {"two segments", "abcdefgh",
         "# wirescribe timing 1\nsegment offset=0 start=2026-12-16T06:30:00.000001Z\n0 3 0\n3 1 250\n"
         "segment offset=4 start=2026-12-17T23:59:59.999999Z\n4 4 0\n",
         "", true},
        {"frames joined by a gap", "0123456789",
         "# wirescribe timing 1\nsegment offset=0 start=2026-12-16T06:30:00.500000Z\n"
         "0 2 0\n2 2 100\n4 2 5000\n6 2 5100\n8 2 90000\n",
         "--gap 1", true},
        {"start unknown: times from 0", "xyz",
         "# wirescribe timing 1\nsegment offset=0\n0 1 0\n1 1 1234567\n2 1 2000001\n", "", false},
        {"an empty recording", "", "# wirescribe timing 1\n", "", true},
        {"a slice", "abcdefgh",
         "# wirescribe timing 1\nsegment offset=0 start=2026-12-16T06:30:00Z\n0 2 0\n2 2 10\n4 2 20\n6 2 30\n",
         "--from @2 --to @6", true},
    };
    for (const TTsharkExportCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        const std::string record = folder.File("rec");
        WriteText(record, c.Record);
        WriteText(record + ".timing", c.Timing);
        const std::vector<TTsharkDumpRow> rows = TsharkDumpRows(record, c.Options, c.Absolute);
        const std::string pcapng = TsharkExport(record, c.Options);

        const TTsharkRun tshark =
            TsharkShell("tshark -r " + ShellQuote(pcapng)
                        + " -T fields -e frame.time_epoch -e frame.cap_len -e frame.packet_flags_direction"
                          " -e rtacser.eventtype");
        EXPECT_EQ(tshark.Exit, 0);
        EXPECT_EQ(TsharkWarnings(tshark.Err), "");
        const auto packets = TsharkTable(tshark.Out);
        ASSERT_EQ(packets.size(), rows.size()) << tshark.Out;
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE("packet " + std::to_string(i + 1));
            ASSERT_EQ(packets[i].size(), 4u) << tshark.Out;
            EXPECT_EQ(TsharkMicros(packets[i][0]), rows[i].Micros);
            EXPECT_EQ(std::stoll(packets[i][1]), rows[i].Length + 12);  // the RTAC serial header
            // One stream: no direction is claimed, and the header says RX.
            EXPECT_EQ(packets[i][2], "");
            EXPECT_EQ(packets[i][3], "0x02");
        }
    }
}

// Needs no tshark: what the export refuses, and standard output carrying the
// same bytes as -o.
TEST(PcapngTshark, ExportRefusesWhatItCannotWriteAndStdoutIsTheFile)
{
    TTempFolder folder;
    const std::string record = folder.File("rec");
    WriteText(record, "ab\n\r\ncd");
    const std::string cli = std::string(CLI_PATH) + " dump " + ShellQuote(record) + " --format pcapng";

    const TTsharkRun untimed = TsharkShell(cli);
    EXPECT_EQ(untimed.Exit, 4);
    EXPECT_EQ(untimed.Out, "");
    EXPECT_NE(untimed.Err.find("pcapng needs the times of a timing file"), std::string::npos) << untimed.Err;

    WriteText(record + ".timing", "# wirescribe timing 1\nsegment offset=0 start=2026-12-16T06:30:00Z\n0 4 0\n4 3 7\n");
    const TTsharkRun nowhere = TsharkShell(cli + " -o " + ShellQuote(folder.File("no/such/out")));
    EXPECT_EQ(nowhere.Exit, 4);
    EXPECT_NE(nowhere.Err.find("Cannot write " + folder.File("no/such/out")), std::string::npos) << nowhere.Err;

    const TTsharkRun toStdout = TsharkShell(cli);
    EXPECT_EQ(toStdout.Exit, 0) << toStdout.Err;
    EXPECT_EQ(toStdout.Out, ReadText(TsharkExport(record, "")));
    EXPECT_EQ(toStdout.Out.substr(0, 4), std::string("\x0a\x0d\x0d\x0a", 4));
}

uint16_t TsharkModbusCrc(const std::string& bytes)
{
    uint16_t crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= static_cast<uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

struct TTsharkModbusFrame {
    std::string Bytes;  // without the CRC
    bool GoodCrc;
    const char* FunctionCode;  // as tshark shows it (an exception shows its function)
};

TEST(PcapngTshark, ModbusRtuThroughDecodeAsShowsFunctionsAndCrcVerdicts)
{
    if (!TsharkInstalled()) GTEST_SKIP() << "tshark is not installed (scripts/setup installs it)";
    const TTsharkModbusFrame frames[] = {
        {std::string("\x01\x03\x00\x00\x00\x02", 6), true, "3"},  // read holding registers
        {std::string("\x01\x03\x04\x00\x0a\x00\x0b", 7), true, "3"},  // its answer
        {std::string("\x11\x06\x00\x01\x00\x03", 6), true, "6"},  // write single register
        {std::string("\x11\x06\x00\x01\x00\x03", 6), true, "6"},  // its echo
        {std::string("\x01\x10\x00\x01\x00\x01\x02\x12\x34", 9), false, "16"},  // damaged on the line
        {std::string("\x01\x83\x02", 3), true, "3"},  // an exception
    };
    TTempFolder folder;
    const std::string record = folder.File("modbus");
    std::string bytes;
    std::string timing = "# wirescribe timing 1\nsegment offset=0 start=2026-12-16T06:30:00.000001Z line=19200,8,E,1\n";
    int64_t micros = 0;
    for (const TTsharkModbusFrame& frame : frames) {
        const uint16_t crc = static_cast<uint16_t>(TsharkModbusCrc(frame.Bytes) ^ (frame.GoodCrc ? 0 : 0x5A5A));
        const std::string sent = frame.Bytes + static_cast<char>(crc & 0xFF) + static_cast<char>(crc >> 8);
        timing +=
            std::to_string(bytes.size()) + " " + std::to_string(sent.size()) + " " + std::to_string(micros) + "\n";
        bytes += sent;
        micros += 2500;
    }
    WriteText(record, bytes);
    WriteText(record + ".timing", timing);
    const std::string pcapng = TsharkExport(record, "");

    const TTsharkRun tshark = TsharkShell("tshark -r " + ShellQuote(pcapng)
                                          + " -d rtacser.data,mbrtu -o mbrtu.crc_verification:TRUE"
                                            " -T fields -e modbus.func_code -e mbrtu.crc16.status");
    EXPECT_EQ(tshark.Exit, 0);
    EXPECT_EQ(TsharkWarnings(tshark.Err), "");
    const auto packets = TsharkTable(tshark.Out);
    ASSERT_EQ(packets.size(), std::size(frames)) << tshark.Out;
    for (size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        ASSERT_EQ(packets[i].size(), 2u) << tshark.Out;
        EXPECT_EQ(packets[i][0], frames[i].FunctionCode);
        // mbrtu.crc16.status: 1 good, 0 bad.
        EXPECT_EQ(packets[i][1], frames[i].GoodCrc ? "1" : "0");
    }
}

// A csv line of the dump as its fields (quoted fields may hold commas and
// doubled quotes).
std::vector<std::string> TsharkCsvFields(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"')
                fields.back() += line[++i];
            else if (c == '"')
                quoted = false;
            else
                fields.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The function code in our decoder's text: "read holding registers 3: ...",
// "exception to ... 16: ...", "function 65: ...", "malformed: ... 3 with ...".
std::string TsharkOurFunction(const std::string& decoded)
{
    static const std::regex number("(?:^| )([0-9]+)(?::| with )");
    std::smatch match;
    return std::regex_search(decoded, match, number) ? match[1].str() : std::string();
}

// The same recording framed, checked and decoded by our dump and, exported
// with the same framing, by tshark's Modbus RTU dissector: one packet per
// frame (a frame in two chunks is one packet), the same times, lengths and
// directions, and the same function codes and CRC verdicts, bad frames and
// functions neither knows included.
TEST(PcapngTshark, TsharksModbusVerdictsAreOurDecodersOnTheSameFrames)
{
    if (!TsharkInstalled()) GTEST_SKIP() << "tshark is not installed (scripts/setup installs it)";
    const TTsharkModbusFrame frames[] = {
        {std::string("\x01\x03\x00\x64\x00\x02", 6), true, "3"},
        {std::string("\x01\x03\x04\x00\x0a\x01\x00", 7), true, "3"},  // in two chunks
        {std::string("\x05\x41\x01\x02\x03", 5), true, "65"},  // a function neither knows
        {std::string("\x01\x10\x00\x01\x00\x01\x02\x12\x34", 9), false, "16"},  // damaged
        {std::string("\x01\x90\x02", 3), true, "16"},  // an exception
        {std::string("\x01\x03\x00\x64", 4), false, "3"},  // short and damaged
        {std::string("\x07\x2b\x0e\x01\x00", 5), true, "43"},
        {std::string("\x11\x06\x00\x01\x00\x03", 6), true, "6"},  // a second recording
    };
    TTempFolder folder;
    const std::string record = folder.File("modbus");
    std::string bytes;
    // 9600 bit/s 8E1: 3.5 characters are 4 ms; 30 ms from frame to frame.
    std::string timing = "# wirescribe timing 1\nsegment offset=0 start=2026-12-16T06:30:00.000001Z line=9600,8,E,1\n";
    int64_t micros = 0;
    for (size_t i = 0; i < std::size(frames); ++i) {
        const uint16_t crc = static_cast<uint16_t>(TsharkModbusCrc(frames[i].Bytes) ^ (frames[i].GoodCrc ? 0 : 0x5A5A));
        const std::string sent = frames[i].Bytes + static_cast<char>(crc & 0xFF) + static_cast<char>(crc >> 8);
        if (i + 1 == std::size(frames)) {
            timing +=
                "segment offset=" + std::to_string(bytes.size()) + " start=2026-12-17T00:00:00.5Z line=19200,8,N,1\n";
            micros = 0;
        }
        if (i == 1)
            timing += std::to_string(bytes.size()) + " 3 " + std::to_string(micros) + "\n"
                      + std::to_string(bytes.size() + 3) + " " + std::to_string(sent.size() - 3) + " "
                      + std::to_string(micros + 1500) + "\n";
        else
            timing +=
                std::to_string(bytes.size()) + " " + std::to_string(sent.size()) + " " + std::to_string(micros) + "\n";
        bytes += sent;
        micros += 30321;
    }
    WriteText(record, bytes);
    WriteText(record + ".timing", timing);

    const TTsharkRun ours = TsharkShell(std::string(CLI_PATH) + " dump " + ShellQuote(record)
                                        + " --frame gap:3.5c --check crc16-modbus --decode modbus-rtu"
                                          " --format csv --time abs");
    ASSERT_EQ(ours.Exit, 0) << ours.Err;
    std::istringstream lines(ours.Out);
    std::string line;
    std::getline(lines, line);
    const std::vector<std::string> header = TsharkCsvFields(line);
    ASSERT_EQ(header, (std::vector<std::string>{"time", "delta", "offset", "length", "hex", "segment", "payload",
                                                "problem", "check", "decoded", "answers"}));
    std::vector<std::vector<std::string>> rows;
    while (std::getline(lines, line)) rows.push_back(TsharkCsvFields(line));

    const std::string pcapng = TsharkExport(record, "--frame gap:3.5c");
    const TTsharkRun tshark = TsharkShell("tshark -r " + ShellQuote(pcapng)
                                          + " -d rtacser.data,mbrtu -o mbrtu.crc_verification:TRUE"
                                            " -T fields -e frame.time_epoch -e frame.cap_len"
                                            " -e frame.packet_flags_direction -e modbus.func_code"
                                            " -e mbrtu.crc16.status");
    EXPECT_EQ(tshark.Exit, 0);
    EXPECT_EQ(TsharkWarnings(tshark.Err), "");
    const auto packets = TsharkTable(tshark.Out);
    ASSERT_EQ(rows.size(), std::size(frames)) << ours.Out;
    ASSERT_EQ(packets.size(), rows.size()) << tshark.Out;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1) + ": " + rows[i][9]);
        ASSERT_EQ(rows[i].size(), header.size()) << ours.Out;
        ASSERT_EQ(packets[i].size(), 5u) << tshark.Out;
        EXPECT_EQ(TsharkMicros(packets[i][0]), TsharkUtcMicros(rows[i][0]));
        EXPECT_EQ(std::stoll(packets[i][1]), std::stoll(rows[i][3]) + 12);
        EXPECT_EQ(packets[i][2], "");  // one stream: no direction, as the dump shows none
        // Both against the recording, and against each other.
        EXPECT_EQ(TsharkOurFunction(rows[i][9]), frames[i].FunctionCode);
        EXPECT_EQ(packets[i][3], TsharkOurFunction(rows[i][9]));
        EXPECT_EQ(rows[i][8], frames[i].GoodCrc ? "good" : "bad");
        EXPECT_EQ(packets[i][4], rows[i][8] == "good" ? "1" : "0");
    }
}

}  // namespace
