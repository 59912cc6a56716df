// The command line of wirescribe-cli: a table of good command lines with the
// record each gives, and of bad ones with the reason each names.

#include "cli/Options.h"
#include "tests/cli/CommandLine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// One row of the good table. Args holds the words after the program name, as ParseCliOptions takes
// them. Expect sets just the fields that differ from a default record, so a row stays short and
// still fails when the parser changes a field the row does not mention.
struct TGoodCase {
    TArgs Args;
    std::function<void(TCliOptions&)> Expect;  // changes from a default record
};

// Builds the full record a row stands for: a default TCliOptions with the row's changes applied.
// The test compares it with the parsed record as a whole.
TCliOptions Expected(const std::function<void(TCliOptions&)>& change)
{
    TCliOptions options;
    change(options);
    return options;
}

// The record and play rows leave Command alone, since both run under the default command and
// differ in which file name is set. The help and version rows set nothing but Command: "record a
// --version" expects an empty RecordFile, so the file name given before it must not survive.
// Limits come in pairs with BadCases: the largest value accepted stands here, the next one up is
// refused there.
const std::vector<TGoodCase> GoodCases = {
    {{"record", "out.bin"}, [](TCliOptions& o) { o.RecordFile = "out.bin"; }},
    {{"play", "in.bin"}, [](TCliOptions& o) { o.PlayFile = "in.bin"; }},
    {{"ports"}, [](TCliOptions& o) { o.Command = TCliCommand::Ports; }},
    {{"ports", "--settings", "rig.ini"},
     [](TCliOptions& o) {
         o.Command = TCliCommand::Ports;
         o.SettingsPath = "rig.ini";
     }},
    {{"--record", "echo.bin", "--play", "test.bin"},
     [](TCliOptions& o) {
         // Both files may be given as options, with no command word at all.
         o.RecordFile = "echo.bin";
         o.PlayFile = "test.bin";
     }},
    {{"record", "echo.bin", "--play=test.bin"},
     [](TCliOptions& o) {
         // The command word names one file and the option adds the other; the record is the same
         // as with two options.
         o.RecordFile = "echo.bin";
         o.PlayFile = "test.bin";
     }},
    // Options before, between and after the operands.
    {{"--port", "3", "record", "--bit-rate=115200", "out.bin", "--seconds", "3600"},
     [](TCliOptions& o) {
         o.RecordFile = "out.bin";
         o.PortNbr = 3;
         o.BitRate = 115200;
         o.Seconds = 3600;
     }},
    {{"record", "a", "--parity", "even", "--stop-bits", "1.5", "--data-bits", "7", "--flow", "xonxoff"},
     [](TCliOptions& o) {
         o.RecordFile = "a";
         // Parity, StopBits and FlowCntl hold codes, not the text typed: even is 2, 1.5 stop bits
         // is 1, and xonxoff is 2. DataBits is the plain number.
         o.Parity = 2;
         o.StopBits = 1;
         o.DataBits = 7;
         o.FlowCntl = 2;
     }},
    {{"record", "a", "--parity=o", "--stop-bits=2", "--data-bits=5", "--flow=rtscts"},
     [](TCliOptions& o) {
         o.RecordFile = "a";
         // The single letter "o" is enough for odd, which has code 1.
         o.Parity = 1;
         o.StopBits = 2;
         o.DataBits = 5;
         o.FlowCntl = 1;
     }},
    {{"record", "a", "--device", "/dev/ttyUSB0", "--bytes", "18446744073709551615"},
     [](TCliOptions& o) {
         o.RecordFile = "a";
         o.DevicePath = "/dev/ttyUSB0";
         // 18446744073709551615 is 2^64 - 1, the top of the 64-bit field. The value must get
         // through without passing through a signed or floating type, which would change it.
         o.Bytes = UINT64_MAX;
     }},
    {{"record", "a", "--port", "65535", "--bit-rate", "4294967295"},
     [](TCliOptions& o) {
         o.RecordFile = "a";
         // 65535 is the highest port number taken, and 4294967295 (2^32 - 1) the highest bit rate.
         // One more of either is refused.
         o.PortNbr = 65535;
         o.BitRate = UINT32_MAX;
     }},
    {{"play", "f", "--pace", "count:100", "--delay", "0.5"},
     [](TCliOptions& o) {
         o.PlayFile = "f";
         // PlaybackType is 0 for none, 1 for count, 2 for char and 3 for recorded. CharCount goes
         // with 1 and SpecialChar with 2.
         o.PlaybackType = 1;
         o.CharCount = 100;
         o.DelaySecs = 0.5;
     }},
    {{"play", "f", "--pace=char:0d"},
     [](TCliOptions& o) {
         o.PlayFile = "f";
         o.PlaybackType = 2;
         // The text after "char:" is a byte in hexadecimal, with lower-case digits taken too: "0d"
         // gives 13.
         o.SpecialChar = 0x0D;
     }},
    {{"play", "f", "--pace", "char:A"},
     [](TCliOptions& o) {
         o.PlayFile = "f";
         o.PlaybackType = 2;
         // One digit is enough, and it is still hexadecimal: "A" gives 10, not the code of the
         // letter A, which is 65.
         o.SpecialChar = 0x0A;
     }},
    {{"play", "f", "--pace", "recorded"},
     [](TCliOptions& o) {
         o.PlayFile = "f";
         o.PlaybackType = 3;
     }},
    {{"play", "f", "--pace", "none", "--delay", "0"},
     [](TCliOptions& o) {
         o.PlayFile = "f";
         // Both fields are written out although they ask for no pacing, so the row holds whatever
         // the defaults are.
         o.PlaybackType = 0;
         o.DelaySecs = 0.0;
     }},
    // Either decimal separator: the user's own may be a comma.
    {{"play", "f", "--delay", "1,5"},
     [](TCliOptions& o) {
         o.PlayFile = "f";
         o.DelaySecs = 1.5;
     }},
    {{"play", "f", "--pace", "count:4294967295"},
     [](TCliOptions& o) {
         o.PlayFile = "f";
         o.PlaybackType = 1;
         o.CharCount = UINT32_MAX;
     }},
    // A unique abbreviation, as GNU programs take it.
    {{"record", "a", "--bit=9600"},
     [](TCliOptions& o) {
         // "--bit" fits only --bit-rate. "--pa" in BadCases fits two options and is refused.
         o.RecordFile = "a";
         o.BitRate = 9600;
     }},
    // After "--" a file name may begin with a dash.
    {{"--", "record", "-weird.bin"}, [](TCliOptions& o) { o.RecordFile = "-weird.bin"; }},
    {{"--help"}, [](TCliOptions& o) { o.Command = TCliCommand::Help; }},
    {{"-h"}, [](TCliOptions& o) { o.Command = TCliCommand::Help; }},
    {{"record", "a", "--version"}, [](TCliOptions& o) { o.Command = TCliCommand::Version; }},
    {{"-V"}, [](TCliOptions& o) { o.Command = TCliCommand::Version; }},
};

