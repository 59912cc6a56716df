// P5: from exec to the main window's first paint, and the peak resident
// memory, of the program's start-up beside a minimal Qt Widgets program
// built in the same tree; the two run in turns, medians of each. With
// WIRESCRIBE_BENCH_CALLGRIND=1 in the environment and valgrind on the path,
// also the instructions each executes up to its first paint (callgrind, one
// run each), a figure the machine's load does not move.

#include "bench/Figures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

// Each measurement spawns one program with its stdout on a pipe, reads to end of file, reaps the
// child, and combines its "shown" line with its resource usage. The start is read in this process
// and the end in the child, so both must come from CLOCK_MONOTONIC, which processes on one machine
// share. Samples are kept per program and reduced to medians, whose ratios are printed; one failed
// measured run ends the benchmark with a FAILED figure.
extern char** environ;

namespace {

// Ms and PeakKib hold measurements only when Ok is true; otherwise they stay 0.
struct TStartup {
    bool Ok = false;
    double Ms = 0;
    long PeakKib = 0;
};

long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

TStartup StartOnce(const std::string& program)
{
    TStartup result;
    int out[2];
    // Close-on-exec drops both pipe ends in the child; the copy that dup2 puts on descriptor 1
    // lacks the flag and survives exec.
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Qt's notes about the offscreen platform are not the benchmark's output.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    // Read before the spawn, so creating the process counts towards the time.
    const long long start = MonotonicNs();
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // Must precede the read loop: while this process holds a write end, read never reports end of
    // file.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return result;
    }
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    // wait4 yields this child's usage alone; RUSAGE_CHILDREN would give the largest peak among all
    // children reaped so far.
    wait4(pid, &status, 0, &usage);
    long long shown = 0;
    if (std::sscanf(text.c_str(), "shown %lld", &shown) == 1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.Ok = true;
        // Nanoseconds to milliseconds: start 5000000000 and shown 5250000000 give 250.0.
        result.Ms = static_cast<double>(shown - start) / 1e6;
        result.PeakKib = usage.ru_maxrss;
    }
    return result;
}

// Instructions `program` executes up to its first paint: callgrind writes
// the counts up to the report's QCoreApplication::exit as part 1. 0 when
// valgrind did not run.
long long InstructionsToFirstPaint(const std::string& program, const std::string& folder)
{
    const std::string out = folder + "/callgrind.out";
    const std::string outArg = "--callgrind-out-file=" + out;
    std::vector<std::string> args = {"valgrind", "--tool=callgrind", "--dump-before=QCoreApplication::exit*", outArg,
                                     program};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Qt's hashes seeded alike in both programs, so that the counts repeat.
    setenv("QT_HASH_SEED", "0", 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "valgrind", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    unsetenv("QT_HASH_SEED");
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    std::ifstream part(out + ".1");
    for (std::string line; std::getline(part, line);)
        if (line.rfind("summary: ", 0) == 0) return std::atoll(line.c_str() + 9);
    return 0;
}

template <class T>
T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    // An even count takes the upper middle value, not an average: of 4 sorted values, index 2, the
    // third.
    return values.empty() ? T{} : values[values.size() / 2];
}

}  // namespace

void BenchStartup(const TBenchOptions& options)
{
    const std::string program = BenchToolPath(QStringLiteral("bench_startup_probe")).toStdString();
    const std::string minimal = BenchToolPath(QStringLiteral("bench_minimal_qt")).toStdString();
    std::vector<double> programMs, minimalMs;
    std::vector<long> programKib, minimalKib;
    // One of each first, unmeasured: both find the libraries in the page cache.
    StartOnce(program);
    StartOnce(minimal);
    for (int i = 0; i < options.StartupRuns; ++i) {
        for (const bool isProgram : {true, false}) {
            const TStartup run = StartOnce(isProgram ? program : minimal);
            if (!run.Ok) {
                PrintFigure("P5 start-up", "FAILED (a start-up did not report)", "-", "-", "<= 1.5x");
                return;
            }
            (isProgram ? programMs : minimalMs).push_back(run.Ms);
            (isProgram ? programKib : minimalKib).push_back(run.PeakKib);
        }
    }
    const double pMs = Median(programMs), mMs = Median(minimalMs);
    const long pKib = Median(programKib), mKib = Median(minimalKib);
    const std::string runs = std::to_string(options.StartupRuns);
    PrintFigure("P5 start-up, exec to main window painted (median of " + runs + ")", Fixed(pMs, 1) + " ms",
                "minimal Qt Widgets program: " + Fixed(mMs, 1) + " ms", Fixed(pMs / mMs, 2), "<= 1.5x");
    PrintFigure("P5 start-up, peak resident memory (median of " + runs + ")", Fixed(pKib / 1024.0, 1) + " MiB",
                "minimal Qt Widgets program: " + Fixed(mKib / 1024.0, 1) + " MiB",
                Fixed(static_cast<double>(pKib) / static_cast<double>(mKib), 2), "<= 1.5x");
    if (std::getenv("WIRESCRIBE_BENCH_CALLGRIND")) {
        const std::string folder = options.Folder.toStdString();
        const long long pIns = InstructionsToFirstPaint(program, folder);
        const long long mIns = InstructionsToFirstPaint(minimal, folder);
        if (pIns == 0 || mIns == 0) {
            PrintFigure("P5 start-up, instructions to first paint", "FAILED (valgrind did not run)", "-", "-",
                        "<= 1.5x");
            return;
        }
        PrintFigure("P5 start-up, instructions to first paint (callgrind)", Fixed(pIns / 1e6, 2) + " M",
                    "minimal Qt Widgets program: " + Fixed(mIns / 1e6, 2) + " M",
                    Fixed(static_cast<double>(pIns) / static_cast<double>(mIns), 3), "<= 1.5x");
    }
}
