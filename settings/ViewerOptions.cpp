#include "settings/ViewerOptions.h"

#include "settings/LoggerTypes.h"

#include <algorithm>

namespace {

const char* const ViewerSection = "Viewer";

std::string RecentKey(int i)
{
    return "Recent" + std::to_string(i + 1);
}

}  // namespace

void LoadViewerOptions(TViewerOptions& options)
{
    options = TViewerOptions();
    if (SettingsIni == nullptr) return;
    options.Left = SettingsIni->ReadInteger(ViewerSection, "Left", 0);
    options.Top = SettingsIni->ReadInteger(ViewerSection, "Top", 0);
    options.Width = std::max(0, SettingsIni->ReadInteger(ViewerSection, "Width", 0));
    options.Height = std::max(0, SettingsIni->ReadInteger(ViewerSection, "Height", 0));
    for (int i = 0; i < MaxRecentFiles; ++i) {
        const std::string name = SettingsIni->ReadString(ViewerSection, RecentKey(i), "");
        if (!name.empty() && std::find(options.Recent.begin(), options.Recent.end(), name) == options.Recent.end())
            options.Recent.push_back(name);
    }
}

void SaveViewerPlace(const TViewerOptions& options)
{
    if (SettingsIni == nullptr) return;
    SettingsIni->WriteInteger(ViewerSection, "Left", options.Left);
    SettingsIni->WriteInteger(ViewerSection, "Top", options.Top);
    SettingsIni->WriteInteger(ViewerSection, "Width", options.Width);
    SettingsIni->WriteInteger(ViewerSection, "Height", options.Height);
}

void AddRecentFile(const std::string& fileName)
{
    if (SettingsIni == nullptr || fileName.empty()) return;
    TViewerOptions options;
    LoadViewerOptions(options);
    std::vector<std::string> recent{fileName};
    for (const std::string& name : options.Recent)
        if (name != fileName && static_cast<int>(recent.size()) < MaxRecentFiles) recent.push_back(name);
    // A name the file cannot hold on one line is not kept.
    for (int i = 0; i < MaxRecentFiles; ++i) {
        const std::string& name = i < static_cast<int>(recent.size()) ? recent[static_cast<size_t>(i)] : std::string();
        if (name.find_first_of("\r\n") != std::string::npos) continue;
        if (name.empty()) {
            if (SettingsIni->ValueExists(ViewerSection, RecentKey(i)))
                SettingsIni->DeleteKey(ViewerSection, RecentKey(i));
        } else if (SettingsIni->ReadString(ViewerSection, RecentKey(i), "") != name) {
            SettingsIni->WriteString(ViewerSection, RecentKey(i), name);
        }
    }
}
