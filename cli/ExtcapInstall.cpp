#include "cli/ExtcapInstall.h"

#include "cli/Run.h"
#include "rtl/ExeFolder.h"
#include "rtl/FileStream.h"
#include "rtl/SysUtils.h"

#include <filesystem>
#include <fstream>
#include <system_error>

int RunExtcapInstall(const std::string& folder, const std::string& settings, std::FILE* out, std::FILE* err)
{
    namespace fs = std::filesystem;
    const std::string where = folder.empty() ? PersonalExtcapFolder() : folder;
    if (where.empty()) {
        std::fputs("Cannot install the extcap: the home folder is not known; give --extcap-dir DIR\n", err);
        return ExitFileError;
    }
    std::string settingsPath;
    if (!settings.empty()) {
        if (!FileExists(settings)) {
            std::fprintf(err, "Settings file not found: %s\n", PrintableText(settings, 4096).c_str());
            return ExitFileError;
        }
        std::error_code error;
        settingsPath = fs::absolute(fs::path(settings), error).string();
    }
    const std::string program = ExeFolder() + ExtcapProgramName();
    const fs::path wrapper = fs::path(where) / ExtcapWrapperName();
    std::error_code error;
    fs::create_directories(fs::path(where), error);
    if (!error) {
        std::ofstream file(wrapper, std::ios::binary | std::ios::trunc);
        file << ExtcapWrapperText(program, settingsPath);
        file.close();
        if (!file) error = std::make_error_code(std::errc::io_error);
    }
    if (!error)
        fs::permissions(wrapper,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                            | fs::perms::others_exec,
                        fs::perm_options::replace, error);
    if (error) {
        std::fprintf(err, "Cannot install the extcap in %s: %s\n", PrintableText(where, 4096).c_str(),
                     error.message().c_str());
        return ExitFileError;
    }
    std::fprintf(out, "Installed %s: it runs %s%s%s as Wireshark's extcap.\n",
                 PrintableText(wrapper.string(), 4096).c_str(), PrintableText(program, 4096).c_str(),
                 settingsPath.empty() ? "" : " --settings ", PrintableText(settingsPath, 4096).c_str());
    if (folder.empty())
        std::fputs("Wireshark 4.2 and later look there; `tshark -G folders` names the folders it reads (\"Extcap "
                   "path\").\n",
                   out);
    return ExitDone;
}
