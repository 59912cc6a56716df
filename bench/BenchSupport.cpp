#include "bench/BenchSupport.h"

#include "serial/Comm32Pas.h"
#include "settings/LoggerTypes.h"
#include "widgets/Application.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

void PrintFigure(const std::string& name, const std::string& value, const std::string& baseline,
                 const std::string& ratio, const std::string& goal)
{
    std::printf("%s: %s | baseline %s | ratio %s | goal %s\n", name.c_str(), value.c_str(), baseline.c_str(),
                ratio.c_str(), goal.c_str());
    // Output to a pipe or file is block-buffered; the flush makes each figure appear as soon as it
    // is known.
    std::fflush(stdout);
}

std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

void RemoveRecording(const QString& file)
{
    QFile::remove(file);
    QFile::remove(file + QStringLiteral(".timing"));
}

QString BenchToolPath(const QString& name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

bool RunEventsUntil(const std::function<bool()>& done, double seconds)
{
    const QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    // `done` is tested before the deadline, so a condition that already holds gives true even with
    // `seconds` 0.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // WaitForMoreEvents blocks until something happens. The 5 ms timer guarantees an event, so
        // `done` and the deadline are looked at again even when all is quiet.
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(5);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void RunEventLoopFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

double ProcessCpuSeconds()
{
    timespec t{};
    // Counts all threads of this process but not its children, so the peer and the load processes
    // stay out of the figure.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

long StatusKib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The colon keeps a field from matching a longer name that begins the same way.
    const std::string prefix = std::string(field) + ":";
    // stol skips the blanks before the number and stops at the unit after it.
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

}  // namespace

long CurrentRssKib()
{
    return StatusKib("VmRSS");
}

long PeakRssKib()
{
    return StatusKib("VmHWM");
}

uint64_t WriteRandomFile(const QString& path, uint64_t size, uint64_t seed)
{
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    TFnv64 hash;
    // The xorshift steps below would keep a zero state at zero forever, so seed 0 becomes 1 and
    // gives the same file as seed 1.
    uint64_t state = seed ? seed : 1;
    std::vector<char> block(1 << 16);
    for (uint64_t done = 0; done < size;) {
        // The last block may be short: 70000 bytes are written as 65536, then 4464.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), size - done));
        for (size_t i = 0; i < n; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            block[i] = static_cast<char>(state >> 24);
        }
        out.write(block.data(), static_cast<std::streamsize>(n));
        hash.Add(block.data(), n);
        done += n;
    }
    return hash.Value();
}

uint64_t HashFile(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    TFnv64 hash;
    std::vector<char> block(1 << 16);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The read that meets the end of the file fails but may still have delivered bytes; gcount
        // tells how many, and they count too.
        hash.Add(block.data(), static_cast<size_t>(in.gcount()));
    }
    return hash.Value();
}

qint64 FileSize(const QString& path)
{
    return QFile(path).size();
}

TPeerProcess::TPeerProcess(const QStringList& args)
{
    // The peer's error output goes straight to ours, while its standard output stays readable for
    // WaitLine.
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start(BenchToolPath(QStringLiteral("bench_peer")), args);
    const QStringList slave = WaitLine(QStringLiteral("slave"), 10);
    // Expects "slave", the path and the nice value. A timeout or an early exit gives an empty
    // list, and the whole benchmark ends with status 2.
    if (slave.size() != 3) {
        std::fprintf(stderr, "bench: the peer did not start\n");
        std::exit(2);
    }
    FSlavePath = slave[1].toStdString();
    FNice = slave[2].toInt();
}

TPeerProcess::~TPeerProcess()
{
    Say(QStringLiteral("quit"));
    FProcess.closeWriteChannel();
    // The peer gets 5 s to leave by itself before it is killed; the second wait collects a killed
    // one.
    if (!FProcess.waitForFinished(5000)) FProcess.kill();
    FProcess.waitForFinished(1000);
}

void TPeerProcess::Say(const QString& line)
{
    FProcess.write((line + QLatin1Char('\n')).toLatin1());
    FProcess.waitForBytesWritten(1000);
}

QStringList TPeerProcess::WaitLine(const QString& word, double seconds)
{
    QStringList found;
    RunEventsUntil(
        [&] {
            // Lines starting with another word are read and dropped, so calls must ask for words
            // in the order the peer prints them.
            while (FProcess.canReadLine()) {
                const QStringList parts =
                    QString::fromLatin1(FProcess.readLine()).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
                if (!parts.isEmpty() && parts[0] == word) {
                    found = parts;
                    return true;
                }
            }
            // A peer that has ended sends no more, so the wait stops early with `found` empty. Its
            // buffered lines were read first.
            return FProcess.state() == QProcess::NotRunning;
        },
        seconds);
    return found;
}

TChild::TChild(const QString& program, const QStringList& args, const QString& stdinPath, const QString& stdoutPath)
{
    // Redirections take effect only when set before start.
    if (!stdinPath.isEmpty()) FProcess.setStandardInputFile(stdinPath);
    if (!stdoutPath.isEmpty()) FProcess.setStandardOutputFile(stdoutPath);
    FProcess.start(program, args);
    FProcess.waitForStarted(5000);
}

TChild::~TChild()
{
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.terminate();
        if (!FProcess.waitForFinished(3000)) FProcess.kill();
        FProcess.waitForFinished(1000);
    }
}

