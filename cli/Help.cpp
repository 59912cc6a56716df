#include "cli/Help.h"

#include "cli/Options.h"

#include <cctype>
#include <set>

const TCliHelp& CliHelp()
{
    static const TCliHelp help{
        {
            {"record FILE [OPTION]..."},
            {"play FILE [OPTION]..."},
            {"--record FILE --play FILE [OPTION]..."},
            {"ports"},
            {"dump FILE [--time abs|rel|delta] [--gap MS] [--from T] [--to T]",
             "[--format text|csv|json|pcapng] [-o OUT]",
             "[--frame RULE [--check CHECK] [--decode modbus-rtu]] [--stream S]"},
            {"tap NAME --pty LINK | --bridge PORT --bridge PORT | --listen PORT --listen PORT...", "[OPTION]..."},
            {"--extcap-interfaces | --extcap-dlts | --extcap-config | --capture ...",
             "(run by Wireshark as its extcap: see the README's \"Wireshark\")"},
            {"--extcap-install [--extcap-dir DIR] [--settings FILE]",
             "(puts the extcap into Wireshark's personal extcap folder)"},
        },
        {
            "Records a serial port into FILE (appending, as the window does, with FILE.timing",
            "beside it), plays FILE out of the port, or both at once on one port. The port",
            "and the pacing come from wirescribe.ini beside the program; the options below",
            "change them for this run only. The settings file is never written.",
        },
        {
            {"Commands",
             true,
             {
                 {"record FILE", {"record until Ctrl+C or SIGTERM, --seconds or --bytes"}},
                 {"play FILE", {"play FILE to its end; Ctrl+C cancels"}},
                 {"ports", {"list the serial devices and the port numbers that open them"}},
                 {"--record FILE --play FILE", {"both at once on one port (a loopback check)"}},
                 {"dump FILE", {"FILE chunk by chunk as it arrived (times from FILE.timing)"}},
                 {"tap NAME",
                  {"forward and record both sides of a link into NAME.STREAM", "files and NAME.timing (see Tap)"}},
             }},
            {"Port",
             false,
             {
                 {"--port N", {"port number N (its device as [Devices] maps it)"}},
                 {"--device PATH", {"open the device PATH"}},
                 {"--bit-rate N", {"bits per second"}},
                 {"--parity P", {"none, odd or even"}},
                 {"--stop-bits S", {"1, 1.5 or 2"}},
                 {"--data-bits D", {"5, 6, 7 or 8"}},
                 {"--flow F", {"none, rtscts (hardware handshake) or xonxoff"}},
             }},
            {"Playback",
             false,
             {
                 {"--pace none", {"as fast as the port takes the bytes"}},
                 {"--pace count:K", {"a pause after every K bytes"}},
                 {"--pace char:HH", {"a pause after each byte HH (two hexadecimal digits)"}},
                 {"--pace recorded", {"each chunk when FILE.timing says it arrived"}},
                 {"--pace turns",
                  {"FILE is one stream of a tap recording (NAME.device):",
                   "each response goes its recorded delay after the live",
                   "request it answers, the n-th to the n-th (see the", "README's \"Turn-taking replay\")"}},
                 {"--gap MS",
                  {"with --pace turns: the silence that ends a request",
                   "(default 3.5 character times of its recorded line)"}},
                 {"--delay S", {"the length of a pause, in seconds"}},
                 {"--speed F", {"as recorded, F times as fast (0.01 to 100)"}},
                 {"--max-gap S", {"as recorded, no gap longer than S seconds (0: no cap)"}},
                 {"--loop N|forever", {"as recorded, N rounds (0 or forever: until Ctrl+C)"}},
                 {"--start-at S", {"as recorded, from S seconds into the recording"}},
             }},
            {"Recording",
             false,
             {
                 {"--seconds S", {"stop after S seconds"}},
                 {"--bytes N", {"stop once N bytes are saved"}},
                 {"--resume", {"when the device vanishes, wait for it to return and record on"}},
                 {"--resume-timeout S", {"--resume, giving up after S seconds (0: no limit)"}},
                 {"--split-bytes N", {"go on in a new part once a part holds N bytes (0: never)"}},
                 {"--split-every S", {"go on in a new part every S seconds (0: never)"}},
             }},
            {"Tap",
             false,
             {
                 {"--pty LINK",
                  {"proxy (Linux): the port is the device, the host program",
                   "opens the pseudo-terminal linked at LINK; streams host", "and device"}},
                 {"--bridge PORT", {"given twice: ports A and B joined; streams a and b"}},
                 {"--listen [S=]PORT",
                  {"given two or more times: ports only read, merged in one", "timeline; streams p1, p2, ... or S"}},
                 {"PORT",
                  {"a port number, a device path, rfc2217:// or tcp://, with",
                   "@RATE or @RATE,DATA,PARITY,STOP for its own line"}},
                 {"(--resume)",
                  {"with a tap: a port that vanishes is waited for (at most",
                   "--resume-timeout S) while the other streams go on"}},
             }},
            {"Dump",
             false,
             {
                 {"--time abs|rel|delta",
                  {"UTC wall clock, seconds from the start (the default) or", "seconds since the row before"}},
                 {"--gap MS", {"join chunks less than MS milliseconds apart into frames"}},
                 {"--from T, --to T",
                  {"only rows from T and before T: seconds from the start, or", "@ and a byte offset (@4096)"}},
                 {"--format F",
                  {"text (the default), csv, json or pcapng (for Wireshark:",
                   "one packet a row, link type RTAC serial)"}},
                 {"-o OUT, --output OUT", {"write to OUT instead of standard output"}},
                 {"--frame RULE",
                  {"a row a frame, cut by the line's silence (gap:3.5c in",
                   "character times of the recorded line, gap:MS in ms), a",
                   "delimiter (delim:0d0a stripped, delim:0d0a:keep kept),", "a length (len:N), slip or cobs"}},
                 {"--check CHECK",
                  {"check each frame's last bytes: crc16-modbus, sum8,",
                   "crc16-ccitt-false, crc16-x25 or crc8-smbus (:le or :be", "after a 16-bit one: its byte order)"}},
                 {"--decode modbus-rtu", {"each frame read as a Modbus RTU request or response"}},
                 {"--stream S",
                  {"a tap recording (NAME.timing of version 2): stream S only;",
                   "frames are cut per stream, and each row says its stream",
                   "and its turn-around, with a summary of them"}},
             }},
            {"",
             false,
             {
                 {"--settings PATH", {"read this settings file instead of wirescribe.ini"}},
                 {"-h, --help", {"show this help"}},
                 {"-V, --version", {"show the version"}},
             }},
        },
        {
            "The log lines go to standard output, a progress line to standard error when",
            "it is a terminal.",
        },
        {
            {0, "done (also after Ctrl+C)"},
            {1, "an unexpected failure (out of memory)"},
            {2, "bad options"},
            {3, "the port would not open"},
            {4, "a file error"},
            {5, "the device vanished"},
            {6, "the port failed a write"},
        },
    };
    return help;
}

