#pragma once
// One end of a tap: a port (serial/ TCommObject through its driver) or, for
// the proxy, the pseudo-terminal the host program opens. The tap reads what
// each end received and writes to it what the other end received.

#include "serial/CommDriver.h"
#include "serial/CommTypes.h"
#include "serial/PortInfo.h"
#include "settings/LoggerTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TTapEnd {
public:
    virtual ~TTapEnd() = default;
    // At most `count` bytes received, never waiting; `arrivals` as
    // TCommObject::ReadDataTimed gives them. After the end went away, what
    // it had received before. 0 when nothing is there.
    virtual int32_t Read(uint8_t* buffer, int32_t count, std::vector<TCommArrival>& arrivals) = 0;
    // Offers bytes; returns how many were taken (0 while the line is held).
    virtual int32_t Write(const uint8_t* data, int32_t count) = 0;
    // Open, or still holding bytes received before it went.
    virtual bool Alive() const = 0;
    // What the recording names as the port ("/dev/ttyUSB0", "tcp://...").
    virtual std::string Port() const = 0;
    virtual TPortSettings Line() const = 0;
    // A change of the line the far side made (the host program on the
    // pty): true once per change, with the new line.
    virtual bool TakeLineChange(TPortSettings& /*line*/) { return false; }
    // Sets the line's bit rate and stop bits; false with `why` when refused.
    virtual bool SetLine(const TPortSettings& /*line*/, std::string& why)
    {
        why = "the line of this port is not set by the tap";
        return false;
    }
    virtual void Close() = 0;
    // After it went away: opens it again, with its line, where the device
    // is now (a USB adapter found by its identity, devices/DeviceIdentity.h,
    // wherever it returned; anything else where it was); true when it is
    // open again.
    virtual bool Reopen() { return false; }
    // How finely its arrival times are known, as the driver tells it while
    // open (low latency is asked for when it opens: serial/posix_lowlatency.h).
    virtual TCommTiming ArrivalTiming() const { return {}; }
    // A handle that becomes ready when the end has received something, for
    // the tap's loop to wait on: a file descriptor that turns readable (the
    // pty; a port's receive waitable, TCommObject::ReceiveWaitable), on
    // Windows an event that is signalled; -1 when there is none and the end
    // is looked at every pass instead.
    virtual intptr_t WaitHandle() const { return -1; }
};

// A port of the tap: `setting` is a device path, a network port
// (rfc2217://, tcp://) or a port number's device, opened with `line`.
// Null with `failure` (the lines the record command shows) when it would
// not open. `portNumber` is the number the port opens under (one of its
// own per port). `devicePath`, when given, is opened instead of what the
// number names (the window's ports named by path or URL). `driver`: the
// port object's driver (none: the system's); `sources`: where the device
// is looked for again after it went.
std::unique_ptr<TTapEnd> OpenTapPort(int32_t portNumber, const TPortSettings& line, std::vector<std::string>& failure,
                                     const std::string& devicePath = {}, std::unique_ptr<TCommDriver> driver = nullptr,
                                     const TPortSources& sources = {});

// Whether this system can make the proxy's pseudo-terminal.
bool TapPtyAvailable();
// The proxy's pseudo-terminal with a link to it at `link`, its line set to
// `line` (8N1 at its bit rate and stop bits). Null with `error` when it
// cannot be made. `ptyPath` is the pseudo-terminal's own name.
std::unique_ptr<TTapEnd> OpenTapPty(const std::string& link, const TPortSettings& line, std::string& ptyPath,
                                    std::string& error);
