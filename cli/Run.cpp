#include "cli/Run.h"

#include "cli/Console.h"
#include "cli/Ports.h"
#include "cli/RunSettings.h"
#include "cli/Signals.h"
#include "cli/Tap.h"
#include "cli/Turns.h"
#include "cli/Terminal.h"
#include "cli/Transfer.h"
#include "playback/ReplayPlan.h"
#include "recordings/TimingFile.h"
#include "rtl/FileStream.h"
#include "rtl/SysUtils.h"
#include "settings/LoggerTypes.h"

#include <cstdio>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

// The sections a settings file of this program holds.
const char* const KnownSections[] = {"PortSettings", "PlaybackOptions", "RecordOptions", "Devices"};

// What a path names, for a line saying why it cannot be used: "Is a
// directory", "not a regular file" (a FIFO, a device).
std::string NotAFileReason(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error) ? "Is a directory" : "not a regular file";
}

// The settings store for this run: --settings, else wirescribe.ini beside
// the program (missing: every value at its default, as in the window).
bool OpenSettings(const TCliOptions& options, TConsole& console)
{
    const std::string path = options.SettingsPath.empty() ? DefaultSettingsPath() : options.SettingsPath;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!options.SettingsPath.empty() && !fs::is_regular_file(status)) {
        // A settings file named on purpose but not there is a typo, not a
        // wish for the defaults. A folder or a FIFO is no settings file (and
        // reading a FIFO would wait for a writer).
        if (!fs::exists(status))
            console.Error("Settings file not found: " + path);
        else
            console.Error("Settings file " + path + ": " + NotAFileReason(path));
        return false;
    }
    // Settings files are a few kilobytes; reading one of hundreds of
    // megabytes would take seconds and a gigabyte of memory for nothing.
    constexpr uintmax_t MaxSettingsBytes = 16 * 1024 * 1024;
    if (fs::is_regular_file(status)) {
        const uintmax_t size = fs::file_size(path, error);
        if (!error && size > MaxSettingsBytes) {
            console.Error("Settings file " + path + " is " + std::to_string(size)
                          + " bytes, far larger than any settings file (at most 16777216): not read");
            return false;
        }
    }
    CreateSettingsIni(path);
    if (fs::is_regular_file(status)) {
        bool known = false;
        for (const char* section : KnownSections) known = known || SettingsIni->SectionExists(section);
        // A file of some other kind given by mistake would otherwise run on
        // the defaults without a word.
        if (!known)
            console.Error("Settings file " + path
                          + " holds no section [PortSettings], [PlaybackOptions], [RecordOptions] or [Devices]: the "
                            "defaults apply");
    }
    return true;
}

// "16", "2.5", "0.0601": seconds as a person writes them (to the microsecond).
std::string ShortSecondsText(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    std::string shown = text;
    while (!shown.empty() && shown.back() == '0') shown.pop_back();
    if (!shown.empty() && shown.back() == '.') shown.pop_back();
    return shown;
}

// A playback as recorded needs a timing file that describes the file, and a
// start point within the recording: known from the files, so refused before
// the port opens (and, on a real device, raises DTR) rather than after.
std::optional<int> CheckReplay(const TCliOptions& options, TConsole& console)
{
    TPlaybackOptions pacing;
    try {
        pacing = RunPlaybackOptions(options);
    } catch (const EConvertError&) {
        return std::nullopt;  // said, with the settings file's name, when the run reads them
    }
    std::error_code error;
    if (pacing.PlaybackType != 3 || !fs::is_regular_file(options.PlayFile, error)) return std::nullopt;
    const auto size = fs::file_size(options.PlayFile, error);
    if (error) return std::nullopt;
    const TTimingCheck check = ReadTimingFile(options.PlayFile, static_cast<int64_t>(size));
    if (!check.Ok) {
        console.Error(check.Reason);
        return ExitFileError;
    }
    const std::vector<TReplayChunk> schedule = ReplaySchedule(check.File);
    if (pacing.StartAt > 0 && !schedule.empty() && PlanReplay(schedule, ReplayControlsOf(pacing)).Empty()) {
        console.Error("Start at " + ShortSecondsText(pacing.StartAt) + " s is past the end of the recording ("
                      + ShortSecondsText(static_cast<double>(schedule.back().DueMicros) / 1e6) + " s)");
        // Nothing would be sent: the window's "Playback done! 0 bytes sent"
        // alone would not say why.
        return ExitFileError;
    }
    return std::nullopt;
}

