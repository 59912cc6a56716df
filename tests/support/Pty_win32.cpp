// The Windows form of the test line: a COM port made beforehand by
// scripts/wine-ctest (a socat pseudo-terminal pair linked into the wine
// prefix) and its far end, opened as a file through wine's Z: drive. What a
// Linux pty gives by itself, the script's keeper does on request (files in
// WIRESCRIBE_TEST_PTY_CONTROL): a far end that hangs up when the TPty goes,
// with a fresh pair for the next one, and whether the port end is held.
#include "tests/support/Pty.h"

#include "tests/support/WaitUntil.h"

#include "tests/support/Windows_win32.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct TLine {
    int PortNbr;
    std::string FarEnd;
};

// WIRESCRIBE_TEST_PTY_PORTS: "20=Z:\...\com20-peer;21=Z:\...\com21-peer".
std::vector<TLine> GivenLines()
{
    std::vector<TLine> lines;
    const char* value = std::getenv("WIRESCRIBE_TEST_PTY_PORTS");
    std::string rest = value ? value : "";
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        const std::string item = rest.substr(0, end);
        rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
        const size_t eq = item.find('=');
        if (eq == std::string::npos) continue;
        lines.push_back({std::atoi(item.substr(0, eq).c_str()), item.substr(eq + 1)});
    }
    return lines;
}

std::string ControlFolder()
{
    const char* value = std::getenv("WIRESCRIBE_TEST_PTY_CONTROL");
    return value ? value : "";
}

// Leaves the request file `name` for the keeper and waits until the keeper
// has taken it away. False when no keeper answers.
bool Request(const std::string& name)
{
    if (ControlFolder().empty()) return false;
    const std::string path = ControlFolder() + "\\" + name;
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    const bool taken = testkit::WaitUntil([&] { return GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES; },
                                          std::chrono::seconds(10), std::chrono::milliseconds(2));
    if (!taken) DeleteFileA(path.c_str());
    return taken;
}

// The keeper's answer to a request, "" when there is none.
std::string Answer(const std::string& name)
{
    const std::string path = ControlFolder() + "\\" + name + ".answer";
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    char text[16] = {};
    DWORD n = 0;
    ReadFile(file, text, sizeof text - 1, &n, nullptr);
    CloseHandle(file);
    DeleteFileA(path.c_str());
    return std::string(text, n);
}

std::mutex TakenMutex;
std::set<int> Taken;

HANDLE Handle(intptr_t farEnd)
{
    return reinterpret_cast<HANDLE>(farEnd);
}

std::string PortPath(int portNbr)
{
    return "\\\\.\\COM" + std::to_string(portNbr);
}

// The port end's line settings, read through a second handle: wine lets one
// be had while the program holds the port (Windows would refuse it).
bool PortState(int portNbr, DCB& dcb)
{
    const HANDLE port = CreateFileA(PortPath(portNbr).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) return false;
    dcb = DCB{};
    dcb.DCBlength = sizeof dcb;
    const bool ok = GetCommState(port, &dcb);
    CloseHandle(port);
    return ok;
}

}  // namespace

TPty::TPty()
{
    TLine line{0, std::string()};
    {
        std::lock_guard<std::mutex> lock(TakenMutex);
        for (const TLine& given : GivenLines()) {
            if (given.PortNbr > 0 && Taken.count(given.PortNbr) == 0) {
                line = given;
                break;
            }
        }
        if (line.PortNbr == 0)
            throw std::runtime_error("no free test COM port: run the tests through scripts/wine-ctest, "
                                     "which makes them and lists them in WIRESCRIBE_TEST_PTY_PORTS");
        Taken.insert(line.PortNbr);
    }
    FPortNbr = line.PortNbr;
    FSlavePath = PortPath(FPortNbr);

    const HANDLE farEnd = CreateFileA(line.FarEnd.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (farEnd == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        std::lock_guard<std::mutex> lock(TakenMutex);
        Taken.erase(FPortNbr);
        throw std::runtime_error("cannot open the far end " + line.FarEnd + " of COM" + std::to_string(FPortNbr)
                                 + " (error " + std::to_string(error) + ")");
    }
    FFarEnd = reinterpret_cast<intptr_t>(farEnd);
    // Reads return at once with what is there; a write waits a little for
    // room, and Write goes on until everything is taken.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = 10;
    SetCommTimeouts(farEnd, &timeouts);

    ReadAvailable();
}

TPty::~TPty()
{
    if (FFarEnd != -1) CloseHandle(Handle(FFarEnd));
    // The far end hangs up, as a Linux pty's closed master does; the next
    // TPty on this port gets a fresh pair.
    Request("hangup-com" + std::to_string(FPortNbr));
    std::lock_guard<std::mutex> lock(TakenMutex);
    Taken.erase(FPortNbr);
}

std::string TPty::ReadAvailable()
{
    std::string result;
    char buffer[4096];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(Handle(FFarEnd), buffer, sizeof buffer, &n, nullptr) || n == 0) break;
        result.append(buffer, n);
    }
    return result;
}

void TPty::Write(const std::string& bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 65536));
        if (!WriteFile(Handle(FFarEnd), bytes.data() + done, chunk, &n, nullptr) && n == 0
            && GetLastError() != ERROR_TIMEOUT)
            throw std::runtime_error("far end write: error " + std::to_string(GetLastError()));
        done += n;
        if (done < bytes.size() && std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("far end write: the line took no more bytes for 10 s");
    }
}

size_t TPty::WriteSome(const std::string& bytes)
{
    // The far end's write timeout (10 ms) bounds the wait for room.
    DWORD n = 0;
    if (!WriteFile(Handle(FFarEnd), bytes.data(), static_cast<DWORD>(std::min<size_t>(bytes.size(), 65536)), &n,
                   nullptr)
        && n == 0 && GetLastError() != ERROR_TIMEOUT)
        throw std::runtime_error("far end write: error " + std::to_string(GetLastError()));
    return n;
}

bool TPty::SlaveInUse() const
{
    // Wine lets a second open succeed where Windows refuses it: ask the
    // keeper, which sees who holds the pseudo-terminal.
    const std::string name = "inuse-com" + std::to_string(FPortNbr);
    if (!Request(name))
        throw std::runtime_error("no answer from scripts/wine-ctest's line keeper about COM"
                                 + std::to_string(FPortNbr));
    return Answer(name) == "1\n";
}

uint32_t TPty::SlaveBitRate() const
{
    DCB dcb;
    return PortState(FPortNbr, dcb) ? dcb.BaudRate : 0;
}

bool TPty::SlaveXonXoff() const
{
    DCB dcb;
    return PortState(FPortNbr, dcb) && dcb.fOutX && dcb.fInX;
}
