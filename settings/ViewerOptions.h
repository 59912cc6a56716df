#pragma once
// The viewer window's own settings: section [Viewer] of the settings file,
// beyond the written records. Every key is optional and read with the same
// rules as the others (a missing or malformed value gives its default).
//
//   Left, Top, Width, Height   where the viewer was last closed (all four, or none)
//   Recent1 .. Recent8         the files last opened in it, the latest first

#include <cstdint>
#include <string>
#include <vector>

struct TViewerOptions {
    // The place and size it was closed at; unknown (Width or Height 0) at first.
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<std::string> Recent;

    bool HasPlace() const { return Width > 0 && Height > 0; }
    bool operator==(const TViewerOptions&) const = default;
};

// How many recent files are kept.
constexpr int MaxRecentFiles = 8;

// Never raises.
void LoadViewerOptions(TViewerOptions& options);
// Raises EIniFileException ("Unable to write to " + the file's path).
void SaveViewerPlace(const TViewerOptions& options);
// Puts `fileName` first in the recent files (once; the oldest beyond
// MaxRecentFiles go) and saves the list. Raises EIniFileException.
void AddRecentFile(const std::string& fileName);