namespace {

constexpr size_t HelpWidth = 80;
// Where the meaning of an item starts in --help; a longer term is followed
// by three blanks instead.
constexpr size_t TermColumn = 23;

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : " ") + line;
    return text;
}

// Fills words into lines of at most HelpWidth characters.
std::string Filled(const std::string& text)
{
    std::string out, line, word;
    auto take = [&] {
        if (word.empty()) return;
        if (!line.empty() && line.size() + 1 + word.size() > HelpWidth) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        word.clear();
    };
    for (const char c : text) {
        if (c == ' ')
            take();
        else
            word += c;
    }
    take();
    return out + line + "\n";
}

std::string ExitStatusSentence()
{
    std::string text = "Exit status:";
    const auto& codes = CliHelp().ExitStatus;
    for (size_t i = 0; i < codes.size(); ++i)
        text += " " + std::to_string(codes[i].Code) + " " + codes[i].Meaning + (i + 1 < codes.size() ? "," : ".");
    return text;
}

// man(7) text: a backslash and a dash as the formatter wants them, and a
// line that would begin with a control character made plain.
std::string Roff(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

bool IsPlaceholder(const std::string& run)
{
    for (const char c : run)
        if (!std::isupper(static_cast<unsigned char>(c))) return false;
    return !run.empty();
}

// A term in bold, with its placeholders (FILE, N, HH) in italics and its
// separating commas plain: "\fB\-\-from\fR \fIT\fR, ...".
std::string RoffTerm(const std::string& term)
{
    std::string out, run;
    bool upper = false;
    auto flush = [&] {
        if (run.empty()) return;
        if (run == "," || run == " ")
            out += run;
        else
            out += (upper && IsPlaceholder(run) ? "\\fI" : "\\fB") + Roff(run) + "\\fR";
        run.clear();
    };
    for (const char c : term) {
        const bool isUpper = std::isupper(static_cast<unsigned char>(c)) != 0;
        if (c == ',' || c == ' ') {
            flush();
            run = std::string(1, c);
            flush();
            continue;
        }
        if (!run.empty() && isUpper != upper) flush();
        upper = isUpper;
        run += c;
    }
    flush();
    return out;
}

// What only the manual page says: the files the program reads and writes.
const char* const ManFiles = R"(.SH FILES
.TP
.I wirescribe.ini
The settings file of
.BR wirescribe (1),
in the folder of the program; with the Debian package
.IR ~/.local/share/wirescribe/ ,
where each user's copies of both programs run (see
.BR wirescribe (1)).
It gives the port, its line settings, the pacing and the
.B [Devices]
that a port number opens; options change them for one run.
.B \-\-settings
names another file.
This program never writes it.
.TP
.IB FILE .timing
Beside the record file: when each chunk of it arrived.
A recording appends to it; playing with
.B \-\-pace recorded
and
.B dump
read it.
.TP
\fINAME\fB\-\fINNNN\fB\-\fIYYYYMMDD\fBT\fIHHMMSS\fBZ.\fIEXT\fR
The parts of a recording cut by
.B \-\-split\-bytes
or
.BR \-\-split\-every :
the first part keeps the chosen name, each further one carries its number and
the UTC time it began, each with its own timing file.
)";

}  // namespace

