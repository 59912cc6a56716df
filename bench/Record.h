#pragma once
// P1: the record rate (bench/Record.cpp), and what P1C (bench/Cli.cpp)
// measures with it: one rung recorded and checked, and the climb up the
// ladder of rates.

#include "bench/Figures.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>

struct TRecordRun {
    bool Ok = false;  // the run completed and the file holds what was accepted
    uint64_t Accepted = 0;
    uint64_t Lost = 0;
    int LossLines = 0;  // the recorder's "Input data lost" lines
    int PeerNice = 0;
    int ExitCode = 0;  // wirescribe-cli's; 0 for the others
};

// bench_peer set to send random bytes at `rate` for `span` seconds, once
// told "go".
QStringList PeerSendArgs(double rate, double span);

// The peer's "sent" line, then the file checked against it once the
// recorder has caught up.
TRecordRun FinishRecordRun(TPeerProcess& peer, const QString& file, double span);

// One rung recorded by the window into `<Folder>/<fileName>` (removed
// again, its timing file too).
TRecordRun RecordWithWindow(const TBenchOptions& options, double rate, double span, const QString& fileName);

std::string KBps(double rate);

// Prints one rung's line, "  <who> at <rate> (line <baud> baud): <result>",
// and returns its run.
TRecordRun PrintRung(const char* who, double rate, const TRecordRun& run, const std::string& result);

// One recorder's climb: the highest rate it recorded with nothing lost, and
// whether a rung lost bytes (it climbs no further then).
struct TClimb {
    double Best = 0;
    bool Lost = false;
    // ">= 737.3 KB/s" while nothing was lost, else the best rate; "none".
    std::string BestText() const;
};

// Climbs the ladder of rates (921600 baud and up, 10 bits a byte) with two
// recorders until both have lost bytes. `first(rate)` and `second(rate)`
// record one rung (and print it).
void ClimbRateLadder(TClimb& firstClimb, const std::function<TRecordRun(double)>& first, TClimb& secondClimb,
                     const std::function<TRecordRun(double)>& second);