TCpuLoad::TCpuLoad(int processes, bool ownSessions)
{
    // setsid execs `yes` in place (a child is no process group leader), so
    // the child stays the process that is stopped at the end.
    for (int i = 0; i < processes; ++i)
        FChildren.push_back(ownSessions
                                ? std::make_unique<TChild>(QStringLiteral("setsid"), QStringList{QStringLiteral("yes")},
                                                           QString(), QStringLiteral("/dev/null"))
                                : std::make_unique<TChild>(QStringLiteral("yes"), QStringList(), QString(),
                                                           QStringLiteral("/dev/null")));
}

// Destroying the vector runs each TChild's destructor, which stops its process.
TCpuLoad::~TCpuLoad() = default;

uint32_t LineRateFor(double bytesPerSecond)
{
    // 200000 bytes/s gives 2000000; 50000 would give 500000 and is raised to 921600.
    return static_cast<uint32_t>(std::max(921600.0, std::ceil(bytesPerSecond * 10)));
}

QString BenchIni(uint32_t bitRate, const QString& playbackOptions)
{
    QString ini =
        QStringLiteral("[PortSettings]\nPortNbr=1\nBitRate=%1\nParity=0\nStopBits=0\nFlowCntl=0\nDataLength=8\n")
            .arg(bitRate);
    if (!playbackOptions.isEmpty()) ini += QStringLiteral("[PlaybackOptions]\n") + playbackOptions;
    return ini;
}

TBenchWindow::TBenchWindow(const QString& folder, const std::string& slavePath, const QString& ini)
{
    const QString iniPath = folder + QStringLiteral("/wirescribe.ini");
    QFile file(iniPath);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write((ini + QStringLiteral("[Devices]\nCOM1=%1\n").arg(QString::fromStdString(slavePath))).toLocal8Bit());
    // Closing flushes the text to disk before the settings store is given the path.
    file.close();
    CreateSettingsIni(iniPath.toStdString());
    // Every port the settings do not map goes nowhere: never a real device.
    SetCommDeviceResolver([](int32_t portNbr) {
        const std::string mapped = MappedDevicePath(portNbr);
        return mapped.empty() ? "/nonexistent/COM" + std::to_string(portNbr) : mapped;
    });
    Application().SetTitle(QStringLiteral("Wirescribe"));
    FForm = std::make_unique<TMainForm>();
    // MainForm only borrows the form; FForm owns it, so DestroyForms must not be called on this
    // window.
    MainForm = FForm.get();
    FForm->show();
    // Handles the events that showing the window queued, before a benchmark starts measuring.
    QCoreApplication::processEvents();
}

TBenchWindow::~TBenchWindow()
{
    // The form goes first, while MainForm and the settings store still exist for its shutdown.
    FForm.reset();
    MainForm = nullptr;
    FreeSettingsIni();
}

bool TBenchWindow::OpenPort()
{
    FForm->OpenPortBtn->click();
    return FForm->FComm && FForm->FComm->IsOpen();
}

void TBenchWindow::StartRecording(const QString& file)
{
    // Queued before the click, so that the answer is waiting when the file name is asked for.
    FUi.FileAnswers.push_back(file);
    FForm->StartRecBtn->click();
}

void TBenchWindow::StopRecording()
{
    // One button both starts and stops; without the test, a click while idle would start a new
    // recording.
    if (FForm->IsRecording()) FForm->StartRecBtn->click();
}

void TBenchWindow::Playback(const QString& file)
{
    FUi.FileAnswers.push_back(file);
    FForm->PlaybackBtn->click();
}