std::string HelpText()
{
    const TCliHelp& help = CliHelp();
    std::string text;
    for (size_t i = 0; i < help.Synopsis.size(); ++i) {
        const auto& form = help.Synopsis[i];
        for (size_t j = 0; j < form.size(); ++j)
            text += (j > 0 ? std::string(22, ' ') : (i == 0 ? "Usage: wirescribe-cli " : "       wirescribe-cli "))
                    + form[j] + "\n";
    }
    for (const std::string& line : help.Description) text += line + "\n";
    for (const THelpSection& section : help.Sections) {
        text += "\n";
        if (!section.Title.empty()) text += section.Title + ":\n";
        for (const THelpItem& item : section.Items) {
            const size_t width = TermColumn - 2;
            const std::string pad = item.Term.size() < width ? std::string(width - item.Term.size(), ' ') : "   ";
            for (size_t j = 0; j < item.Text.size(); ++j)
                text += (j == 0 ? "  " + item.Term + pad : std::string(TermColumn, ' ')) + item.Text[j] + "\n";
        }
    }
    text += "\n";
    for (const std::string& line : help.Output) text += line + "\n";
    return text + Filled(ExitStatusSentence());
}

std::vector<std::string> HelpOptionNames()
{
    std::set<std::string> names;
    for (const THelpSection& section : CliHelp().Sections)
        for (const THelpItem& item : section.Items) {
            size_t at = 0;
            while ((at = item.Term.find("--", at)) != std::string::npos) {
                size_t end = at + 2;
                while (end < item.Term.size()
                       && (std::isalnum(static_cast<unsigned char>(item.Term[end])) || item.Term[end] == '-'))
                    ++end;
                names.insert(item.Term.substr(at, end - at));
                at = end;
            }
        }
    return {names.begin(), names.end()};
}

std::string ManPage(const std::string& version, const std::string& date)
{
    const TCliHelp& help = CliHelp();
    std::string page = ".\\\" Made by wirescribe-manpage from the table that --help shows (cli/Help.cpp).\n";
    page += ".TH WIRESCRIBE\\-CLI 1 \"" + date + "\" \"Wirescribe " + version + "\" \"User Commands\"\n";
    page += ".SH NAME\nwirescribe\\-cli \\- record a serial port into a file and play files back out of it\n";
    page += ".SH SYNOPSIS\n";
    for (const auto& form : help.Synopsis) page += ".B wirescribe\\-cli\n" + RoffTerm(Joined(form)) + "\n.br\n";
    page += ".SH DESCRIPTION\n" + Roff(Joined(help.Description)) + "\n";
    page += ".PP\n" + Roff(Joined(help.Output)) + "\n";
    bool inOptions = false;
    for (const THelpSection& section : help.Sections) {
        if (section.Commands) {
            page += ".SH COMMANDS\n";
        } else {
            if (!inOptions) {
                page += ".SH OPTIONS\n"
                        "Long options may be given as \\fB\\-\\-port 3\\fR or \\fB\\-\\-port=3\\fR, "
                        "or shortened as long as they stay unique; options and commands may come in "
                        "any order, and \\fB\\-\\-\\fR ends the options.\n";
                inOptions = true;
            }
            page += ".SS " + (section.Title.empty() ? std::string("Other") : section.Title) + "\n";
        }
        for (const THelpItem& item : section.Items)
            page += ".TP\n" + RoffTerm(item.Term) + "\n" + Roff(Joined(item.Text)) + "\n";
    }
    page += ".SH EXIT STATUS\n";
    for (const TExitStatus& status : help.ExitStatus)
        page += ".TP\n.B " + std::to_string(status.Code) + "\n" + Roff(status.Meaning) + "\n";
    page += ManFiles;
    page += ".SH SEE ALSO\n.BR wirescribe (1)\n.PP\nThe README of Wirescribe, which comes with it, says more about "
            "each command.\n";
    return page;
}
