// The device watch on Linux: inotify on the folders that hold the names a
// returning device gets (its own link's folder, /dev, and the by-id folder
// when the device is known by a name there). A folder that is not there yet
// (udev removes /dev/serial/by-id with its last link) is watched through its
// nearest parent that is, and watched itself once a change shows it has come.
//
// Only names coming and going count: a device appears as a node made in
// /dev (by devtmpfs) and links made or renamed into place (by udev or
// socat). Writes and attribute changes do not: /dev holds /dev/null, the
// terminals and more, written all the time by every program.
#include "devices/DeviceWatch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>

namespace {

// A name made, removed or moved in; the watched folder itself going (then
// its parent is watched until it comes back).
constexpr uint32_t WatchMask = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// Events this close together are one burst (a node, its links and their
// renames come within milliseconds), and one change, once the folders have
// been quiet this long; a stream of events gives one change this often at
// most.
constexpr int64_t BurstQuietNs = 10'000'000;
constexpr int64_t BurstLongestNs = 50'000'000;

int64_t NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Whether `fd` becomes readable within `ns` nanoseconds.
bool Readable(int fd, int64_t ns)
{
    pollfd p{fd, POLLIN, 0};
    const int64_t ms = std::clamp<int64_t>((ns + 999999) / 1000000, 0, 60000);
    return poll(&p, 1, static_cast<int>(ms)) > 0 && (p.revents & POLLIN) != 0;
}

// `folder`, or its nearest parent that exists.
std::string ExistingFolder(std::filesystem::path folder)
{
    std::error_code error;
    while (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        const std::filesystem::path parent = folder.parent_path();
        if (parent == folder) return std::string();
        folder = parent;
    }
    return folder.string();
}

}  // namespace

TDeviceWatch::TDeviceWatch(const std::vector<std::string>& paths, const TPortSources& sources)
{
    for (const std::string& path : paths)
        if (!path.empty()) FFolders.push_back(std::filesystem::path(path).parent_path().string());
    // A USB adapter may come back under another node name.
    FFolders.push_back(sources.DevRoot);
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;  // polling only
    FHandle = fd;
    Arm();
}

TDeviceWatch::~TDeviceWatch()
{
    if (FHandle >= 0) close(static_cast<int>(FHandle));
}

void TDeviceWatch::Arm()
{
    // Adding a folder that is watched already changes nothing.
    for (const std::string& folder : FFolders) {
        const std::string existing = ExistingFolder(folder);
        if (!existing.empty()) inotify_add_watch(static_cast<int>(FHandle), existing.c_str(), WatchMask);
    }
}

bool TDeviceWatch::TakeChange()
{
    if (FHandle < 0) return true;
    const bool changed = Drain();
    // A folder that came (or went) may change which folders can be watched.
    if (changed) Arm();
    return changed;
}

bool TDeviceWatch::Drain()
{
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(static_cast<int>(FHandle), buffer, sizeof buffer);
        if (n > 0) {
            changed = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    return changed;
}

bool TDeviceWatch::Wait(int64_t ns)
{
    if (FHandle < 0) return false;
    const int fd = static_cast<int>(FHandle);
    if (!Readable(fd, ns)) return false;
    // The rest of the burst joins this change, so the caller looks once.
    const int64_t firstNs = NowNs();
    bool changed = Drain();
    for (int64_t now = NowNs(); now - firstNs < BurstLongestNs; now = NowNs()) {
        if (!Readable(fd, std::min(BurstQuietNs, firstNs + BurstLongestNs - now))) break;
        changed = Drain() || changed;
    }
    if (changed) Arm();
    return changed;
}

bool DevicePresent(const std::string& path, const TPortSources& /*sources*/)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}
