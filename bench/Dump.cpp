// D1: wirescribe-cli dump of a 200 MB recording with its timing file, in
// hex and text, against `xxd FILE` (and `hexdump -C FILE`) in the same run,
// all writing to /dev/null from a file already in the page cache. Runs
// alternate, three of each; the figure is the median wall time.

#include "bench/Figures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

// A recording of `bytes` bytes: chunks of 1 to 2056 bytes (text and binary),
// 0 to 3 ms apart, in two recordings (segments).
int64_t WriteRecording(const std::string& path, int64_t bytes)
{
    std::mt19937_64 random(7);
    std::ofstream record(path, std::ios::binary | std::ios::trunc);
    std::ofstream timing(path + ".timing", std::ios::binary | std::ios::trunc);
    timing << "# wirescribe timing 1\n# offset length microseconds\n"
           << "segment start=2026-12-16T06:30:00.123Z line=115200,8,N,1 flow=none offset=0\n";
    std::vector<char> chunk(2056);
    int64_t offset = 0;
    int64_t micros = 0;
    int64_t chunks = 0;
    bool second = false;
    while (offset < bytes) {
        if (!second && offset >= bytes / 2) {
            second = true;
            micros = 0;
            timing << "segment start=2026-12-16T09:00:00.000Z line=115200,8,N,1 flow=none offset=" << offset << "\n";
        }
        const int64_t length = std::min<int64_t>(1 + static_cast<int64_t>(random() % 2056), bytes - offset);
        for (int64_t i = 0; i < length; ++i) {
            const uint64_t r = random();
            chunk[static_cast<size_t>(i)] = static_cast<char>((r & 3) == 0 ? r >> 8 : 'A' + (r >> 8) % 58);
        }
        record.write(chunk.data(), length);
        timing << offset << ' ' << length << ' ' << micros << '\n';
        offset += length;
        micros += static_cast<int64_t>(random() % 3000);
        ++chunks;
    }
    return chunks;
}

// Wall seconds of `argv` with standard output to /dev/null; -1 when it failed.
double TimeRun(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (std::string& arg : copy) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const double start = WallSeconds();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = WallSeconds() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

void BenchDump(const TBenchOptions& options)
{
    const std::string path = (options.Folder + QStringLiteral("/dump.bin")).toStdString();
    const int64_t bytes = options.DumpBytes;
    const int64_t chunks = WriteRecording(path, bytes);
    // Into the page cache for every run alike.
    TimeRun({"cat", path});
    TimeRun({"cat", path + ".timing"});

    std::vector<double> dump, xxd, hexdump;
    for (int run = 0; run < 3; ++run) {
        dump.push_back(TimeRun({WIRESCRIBE_CLI, "dump", path}));
        xxd.push_back(TimeRun({"xxd", path}));
        hexdump.push_back(TimeRun({"hexdump", "-C", path}));
    }
    const double d = Median(dump);
    const double x = Median(xxd);
    const double h = Median(hexdump);
    const double mb = static_cast<double>(bytes) / 1e6;
    const auto rate = [mb](double seconds) {
        return seconds < 0 ? std::string("FAILED") : Fixed(seconds, 2) + " s (" + Fixed(mb / seconds, 1) + " MB/s)";
    };
    PrintFigure("D1 dump of a " + Fixed(mb, 0) + " MB recording (" + std::to_string(chunks)
                    + " chunks, 2 segments) in hex and text, median of 3",
                rate(d), "xxd FILE > /dev/null: " + rate(x) + "; hexdump -C: " + rate(h),
                d > 0 && x > 0 ? Fixed(x / d, 2) + " (xxd / dump)" : std::string("-"), "ratio >= 1.0");
    std::remove(path.c_str());
    std::remove((path + ".timing").c_str());
}
