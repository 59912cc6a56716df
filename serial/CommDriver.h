#pragma once
// The platform layer under TCommObject: one call per device operation the
// object needs, shaped like the Windows communications interface. Each
// platform has its own file (posix_driver.cpp, win32_driver.cpp), picked by
// the build; tests use the fake (serial/FakeCommDriver.h).
//
// A driver works on the handles it opened itself: a call with any other
// handle, or with one it has closed, fails without touching anything (a
// closed file descriptor number may already name another file).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/CommTypes.h"
#include "serial/InputQueue.h"

class TCommDriver {
public:
    virtual ~TCommDriver() = default;

    // Opens `name` ("COM" + port number, or a device path the port object
    // was told to open instead) exclusively. CommInvalidHandle when it
    // cannot be opened.
    virtual TCommHandle Open(const std::string& name) = 0;
    // Input and output queue sizes in bytes; false when refused.
    virtual bool SetupQueues(TCommHandle handle, uint32_t inQueue, uint32_t outQueue) = 0;
    virtual bool GetState(TCommHandle handle, TDCB& dcb) = 0;
    // False when any part of `dcb` was refused; the device then keeps its
    // earlier settings.
    virtual bool SetState(TCommHandle handle, const TDCB& dcb) = 0;
    // `flags`: purge* bits.
    virtual bool Purge(TCommHandle handle, uint32_t flags) = 0;
    // Line errors gathered since the last call (ce* bits; the device's error
    // state is cleared) and the current status.
    virtual TCommResult ClearError(TCommHandle handle, uint32_t& errors, TComStat& stat) = 0;
    // Reads at most `count` bytes that are already queued; never waits.
    // `done` is the number of bytes placed in `buffer`, also on failure.
    virtual TCommResult Read(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done) = 0;
    // Read, and when the bytes arrived: `arrivals` is replaced by one entry
    // per chunk the driver took from the device, within the `done` bytes
    // (see TCommArrival). A driver that cannot tell gives one entry, the
    // time of this call.
    virtual TCommResult ReadTimed(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done,
                                  std::vector<TCommArrival>& arrivals) = 0;
    // Offers `count` bytes and returns within about 100 ms; `done` is the
    // number taken, 0 while the line is held.
    virtual TCommResult Write(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done) = 0;
    // Write without waiting for bytes to leave the transmit queue, neither
    // earlier ones nor these: for bytes that no pause follows. The queue's
    // room still bounds what is taken.
    virtual TCommResult WriteQueued(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done) = 0;
    // ms* bits; false when nothing can be reported.
    virtual bool GetModemStatus(TCommHandle handle, uint32_t& status) = 0;
    virtual void Close(TCommHandle handle) = 0;
    // Closes a device that a call reported gone, handing over in `left`
    // (replaced) every byte received before it went that no read took, in
    // order, with its arrival times. Whatever takes bytes from the device in
    // the background is stopped first, so nothing it took is lost.
    virtual void CloseGone(TCommHandle handle, TInputQueue& left) = 0;
    // Why the latest Open failed, at whichever step (opening, queue sizes,
    // reading or writing the settings); Kind None when nothing failed.
    virtual TCommFailureInfo LastFailure() const = 0;
    // How finely arrival times are known for the device open now (nothing
    // known: a TCommTiming left as it is made).
    virtual TCommTiming ArrivalTiming() const = 0;
    // What the program's thread may wait on until something is received on
    // `handle` (or the device went): a file descriptor that is readable
    // then (POSIX), or an event that is signalled then (Windows, a HANDLE).
    // It stays so until a read has emptied the queue. -1 for a handle the
    // driver did not open, and from a driver that has nothing to wait on:
    // its device is then looked at by the clock.
    virtual intptr_t ReceiveWaitable(TCommHandle handle) = 0;
};

// A steady clock's reading in nanoseconds, as TCommArrival keeps it.
int64_t CommClockNs();

// ReadTimed for a driver that cannot tell when bytes arrived: `driver`'s
// Read, with one entry, the time of the call, when bytes were read.
TCommResult CommReadStampedNow(TCommDriver& driver, TCommHandle handle, void* buffer, uint32_t count, uint32_t& done,
                               std::vector<TCommArrival>& arrivals);

// The driver of the platform the program was built for.
std::unique_ptr<TCommDriver> NewPlatformCommDriver();

// Makes every TCommObject built without an explicit driver use the drivers
// `factory` makes (tests install the fake this way; see TFakeCommScope). An
// empty factory restores the default (serial/DeviceDriver.h: NewDeviceCommDriver).
using TCommDriverFactory = std::function<std::unique_ptr<TCommDriver>()>;
void SetCommDriverFactory(TCommDriverFactory factory);

// The port number in a device name "COM<n>"; 0 when the name is not of
// that form.
int32_t CommPortNumber(const std::string& name);

// The device path the installed resolver maps `portNbr` to, or empty text
// when there is no resolver or it leaves the port to the platform's naming.
std::string CommResolveDevice(int32_t portNbr);
