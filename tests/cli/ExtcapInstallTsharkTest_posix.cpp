// `wirescribe-cli --extcap-install`: the wrapper it writes into the personal
// extcap folder of HOME runs this program, and tshark pointed at that folder
// lists the ports of the settings given (Debian's Wireshark 4.0 reads no
// personal extcap folder of its own, so WIRESHARK_EXTCAP_DIR names it; as
// root tshark ignores that variable, so the test then runs it as nobody).
// A folder it cannot write is said and exits 4.

#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

struct TInstallRun {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

std::string InstallQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

TInstallRun InstallShell(const TTempFolder& folder, const std::string& command)
{
    TInstallRun run;
    const std::string errPath = folder.File("install-stderr.txt");
    std::FILE* pipe = popen((command + " 2>" + InstallQuote(errPath)).c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.Out.append(buffer, n);
    const int status = pclose(pipe);
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Err = ReadText(errPath);
    return run;
}

TEST(ExtcapInstallTshark, TheInstalledWrapperIsWhatTsharkLists)
{
    TTempFolder folder;
    chmod(folder.Path().c_str(), 0755);
    // A port for the settings to map: a pseudo-terminal's far end.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    chmod(slave.c_str(), 0666);
    const std::string settings = folder.File("lab.ini");
    WriteText(settings, "[Devices]\nCOM9=" + slave + "\n");
    chmod(settings.c_str(), 0644);
    const std::string home = folder.File("home");
    mkdir(home.c_str(), 0755);

    const TInstallRun install = InstallShell(folder, "env HOME=" + InstallQuote(home) + " " + InstallQuote(CLI_PATH)
                                                         + " --extcap-install --settings " + InstallQuote(settings));
    ASSERT_EQ(install.Exit, 0) << install.Err;
    const std::string extcapDir = home + "/.local/lib/wireshark/extcap";
    const std::string wrapper = extcapDir + "/wirescribe-extcap";
    EXPECT_EQ(install.Out.rfind("Installed " + wrapper + ": it runs ", 0), 0u) << install.Out;
    EXPECT_NE(install.Out.find(" --settings " + settings + " as Wireshark's extcap."), std::string::npos)
        << install.Out;
    struct stat info {};
    ASSERT_EQ(stat(wrapper.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    // The wrapper answers as the program does.
    const TInstallRun listed = InstallShell(folder, InstallQuote(wrapper) + " --extcap-interfaces");
    EXPECT_EQ(listed.Exit, 0) << listed.Err;
    EXPECT_NE(listed.Out.find("interface {value=wirescribe:" + slave + "}"), std::string::npos) << listed.Out;
    // Again: the wrapper is replaced, not doubled.
    EXPECT_EQ(InstallShell(folder, "env HOME=" + InstallQuote(home) + " " + InstallQuote(CLI_PATH)
                                       + " --extcap-install --settings " + InstallQuote(settings))
                  .Exit,
              0);

    if (std::system("tshark --version >/dev/null 2>&1") == 0) {
        std::string tshark =
            "env HOME=" + InstallQuote(home) + " WIRESHARK_EXTCAP_DIR=" + InstallQuote(extcapDir) + " tshark";
        if (geteuid() == 0) tshark = "setpriv --reuid=nobody --regid=nogroup --clear-groups " + tshark;
        const TInstallRun list = InstallShell(folder, tshark + " -D");
        EXPECT_EQ(list.Exit, 0) << list.Err;
        EXPECT_NE(list.Out.find("wirescribe:" + slave + " (Wirescribe: " + slave), std::string::npos) << list.Out;
        EXPECT_NE(list.Out.find("(port 9)"), std::string::npos) << list.Out;
    }
    close(master);
}

TEST(ExtcapInstallTshark, AFolderItCannotWriteIsSaid)
{
    TTempFolder folder;
    const std::string file = folder.File("plain");
    WriteText(file, "not a folder");
    const TInstallRun install = InstallShell(folder, InstallQuote(CLI_PATH) + " --extcap-install --extcap-dir "
                                                         + InstallQuote(file + "/extcap"));
    EXPECT_EQ(install.Exit, 4);
    EXPECT_EQ(install.Out, "");
    EXPECT_EQ(install.Err.rfind("Cannot install the extcap in " + file + "/extcap: ", 0), 0u) << install.Err;

    const TInstallRun missing =
        InstallShell(folder, InstallQuote(CLI_PATH) + " --extcap-install --extcap-dir " + InstallQuote(folder.File("x"))
                                 + " --settings " + InstallQuote(folder.File("none.ini")));
    EXPECT_EQ(missing.Exit, 4);
    EXPECT_EQ(missing.Err, "Settings file not found: " + folder.File("none.ini") + "\n");
    struct stat none {};
    EXPECT_NE(stat((folder.File("x") + "/wirescribe-extcap").c_str(), &none), 0);
}

}  // namespace
