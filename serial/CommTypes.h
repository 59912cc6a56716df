#pragma once
// Plain data shared by the serial object and its drivers: the device control
// block, the driver status, the handle type and the bit values they carry.
// The values are those of the Windows communications interface, so the Win32
// driver passes them through unchanged. The names differ from <windows.h> on
// purpose: the Win32 driver includes both.

#include <cstdint>
#include <string>

// A device handle as the driver hands it out (a file descriptor, a HANDLE).
using TCommHandle = std::intptr_t;
constexpr TCommHandle CommInvalidHandle = -1;

// Outcome of the status query, a read or a write.
enum class TCommResult {
    Ok,
    Failed,  // the call failed; the device may still work
    DeviceGone,  // the device vanished (unplugged, far end hung up): nothing more will work
};

// Device control block: line settings and flow control.
struct TDCB {
    uint32_t DCBlength = 0;
    uint32_t BaudRate = 0;
    uint32_t Flags = 0;  // the dcb* bits below
    uint16_t wReserved = 0;
    uint16_t XonLim = 0;  // let the sender go on when the input queue holds this few bytes
    uint16_t XoffLim = 0;  // stop the sender when this little input space is left
    uint8_t ByteSize = 0;
    uint8_t Parity = 0;  // parity* below
    uint8_t StopBits = 0;  // stop* below
    char XonChar = 0;
    char XoffChar = 0;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;
    uint16_t wReserved1 = 0;

    bool operator==(const TDCB&) const = default;
};

// TDCB::Flags
constexpr uint32_t dcbBinary = 0x0001;
constexpr uint32_t dcbParity = 0x0002;  // check parity on input
constexpr uint32_t dcbOutxCtsFlow = 0x0004;
constexpr uint32_t dcbOutxDsrFlow = 0x0008;
constexpr uint32_t dcbDtrControlMask = 0x0030;
constexpr uint32_t dcbDtrControlEnable = 0x0010;
constexpr uint32_t dcbDtrControlHandshake = 0x0020;
constexpr uint32_t dcbDsrSensitivity = 0x0040;
constexpr uint32_t dcbTXContinueOnXoff = 0x0080;
constexpr uint32_t dcbOutX = 0x0100;
constexpr uint32_t dcbInX = 0x0200;
constexpr uint32_t dcbErrorChar = 0x0400;
constexpr uint32_t dcbNull = 0x0800;
constexpr uint32_t dcbRtsControlMask = 0x3000;
constexpr uint32_t dcbRtsControlEnable = 0x1000;
constexpr uint32_t dcbRtsControlHandshake = 0x2000;
constexpr uint32_t dcbRtsControlToggle = 0x3000;
constexpr uint32_t dcbAbortOnError = 0x4000;

// TDCB::Parity
constexpr uint8_t parityNone = 0;
constexpr uint8_t parityOdd = 1;
constexpr uint8_t parityEven = 2;
constexpr uint8_t parityMark = 3;
constexpr uint8_t paritySpace = 4;

// TDCB::StopBits
constexpr uint8_t stopOne = 0;
constexpr uint8_t stopOneAndHalf = 1;
constexpr uint8_t stopTwo = 2;

// Driver status: hold flags and queue fill.
struct TComStat {
    uint8_t Flags = 0;  // the cs* bits below
    uint32_t cbInQue = 0;  // received, not yet read
    uint32_t cbOutQue = 0;  // written, not yet transmitted

    bool operator==(const TComStat&) const = default;
};

// TComStat::Flags
constexpr uint8_t csCtsHold = 0x01;
constexpr uint8_t csDsrHold = 0x02;
constexpr uint8_t csRlsdHold = 0x04;
constexpr uint8_t csXoffHold = 0x08;
constexpr uint8_t csXoffSent = 0x10;
constexpr uint8_t csEof = 0x20;
constexpr uint8_t csTxim = 0x40;
constexpr uint8_t csAll = 0x7F;

// Purge requests.
constexpr uint32_t purgeTxAbort = 0x0001;
constexpr uint32_t purgeRxAbort = 0x0002;
constexpr uint32_t purgeTxClear = 0x0004;
constexpr uint32_t purgeRxClear = 0x0008;

// Line-error mask reported by the status query.
constexpr uint32_t ceRxOver = 0x0001;  // input queue overflowed
constexpr uint32_t ceOverrun = 0x0002;  // hardware overrun
constexpr uint32_t ceRxParity = 0x0004;
constexpr uint32_t ceFrame = 0x0008;
constexpr uint32_t ceBreak = 0x0010;
constexpr uint32_t ceTxFull = 0x0100;

// Modem status mask.
constexpr uint32_t msCtsOn = 0x0010;
constexpr uint32_t msDsrOn = 0x0020;
constexpr uint32_t msRingOn = 0x0040;
constexpr uint32_t msRlsdOn = 0x0080;

// Why a device could not be opened or configured, in the system's own terms:
// the result codes of Open say which step failed, this says why. Kept by the
// driver for the latest Open and passed on by the port object.
enum class TCommFailure {
    None,
    NotFound,  // no such device node (SystemError ENOENT / ERROR_FILE_NOT_FOUND)
    AccessDenied,  // no permission to open it
    InUse,  // held by another program
    NotSerial,  // the path is not a serial device
    SettingRefused,  // the device refused a line setting; Detail names it where known
    Gone,  // the device vanished while it was being set up
    Other,
    // Network ports (rfc2217://, tcp://); Path is the URL, Detail the
    // system's words where it has any.
    BadAddress,  // the URL is malformed; Detail says how
    ConnectionRefused,  // nothing listens on that port
    HostUnreachable,  // no route to the host, or the network is down
    ConnectTimedOut,  // the host did not answer in time
    HostNotFound,  // the host name could not be resolved
};

struct TCommFailureInfo {
    TCommFailure Kind = TCommFailure::None;
    int SystemError = 0;  // errno, or the Win32 error code
    std::string Path;  // the device path that was tried
    std::string Detail;  // e.g. the refused setting, as a short phrase

    bool operator==(const TCommFailureInfo&) const = default;
};

// Bytes taken from the input queue together with when they arrived: the
// bytes from Offset up to the next entry's Offset (or the end of what was
// read) arrived at ArrivalNs, a monotonic clock's reading in nanoseconds
// (std::chrono::steady_clock). Where a platform cannot tell, the time of the
// read stands in.
struct TCommArrival {
    uint32_t Offset = 0;
    int64_t ArrivalNs = 0;

    bool operator==(const TCommArrival&) const = default;
};

// How finely a driver tells when bytes arrived, for the device it has open.
struct TCommTiming {
    uint32_t ResolutionMicros = 0;  // 0: not known
    // When the device could tell finer but was not allowed to: what stands
    // in the way and how to allow it, as a phrase ("the latency timer of
    // ttyUSB0 could not be set to 1 ms (Permission denied); ...").
    std::string Advice;

    bool operator==(const TCommTiming&) const = default;
};
