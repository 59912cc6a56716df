// wirescribe-cli dump's framed output, byte for byte: a small Modbus RTU
// recording (tests/cli/golden/modbus.bin, two CRCs damaged) dumped with
// several rules, checks, forms and slices, each against the output and the
// summary line the dump gave for it when the files were made. A change to the
// dump's speed must leave every byte as it was.

#include "cli/Dump.h"
#include "cli/Options.h"
#include "cli/Run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string GoldenText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << "cannot read " << path;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string GoldenReadAll(std::FILE* file)
{
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

std::vector<std::string> GoldenWords(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

TEST(DumpGoldenTest, FramedOutputIsByteForByteAsMade)
{
    const std::string folder = DUMP_GOLDEN_DIR;
    const struct {
        const char* Name;  // NAME.out, NAME.err
        const char* Args;  // after "dump modbus.bin"
    } sets[] = {
        {"text-modbus", "--frame gap:3.5c --check crc16-modbus --decode modbus-rtu"},
        {"csv-modbus", "--frame gap:3.5c --check crc16-modbus --decode modbus-rtu --format csv"},
        {"json-modbus-abs", "--frame gap:3.5c --check crc16-modbus --decode modbus-rtu --format json --time abs"},
        {"text-be-slice",
         "--frame gap:3.5c --check crc16-modbus:be --decode modbus-rtu --time delta --from 0.5 --to @2000"},
        {"csv-slip-sum8", "--frame slip --check sum8 --decode modbus-rtu --format csv"},
        {"json-delim-x25", "--frame delim:03 --check crc16-x25 --decode modbus-rtu --format json"},
        {"text-len", "--frame len:7 --check crc16-modbus --decode modbus-rtu --from @1000 --to @1800"},
    };
    for (const auto& set : sets) {
        SCOPED_TRACE(set.Name);
        std::vector<std::string> args{"dump", folder + "/modbus.bin"};
        for (const std::string& word : GoldenWords(set.Args)) args.push_back(word);
        const TCliParse parse = ParseCliOptions(args);
        ASSERT_TRUE(parse.Ok) << parse.Error;
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        ASSERT_NE(out, nullptr);
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(RunDump(parse.Options, out, err), ExitDone);
        const std::string got = GoldenReadAll(out);
        const std::string expected = GoldenText(folder + "/" + set.Name + ".out");
        EXPECT_FALSE(expected.empty());
        // Not EXPECT_EQ on the whole: a difference shows where it starts.
        size_t at = 0;
        while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
        EXPECT_TRUE(at == got.size() && at == expected.size())
            << "differs at byte " << at << " of " << expected.size() << " (got " << got.size()
            << "): " << got.substr(at >= 80 ? at - 80 : 0, 240);
        EXPECT_EQ(GoldenReadAll(err), GoldenText(folder + "/" + set.Name + ".err"));
    }
}
