// F1: wirescribe-cli dump --frame gap:3.5c --check crc16-modbus --decode
// modbus-rtu of a 200 MB Modbus RTU recording, against `xxd FILE` of the
// same file in the same run, both to /dev/null from the page cache; three
// runs each, alternating, the median wall time and the dump's peak RSS.
// Then against tshark: the same frames exported (dump --format pcapng) and
// read by `tshark -r` with Modbus RTU by decode-as and its CRC check on,
// printing each packet's function code and CRC verdict (our dump prints
// more: every frame's bytes, its check and what it decodes to). tshark holds
// every packet's state and takes minutes for the whole file, so by default
// it reads the export of the first 20 MB, made as a recording of its own
// (--frames-tshark-mb; 0: all), beside our dump of that recording, three
// runs each, alternating; its time
// is also scaled to the whole. The export itself is timed against xxd.
//
// The recording: a master at 38400 bit/s 8E1 polling units 1 to 9 with read
// holding registers (3), read coils (1) and write multiple registers (16),
// each answered, one in 50 with an exception; both directions in one
// stream; 2 to 9 ms of silence between frames (3.5 characters are 1.75 ms
// at this rate); a frame now and then in two chunks 0.3 ms apart; one frame
// in 1000 with a bad CRC.

#include "bench/Figures.h"
#include "recordings/Checks.h"
#include "recordings/FramingIndex.h"
#include "recordings/RecordIndex.h"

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

struct TModbusRecording {
    int64_t Frames = 0;
    int64_t Chunks = 0;
    int64_t BadCrcs = 0;
};

std::string WithModbusCrc(std::string frame, bool bad)
{
    uint16_t crc = CheckValue(TCheckKind::Crc16Modbus, reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    if (bad) crc ^= 0x0100;
    frame += static_cast<char>(crc & 0xFF);
    frame += static_cast<char>(crc >> 8);
    return frame;
}

void PutWord(std::string& frame, int value)
{
    frame += static_cast<char>((value >> 8) & 0xFF);
    frame += static_cast<char>(value & 0xFF);
}

TModbusRecording WriteModbusRecording(const std::string& path, int64_t bytes)
{
    std::mt19937_64 random(31);
    std::ofstream record(path, std::ios::binary | std::ios::trunc);
    std::ofstream timing(path + ".timing", std::ios::binary | std::ios::trunc);
    timing << "# wirescribe timing 1\n# offset length microseconds\n"
           << "segment start=2026-12-16T06:30:00.000Z line=38400,8,E,1 flow=none offset=0\n";
    const double charMicros = 11e6 / 38400;
    TModbusRecording made;
    int64_t offset = 0;
    int64_t micros = 0;
    const auto put = [&](const std::string& frame) {
        const bool bad = random() % 1000 == 0;
        const std::string wire = WithModbusCrc(frame, bad);
        made.BadCrcs += bad;
        ++made.Frames;
        // Most frames come in one read; some in two.
        const size_t split = random() % 8 == 0 ? 1 + random() % (wire.size() - 1) : wire.size();
        record.write(wire.data(), static_cast<std::streamsize>(wire.size()));
        timing << offset << ' ' << split << ' ' << micros << '\n';
        ++made.Chunks;
        if (split < wire.size()) {
            timing << offset + static_cast<int64_t>(split) << ' ' << wire.size() - split << ' '
                   << micros + static_cast<int64_t>(static_cast<double>(split) * charMicros) << '\n';
            ++made.Chunks;
        }
        offset += static_cast<int64_t>(wire.size());
        micros += static_cast<int64_t>(static_cast<double>(wire.size()) * charMicros) + 2000
                  + static_cast<int64_t>(random() % 7000);
    };
    while (offset < bytes) {
        const char unit = static_cast<char>(1 + random() % 9);
        const int pick = static_cast<int>(random() % 10);
        const int address = static_cast<int>(random() % 4000);
        const bool exception = random() % 50 == 0;
        std::string request{unit};
        std::string response{unit};
        if (pick < 6) {
            const int count = 1 + static_cast<int>(random() % 60);
            request += '\x03';
            PutWord(request, address);
            PutWord(request, count);
            response += '\x03';
            response += static_cast<char>(2 * count);
            for (int i = 0; i < count; ++i) PutWord(response, static_cast<int>(random() % 65536));
        } else if (pick < 8) {
            const int count = 1 + static_cast<int>(random() % 64);
            request += '\x01';
            PutWord(request, address);
            PutWord(request, count);
            response += '\x01';
            response += static_cast<char>((count + 7) / 8);
            for (int i = 0; i < (count + 7) / 8; ++i) response += static_cast<char>(random());
        } else {
            const int count = 1 + static_cast<int>(random() % 20);
            request += '\x10';
            PutWord(request, address);
            PutWord(request, count);
            request += static_cast<char>(2 * count);
            for (int i = 0; i < count; ++i) PutWord(request, static_cast<int>(random() % 65536));
            response += '\x10';
            PutWord(response, address);
            PutWord(response, count);
        }
        if (exception) response = std::string{unit, static_cast<char>(request[1] | 0x80), '\x02'};
        put(request);
        put(response);
    }
    return made;
}

struct TFramesRun {
    double Seconds = -1;
    long PeakKb = 0;
};

// `args` with standard output to /dev/null (and standard error when
// `quiet`): wall seconds and peak RSS; -1 seconds when it failed.
TFramesRun RunTimed(const std::vector<std::string>& args, bool quiet)
{
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& arg : copy) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    TFramesRun run;
    const double start = WallSeconds();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = WallSeconds() - start;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) run.Seconds = seconds;
    run.PeakKb = usage.ru_maxrss;
    return run;
}

