#include "tests/cli/CliTest_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace {

std::vector<std::string> CliArgv(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace

TCliRun::TCliRun(const std::vector<std::string>& args, const TCliRunOptions& options)
    : TChildProcess({.Argv = CliArgv(args),
                     .StderrFd = options.StderrFd,
                     .IgnoreHangup = options.IgnoreHangup,
                     .InChild = options.InChild})
{}

TMarkedLine::TMarkedLine()
{
    chmod(SlavePath().c_str(), 0666);
    termios tio{};
    if (tcgetattr(MasterFd(), &tio) != 0 || cfsetospeed(&tio, B38400) != 0 || cfsetispeed(&tio, B38400) != 0
        || tcsetattr(MasterFd(), TCSANOW, &tio) != 0)
        throw std::runtime_error("pty speed");
}

bool TMarkedLine::LineSet() const
{
    termios tio{};
    return tcgetattr(MasterFd(), &tio) == 0 && cfgetospeed(&tio) != B38400;
}

void TCliTest::SetUp()
{
    Line = std::make_unique<TPty>();
    Master = Line->MasterFd();
    Slave = Line->SlavePath();
    Far = std::make_unique<TFarEnd>(Master);
    // Held open (never read) so that the master does not report a hang-up
    // between the program's runs.
    SlaveHold = open(Slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(SlaveHold, 0);
    WriteSettings("");
}

void TCliTest::TearDown()
{
    Far.reset();
    Line.reset();
    if (SlaveHold >= 0) close(SlaveHold);
}

void TCliTest::HangUp()
{
    Far.reset();
    Line.reset();
    Master = -1;
}

void TCliTest::WriteSettings(const std::string& more)
{
    Settings = "[PortSettings]\nPortNbr=7\nBitRate=115200\n" + more + "[Devices]\nCOM7=" + Slave + "\n";
    WriteText(SettingsPath(), Settings);
}

std::vector<std::string> TCliTest::Args(std::vector<std::string> args) const
{
    args.push_back("--settings");
    args.push_back(SettingsPath());
    return args;
}
