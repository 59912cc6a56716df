// The device watch on Linux: inotify on the folders that hold the names a
// returning device gets (its own link's folder, /dev, /dev/serial/by-id).
// A folder that is not there yet (udev removes /dev/serial/by-id with its
// last link) is watched through its nearest parent that is, and watched
// itself once a change shows it has come.
#include "engine/DeviceWatch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace {

constexpr uint32_t WatchMask = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF
                               | IN_MOVE_SELF | IN_CLOSE_WRITE;

// `folder`, or its nearest parent that exists.
std::string ExistingFolder(std::filesystem::path folder)
{
    std::error_code error;
    while (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        const std::filesystem::path parent = folder.parent_path();
        if (parent == folder)
            return std::string();
        folder = parent;
    }
    return folder.string();
}

}  // namespace

TDeviceWatch::TDeviceWatch(const std::vector<std::string>& paths, const TPortSources& sources)
{
    for (const std::string& path : paths)
        if (!path.empty())
            FFolders.push_back(std::filesystem::path(path).parent_path().string());
    FFolders.push_back(sources.DevRoot);
    FFolders.push_back(sources.DevRoot + "/serial/by-id");
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return;  // polling only
    FHandle = fd;
    Arm();
}

TDeviceWatch::~TDeviceWatch()
{
    if (FHandle >= 0)
        close(static_cast<int>(FHandle));
}

void TDeviceWatch::Arm()
{
    // Adding a folder that is watched already changes nothing.
    for (const std::string& folder : FFolders) {
        const std::string existing = ExistingFolder(folder);
        if (!existing.empty())
            inotify_add_watch(static_cast<int>(FHandle), existing.c_str(), WatchMask);
    }
}

bool TDeviceWatch::TakeChange()
{
    if (FHandle < 0)
        return true;
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(static_cast<int>(FHandle), buffer, sizeof buffer);
        if (n > 0) {
            changed = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    // A folder that came (or went) may change which folders can be watched.
    if (changed)
        Arm();
    return changed;
}

bool TDeviceWatch::Wait(int64_t ns)
{
    if (FHandle < 0)
        return false;
    pollfd p{static_cast<int>(FHandle), POLLIN, 0};
    const int64_t ms = std::clamp<int64_t>((ns + 999999) / 1000000, 0, 60000);
    poll(&p, 1, static_cast<int>(ms));
    return TakeChange();
}

bool DevicePresent(const std::string& path, const TPortSources& /*sources*/)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}
