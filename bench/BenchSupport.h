#pragma once
// What the benchmarks share: the result line, the peer process at the far
// end of the line, the real main window on a settings file of its own, CPU
// and memory readings, and random files.

#include "bench/Fnv.h"
#include "mainwindow/main.h"
#include "tests/support/ScriptedUi.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One figure: "<name>: <value> | baseline <what>: <value> | ratio <r> | goal <goal>".
void PrintFigure(const std::string& name, const std::string& value, const std::string& baseline,
                 const std::string& ratio, const std::string& goal);
std::string Fixed(double value, int decimals);

// Where the bench programs live (beside this executable).
QString BenchToolPath(const QString& name);

// Removes the recording `file` and its timing file, where they are.
void RemoveRecording(const QString& file);

// Handles events until `done` holds or `seconds` pass; false on the timeout.
bool RunEventsUntil(const std::function<bool()>& done, double seconds);
// Runs the event loop for `seconds`, as the program's own loop would.
void RunEventLoopFor(double seconds);

double ProcessCpuSeconds();
double WallSeconds();  // monotonic
// Resident and peak resident memory of this process, in KiB.
long CurrentRssKib();
long PeakRssKib();

// A file of `size` random bytes; returns its hash.
uint64_t WriteRandomFile(const QString& path, uint64_t size, uint64_t seed);
uint64_t HashFile(const QString& path);
qint64 FileSize(const QString& path);

// bench_peer as a child process: its pty's slave path, its lines.
class TPeerProcess {
public:
    explicit TPeerProcess(const QStringList& args);
    ~TPeerProcess();
    const std::string& SlavePath() const { return FSlavePath; }
    // The peer's nice value (-10 when it could raise its priority).
    int Nice() const { return FNice; }
    void Say(const QString& line);
    // The next line that starts with `word`, split at blanks, or an empty
    // list when none comes within `seconds`.
    QStringList WaitLine(const QString& word, double seconds);

private:
    QProcess FProcess;
    std::string FSlavePath;
    int FNice = 0;
};

// A child program whose output goes to a file: `cat`.
class TChild {
public:
    TChild(const QString& program, const QStringList& args, const QString& stdinPath, const QString& stdoutPath);
    ~TChild();
    bool Finished() const { return FProcess.state() == QProcess::NotRunning; }

private:
    QProcess FProcess;
};

// CPU-bound processes (`yes > /dev/null`) beside a benchmark while it
// lives: the load of a busy machine. With `ownSessions` each runs in a
// session of its own, as programs started elsewhere (another terminal) do;
// otherwise in the benchmark's session. Linux shares the CPU fairly between
// sessions first (autogroup, when on) and only then between the processes
// of one session, so that choice changes what the load takes from the
// program.
class TCpuLoad {
public:
    TCpuLoad(int processes, bool ownSessions);
    ~TCpuLoad();
    int Count() const { return static_cast<int>(FChildren.size()); }

private:
    std::vector<std::unique_ptr<TChild>> FChildren;
};

// The bit rate a line carrying `bytesPerSecond` would be set to: 10 bits a
// byte, at least 921600.
uint32_t LineRateFor(double bytesPerSecond);

// The real main window, offscreen, on a settings file of its own whose
// [Devices] section maps COM1 to the peer's pty.
class TBenchWindow {
public:
    // `ini`: the settings file's text, the [Devices] mapping added.
    TBenchWindow(const QString& folder, const std::string& slavePath, const QString& ini);
    ~TBenchWindow();
    TMainForm& Form() { return *FForm; }
    bool OpenPort();
    void StartRecording(const QString& file);
    void StopRecording();
    // Runs one playback of `file` to its end (the click returns then).
    void Playback(const QString& file);

private:
    TScriptedUi FUi;
    std::unique_ptr<TMainForm> FForm;
};

// The settings every benchmark starts from: COM1 at `bitRate`, 8N1, no flow
// control, plus the given playback options section text (may be empty).
QString BenchIni(uint32_t bitRate, const QString& playbackOptions);