// Each row is parsed on its own and compared with the record built by Expected.
TEST(CliOptions, GoodCommandLinesGiveTheirRecord)
{
    for (const TGoodCase& c : GoodCases) {
        const TCliParse parse = ParseCliOptions(c.Args);
        // A refused row ends the test here, as its options mean nothing; the rows after it are
        // then not tried. A wrong record below is reported and the loop goes on.
        ASSERT_TRUE(parse.Ok) << Joined(c.Args) << ": " << parse.Error;
        EXPECT_EQ(parse.Options, Expected(c.Expect)) << Joined(c.Args);
    }
}

// One row of the bad table. Reason is searched for inside the error, so the wording around it may
// change without touching the row.
struct TBadCase {
    TArgs Args;
    std::string Reason;  // a part of the error line
};

const std::vector<TBadCase> BadCases = {
    {{}, "nothing to do: give record FILE, play FILE, dump FILE or ports"},
    {{"--port", "3"}, "nothing to do"},
    {{"--frobnicate"}, "unknown option '--frobnicate'"},
    {{"record", "a", "--frobnicate=1"}, "unknown option '--frobnicate'"},
    {{"-x"}, "unknown option '-x'"},
    // Ambiguous: parity or pace.
    {{"record", "a", "--pa", "1"}, "ambiguous option '--pa' (--parity, --pace)"},
    {{"fly", "a"}, "unknown command 'fly'"},
    {{"record"}, "record takes one file"},
    {{"record", "a", "b"}, "record takes one file"},
    {{"play"}, "play takes one file"},
    {{"ports", "x"}, "ports takes no file"},
    {{"record", "a", "--record", "b"}, "given twice"},
    {{"--play", "a", "--play", "b"}, "given twice"},
    {{"record", ""}, "needs a file name"},
    {{"record", "a", "--port"}, "option --port needs a value"},
    {{"--help=yes"}, "option --help takes no value"},
    {{"record", "a", "--port", "0"}, "'0' is not a port number"},
    {{"record", "a", "--port", "65536"}, "'65536' is not a port number"},
    {{"record", "a", "--port", "x3"}, "'x3' is not a port number"},
    {{"record", "a", "--port", "+3"}, "'+3' is not a port number"},
    {{"record", "a", "--bit-rate", "0"}, "'0' is not a bit rate"},
    {{"record", "a", "--bit-rate", "-9600"}, "'-9600' is not a bit rate"},
    {{"record", "a", "--bit-rate", "4294967296"}, "'4294967296' is not a bit rate"},
    {{"record", "a", "--parity", "mark"}, "'mark' is not none, odd or even"},
    {{"record", "a", "--stop-bits", "3"}, "'3' is not 1, 1.5 or 2"},
    {{"record", "a", "--data-bits", "9"}, "'9' is not 5, 6, 7 or 8"},
    {{"record", "a", "--data-bits", "4"}, "'4' is not 5, 6, 7 or 8"},
    {{"record", "a", "--flow", "dtr"}, "'dtr' is not none, rtscts or xonxoff"},
    {{"play", "f", "--pace", "count:0"}, "'count:0' is not"},
    {{"play", "f", "--pace", "count:x"}, "'count:x' is not"},
    {{"play", "f", "--pace", "count:4294967296"}, "'count:4294967296' is not"},
    {{"play", "f", "--pace", "char:123"}, "'char:123' is not"},
    {{"play", "f", "--pace", "char:"}, "'char:' is not"},
    {{"play", "f", "--pace", "char:0g"}, "'char:0g' is not"},
    {{"play", "f", "--pace", "fast"}, "'fast' is not none, count:K, char:HH, recorded or turns"},
    {{"play", "f", "--delay", "-1"}, "'-1' is not a number of seconds"},
    {{"play", "f", "--delay", "abc"}, "'abc' is not a number of seconds"},
    {{"play", "f", "--delay", "1e999"}, "'1e999' is not a number of seconds"},
    // One number syntax for every option, as --gap, --from and --to take it.
    {{"play", "f", "--delay", "1e1"}, "'1e1' is not a number of seconds"},
    // Longer than a pause's time left can be counted in.
    {{"play", "f", "--delay", "1000000001"}, "'1000000001' is not a number of seconds from 0 to 1000000000 (--delay)"},
    {{"play", "f", "--pace", "recorded", "--speed", "1e1"}, "'1e1' is not a speed from 0.01 to 100"},
    {{"play", "f", "--pace", "recorded", "--speed", " 2"}, "' 2' is not a speed"},
    {{"play", "f", "--pace", "recorded", "--max-gap", "+1"}, "'+1' is not a number of seconds"},
    {{"play", "f", "--pace", "recorded", "--start-at", "1.5.2"}, "'1.5.2' is not a number of seconds"},
    {{"record", "a", "--seconds", "0x10"}, "'0x10' is not a number of seconds above 0"},
    {{"record", "a", "--seconds", "."}, "'.' is not a number of seconds above 0"},
    {{"dump", "a", "--gap", "1e1"}, "'1e1' is not a number of milliseconds"},
    {{"dump", "a", "--from", "1e1"}, "'1e1' is not seconds from the start"},
    {{"record", "a", "--seconds", "0"}, "'0' is not a number of seconds above 0"},
    {{"record", "a", "--bytes", "0"}, "'0' is not a byte count above 0"},
    {{"record", "a", "--bytes", "18446744073709551616"}, "is not a byte count"},
    {{"play", "f", "--seconds", "5"}, "--seconds and --bytes end a recording"},
    {{"play", "f", "--bytes", "5"}, "--seconds and --bytes end a recording"},
    {{"record", "a", "--pace", "none"}, "--pace and --delay pace a playback"},
    {{"record", "a", "--delay", "1"}, "--pace and --delay pace a playback"},
    {{"ports", "--port", "3"}, "ports takes no other option"},
    {{"ports", "--record", "a"}, "ports takes no other option"},
    {{"record", "a", "--port", "3", "--device", "/dev/x"}, "give --port or --device, not both"},
};