// What must hold before the port opens. The exit status and its line on
// standard error when it does not.
std::optional<int> CheckFiles(const TCliOptions& options, TConsole& console)
{
    if (!options.PlayFile.empty() && !options.RecordFile.empty() && SameFile(options.PlayFile, options.RecordFile)) {
        // The recording would append to the file while it is being sent.
        console.Error("wirescribe-cli: --record names the file being played (" + options.RecordFile + "). "
                      + UsageHint());
        return ExitUsage;
    }
    if (!options.PlayFile.empty()) {
        std::error_code error;
        if (fs::exists(options.PlayFile, error) && !fs::is_regular_file(options.PlayFile, error)) {
            console.Error("Could not open the file " + options.PlayFile + " (" + NotAFileReason(options.PlayFile)
                          + ")");
            return ExitFileError;
        }
    }
    if (!options.PlayFile.empty()) {
        if (const std::optional<int> refused = CheckReplay(options, console)) return refused;
    }
    if (options.Command == TCliCommand::Transfer) {
        // The window takes such a value as its default or cut to its size;
        // a run on a line set otherwise than the file says would record
        // nonsense, or send at the wrong rate, without a word. The option
        // the line names gets a run going without editing the file.
        const std::string unusable = UnusableSettingText(options);
        if (!unusable.empty()) {
            console.Error(unusable);
            return ExitFileError;
        }
    }
    if (!options.RecordFile.empty()) {
        // The window finds out at the first pass with data, and loses that
        // block; here nothing has started yet. A FIFO or a device (/dev/null,
        // /dev/full) would open, and then take the recording nowhere or fail
        // at the first write; a link to nothing would have the recording make
        // a file wherever it leads.
        std::error_code error;
        const fs::file_status link = fs::symlink_status(options.RecordFile, error);
        const fs::file_status target = fs::status(options.RecordFile, error);
        std::string problem;
        if (fs::is_symlink(link) && !fs::exists(target))
            problem =
                "a symbolic link to " + fs::read_symlink(options.RecordFile, error).string() + ", which does not exist";
        else if (fs::exists(target) && !fs::is_regular_file(target) && !fs::is_directory(target))
            problem = NotAFileReason(options.RecordFile);
        else
            problem = AppendProblem(options.RecordFile);
        if (!problem.empty()) {
            console.Error("Error opening file: " + options.RecordFile + " (" + problem + ")");
            return ExitFileError;
        }
    }
    return std::nullopt;
}

}  // namespace

int RunCli(const TCliOptions& options)
{
    IgnoreBrokenPipes();
    const bool terminal = StderrIsTerminal();
    TConsole console(stdout, stderr, terminal, terminal ? StderrColumns() : 80, StdoutIsPipe());
    if (!OpenSettings(options, console)) return ExitFileError;

    int exitCode = ExitDone;
    if (options.Command == TCliCommand::Ports) {
        for (const std::string& line : PortLines()) std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    } else if (options.Command == TCliCommand::Tap) {
        const std::string unusable = UnusableSettingText(options);
        if (!unusable.empty()) {
            console.Error(unusable);
            exitCode = ExitFileError;
        } else {
            InstallEarlyStopHandlers();
            exitCode = RunTap(options, console);
        }
    } else if (options.Turns) {
        const std::string unusable = UnusableSettingText(options);
        if (!unusable.empty()) {
            console.Error(unusable);
            exitCode = ExitFileError;
        } else {
            InstallEarlyStopHandlers();
            exitCode = RunTurns(options, console);
        }
    } else if (const std::optional<int> refused = CheckFiles(options, console)) {
        exitCode = *refused;
    } else {
        // Opening a port may take seconds (a network port's connect, its
        // line set-up): a Ctrl+C then says what it ended.
        InstallEarlyStopHandlers();
        exitCode = RunTransfer(options, console);
    }
    FreeSettingsIni();
    return exitCode;
}