// This process's resident memory now, in KiB.
long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

struct TIndexRun {
    double Seconds = 0;
    double WorstStepMs = 0;
    long GrowthKb = 0;
    int64_t Count = 0;
};

// Steps `index` to its end as the viewer's timer does (512 KiB of the
// timing file a step): the whole time, the longest step (what the window
// waits for at most) and what the process grew by.
template <typename TIndex, typename TCount>
TIndexRun StepIndex(TIndex& index, TCount count)
{
    TIndexRun run;
    const long before = ResidentKb();
    const double start = WallSeconds();
    do {
        const double step = WallSeconds();
        index.Step(512 * 1024);
        run.WorstStepMs = std::max(run.WorstStepMs, (WallSeconds() - step) * 1000);
    } while (index.Indexing());
    run.Seconds = WallSeconds() - start;
    run.GrowthKb = ResidentKb() - before;
    run.Count = count(index);
    return run;
}

double MedianSeconds(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

void BenchFrames(const TBenchOptions& options)
{
    const std::string path = (options.Folder + QStringLiteral("/modbus.bin")).toStdString();
    const int64_t bytes = options.FramesBytes;
    const TModbusRecording made = WriteModbusRecording(path, bytes);
    RunTimed({"cat", path}, true);
    RunTimed({"cat", path + ".timing"}, true);

    const std::vector<std::string> dump{WIRESCRIBE_CLI, "dump",         path,       "--frame",   "gap:3.5c",
                                        "--check",      "crc16-modbus", "--decode", "modbus-rtu"};
    // The summary line once, to standard error: the frames the dump found.
    RunTimed({"sh", "-c",
              std::string("'") + WIRESCRIBE_CLI + "' dump '" + path
                  + "' --frame gap:3.5c --check crc16-modbus --decode modbus-rtu --to @200000 >/dev/null"},
             false);
    std::vector<double> ours, xxd;
    long peakKb = 0;
    for (int run = 0; run < 3; ++run) {
        const TFramesRun d = RunTimed(dump, true);
        ours.push_back(d.Seconds);
        peakKb = std::max(peakKb, d.PeakKb);
        xxd.push_back(RunTimed({"xxd", path}, true).Seconds);
    }
    const double d = MedianSeconds(ours);
    const double x = MedianSeconds(xxd);
    const double mb = static_cast<double>(bytes) / 1e6;
    const auto rate = [mb](double seconds) {
        return seconds < 0 ? std::string("FAILED") : Fixed(seconds, 2) + " s (" + Fixed(mb / seconds, 1) + " MB/s)";
    };
    PrintFigure("F1 frame + check + decode (gap:3.5c, crc16-modbus, modbus-rtu) of a " + Fixed(mb, 0)
                    + " MB Modbus RTU recording (" + std::to_string(made.Frames) + " frames, "
                    + std::to_string(made.Chunks) + " chunks, " + std::to_string(made.BadCrcs)
                    + " bad CRCs), median of 3, peak RSS " + std::to_string(peakKb / 1024) + " MiB",
                rate(d), "xxd FILE > /dev/null: " + rate(x),
                d > 0 && x > 0 ? Fixed(x / d, 2) + " (xxd / dump)" : std::string("-"), "-");

    // The export: every frame a packet, beside xxd.
    const std::string pcapng = path + ".pcapng";
    std::vector<double> exports, xxd2;
    long exportKb = 0;
    for (int run = 0; run < 3; ++run) {
        const TFramesRun e =
            RunTimed({WIRESCRIBE_CLI, "dump", path, "--frame", "gap:3.5c", "--format", "pcapng", "-o", pcapng}, true);
        exports.push_back(e.Seconds);
        exportKb = std::max(exportKb, e.PeakKb);
        xxd2.push_back(RunTimed({"xxd", path}, true).Seconds);
    }
    const double e = MedianSeconds(exports);
    const double x2 = MedianSeconds(xxd2);
    PrintFigure("F1 export (dump --frame gap:3.5c --format pcapng -o FILE) of the same " + Fixed(mb, 0)
                    + " MB, median of 3, peak RSS " + std::to_string(exportKb / 1024) + " MiB",
                rate(e), "xxd FILE > /dev/null: " + rate(x2),
                e > 0 && x2 > 0 ? Fixed(x2 / e, 2) + " (xxd / export)" : std::string("-"), "-");

    // tshark on the export of a slice (or of all), beside our dump of it.
    const int64_t slice = options.FramesTsharkBytes > 0 ? std::min(options.FramesTsharkBytes, bytes) : bytes;
    // The slice as a recording of its own (the generator makes the same
    // first bytes): the dump checks the whole timing file before it shows
    // anything, which a --to would leave in its time.
    const std::string slicePath = (options.Folder + QStringLiteral("/modbus-slice.bin")).toStdString();
    WriteModbusRecording(slicePath, slice);
    const std::string slicePcapng = slicePath + ".pcapng";
    RunTimed({WIRESCRIBE_CLI, "dump", slicePath, "--frame", "gap:3.5c", "--format", "pcapng", "-o", slicePcapng}, true);
    const std::vector<std::string> ourSlice{WIRESCRIBE_CLI, "dump",         slicePath,  "--frame",   "gap:3.5c",
                                            "--check",      "crc16-modbus", "--decode", "modbus-rtu"};
    const std::vector<std::string> tshark{
        "tshark", "-n",     "-r", slicePcapng,    "-d", "rtacser.data,mbrtu", "-o", "mbrtu.crc_verification:TRUE",
        "-T",     "fields", "-e", "frame.number", "-e", "modbus.func_code",   "-e", "mbrtu.crc16.status"};
    std::vector<double> oursSlice, tsharkSlice;
    long sliceKb = 0;
    long tsharkKb = 0;
    for (int run = 0; run < 3; ++run) {
        const TFramesRun o = RunTimed(ourSlice, true);
        oursSlice.push_back(o.Seconds);
        sliceKb = std::max(sliceKb, o.PeakKb);
        const TFramesRun t = RunTimed(tshark, true);
        tsharkSlice.push_back(t.Seconds);
        tsharkKb = std::max(tsharkKb, t.PeakKb);
    }
    TFramesRun t;
    t.Seconds = MedianSeconds(tsharkSlice);
    t.PeakKb = tsharkKb;
    const double o = MedianSeconds(oursSlice);
    const double sliceMb = static_cast<double>(slice) / 1e6;
    const auto sliceRate = [sliceMb](double seconds) {
        return seconds < 0 ? std::string("FAILED")
                           : Fixed(seconds, 2) + " s (" + Fixed(sliceMb / seconds, 1) + " MB/s)";
    };
    PrintFigure("F1 frame + check + decode of the first " + Fixed(sliceMb, 0)
                    + " MB as a recording of its own: our dump (median of 3, peak RSS " + std::to_string(sliceKb / 1024)
                    + " MiB) beside tshark -r of its export with -d rtacser.data,mbrtu"
                      " -o mbrtu.crc_verification:TRUE -T fields (median of 3, peak RSS "
                    + std::to_string(t.PeakKb / 1024) + " MiB)",
                sliceRate(o), "tshark: " + sliceRate(t.Seconds),
                o > 0 && t.Seconds > 0 ? Fixed(t.Seconds / o, 1) + " (tshark / dump)" : std::string("-"), ">= 10");
    if (slice < bytes && t.Seconds > 0 && d > 0) {
        const double scaled = t.Seconds * static_cast<double>(bytes) / static_cast<double>(slice);
        PrintFigure("F1 tshark scaled from " + Fixed(sliceMb, 0) + " MB to the whole " + Fixed(mb, 0)
                        + " MB (linear), beside our dump of the whole",
                    rate(d), "tshark (scaled): " + Fixed(scaled, 1) + " s", Fixed(scaled / d, 1) + " (tshark / dump)",
                    ">= 10");
    }

    // The viewer's frames of the whole recording, beside its chunk index of it.
    {
        TRecordIndex rows(path, 0);
        const TIndexRun r = StepIndex(rows, [](TRecordIndex& index) { return index.Rows(); });
        TFramingChoice choice;
        std::string error;
        ParseFrameSetting("gap:3.5c", choice.Frame, error);
        choice.Check = TCheckSetting{};
        choice.DecodeModbus = true;
        TFramingIndex frames(path, choice);
        const TIndexRun f = StepIndex(frames, [](TFramingIndex& index) { return index.Frames(); });
        const double page = WallSeconds();
        frames.Frame(frames.Frames() / 2);
        const double pageMs = (WallSeconds() - page) * 1000;
        PrintFigure(
            "F1 the viewer's frames (gap:3.5c, crc16-modbus, modbus-rtu) of the " + Fixed(mb, 0) + " MB: "
                + std::to_string(f.Count) + " frames, the longest step " + Fixed(f.WorstStepMs, 1) + " ms, memory +"
                + std::to_string(f.GrowthKb / 1024) + " MiB, a page in the middle " + Fixed(pageMs, 2) + " ms",
            Fixed(f.Seconds, 2) + " s",
            "its chunk index: " + std::to_string(r.Count) + " rows, " + Fixed(r.Seconds, 2) + " s, the longest step "
                + Fixed(r.WorstStepMs, 1) + " ms, memory +" + std::to_string(r.GrowthKb / 1024) + " MiB",
            r.Seconds > 0 ? Fixed(f.Seconds / r.Seconds, 2) + " (frames / chunks)" : std::string("-"), "-");
    }
    std::remove(pcapng.c_str());
    std::remove(slicePcapng.c_str());
    std::remove(slicePath.c_str());
    std::remove((slicePath + ".timing").c_str());
    std::remove(path.c_str());
    std::remove((path + ".timing").c_str());
}