TEST(CliOptions, BadCommandLinesNameTheirReasonOnOneLine)
{
    for (const TBadCase& c : BadCases) {
        const TCliParse parse = ParseCliOptions(c.Args);
        // Checks in this loop do not stop the test, so one run reports every row that fails.
        EXPECT_FALSE(parse.Ok) << Joined(c.Args);
        EXPECT_NE(parse.Error.find(c.Reason), std::string::npos)
            << Joined(c.Args) << ": '" << parse.Error << "' does not say '" << c.Reason << "'";
        // The program prints the error and the usage hint together as one line, so a line break in
        // the reason would split it.
        EXPECT_EQ(parse.Error.find('\n'), std::string::npos) << Joined(c.Args);
    }
}

TEST(CliOptions, EachParseStartsAfresh)
{
    // getopt_long keeps its scan state between calls: a parse must not
    // inherit the one before it.
    ASSERT_FALSE(ParseCliOptions({"record", "a", "--port"}).Ok);
    // The parse before this one stopped at --port, which had no value, so it left the scan in the
    // middle of its arguments. This one has other words and another command, and must be read from
    // its first word.
    const TCliParse parse = ParseCliOptions({"play", "b", "--pace", "recorded"});
    ASSERT_TRUE(parse.Ok) << parse.Error;
    EXPECT_EQ(parse.Options.PlayFile, "b");
    // An "a" here would be the file name of the failed parse.
    EXPECT_TRUE(parse.Options.RecordFile.empty());
}

TEST(CliOptions, TheHintAndTheHelpNameTheCommands)
{
    // The hint is printed behind an error on the same line.
    EXPECT_EQ(UsageHint().find('\n'), std::string::npos);
    for (const char* word : {"record FILE", "play FILE", "ports"}) EXPECT_NE(UsageHint().find(word), std::string::npos);
    // This list is kept by hand: an option is checked for in the help only once its name is added
    // here.
    for (const char* option : {"--port", "--device", "--bit-rate", "--parity", "--stop-bits", "--data-bits", "--flow",
                               "--pace", "--delay", "--seconds", "--bytes", "--settings", "--help", "--version"})
        EXPECT_NE(HelpText().find(option), std::string::npos) << option;
    // rfind with position 0 can match only at the very start, so this asks whether the text begins
    // with the name and a space.
    EXPECT_EQ(VersionText().rfind("wirescribe-cli ", 0), 0u);
}

}  // namespace
