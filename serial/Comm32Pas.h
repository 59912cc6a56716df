#pragma once
// One serial port: opened, configured, read, written, purged and closed
// through a platform driver. Nothing here raises or shows anything: Open
// returns a result code, the transfers return byte counts.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/CommTypes.h"
#include "serial/InputQueue.h"

struct TCommParams {
    int32_t PortNbr = 0;
    uint32_t BitRate = 0;
    uint32_t InQueueSize = 0;
    uint32_t OutQueueSize = 0;
    uint8_t Parity = 0;  // 1 odd, 2 even, else none
    uint8_t StopBits = 0;  // 1 one and a half, 2 two, else one
    uint8_t FlowCntl = 0;  // 1 hardware handshake, 2 XON/XOFF both ways, else none
    int32_t DataBits = 0;  // only the low 8 bits are used
};

// Texts of Open's result codes 0..4.
extern const char* const CommOpenErrorText[5];

// Maps a port number to a device path, or returns empty text for the
// platform's own naming. The program entry installs one that reads the
// settings file; the serial layer itself never reads it.
using TCommDeviceResolver = std::function<std::string(int32_t portNbr)>;
void SetCommDeviceResolver(TCommDeviceResolver resolver);

class TCommDriver;  // serial/CommDriver.h

// The port object. Created closed from a copy of the request; Open opens and
// configures the device in one call. When the driver reports the device
// gone (unplugged, far end hung up) during ReadData or WriteData, the object
// closes itself, so IsOpen tells the truth and later transfers return 0.
// What had been received before the device went belongs to the recording,
// whichever transfer noticed: the driver hands it over as it closes the
// device (TCommDriver::CloseGone, after stopping whatever read in the
// background), and the object hands it out through ReadLeftOver.
class TCommObject {
public:
    // Uses the platform driver. Touches no device.
    explicit TCommObject(const TCommParams& params);
    // Uses the given driver (tests pass the fake one); null means the
    // platform driver.
    TCommObject(const TCommParams& params, std::unique_ptr<TCommDriver> driver);
    virtual ~TCommObject();
    TCommObject(const TCommObject&) = delete;
    TCommObject& operator=(const TCommObject&) = delete;

    // 0 open and configured; 1 settings refused; 2 queue sizes refused;
    // 3 device could not be opened; 4 settings could not be read. On 1, 2
    // and 4 the device is closed again. On an object that is already open it
    // changes nothing and returns 0.
    virtual uint8_t Open();
    virtual void Close();
    // Copies at most `count` already-queued bytes; never waits. 0 when none
    // are queued or the port is not open.
    virtual int32_t ReadData(void* buffer, int32_t count);
    // ReadData, and when the bytes arrived: `arrivals` is replaced by one
    // entry per chunk the driver took from the device within the bytes
    // copied (none when nothing was copied). Where the platform cannot
    // tell, the time of the read stands in.
    int32_t ReadDataTimed(void* buffer, int32_t count, std::vector<TCommArrival>& arrivals);
    // Offers `count` bytes; returns how many the driver took (may be fewer,
    // 0 while the line is held or the port is not open).
    virtual int32_t WriteData(const void* buffer, int32_t count);
    // WriteData without waiting for the bytes to leave the driver's transmit
    // queue (WriteData waits, so that a pause after it is on the wire): for
    // bytes that no pause follows. The queue's room still bounds it.
    int32_t QueueData(const void* buffer, int32_t count);
    // Whether the latest WriteData or QueueData failed with an error that is
    // not the device going away (that closes the object instead): the port
    // took what the call returned and cannot be trusted with more. A held
    // line (0 taken) is no failure.
    bool WriteFailed() const { return FWriteFailed; }
    virtual bool PurgeOutput();
    virtual bool PurgeInput();

    // After the object closed itself because the device vanished: the bytes
    // received before it went that no read took, in arrival order, at most
    // `count` a call, with their arrival times as ReadDataTimed gives them.
    // 0 when none are left. Close and Open drop what is left.
    int32_t ReadLeftOver(void* buffer, int32_t count, std::vector<TCommArrival>& arrivals);
    size_t LeftOverBytes() const { return FLeftOver.Size(); }

    void UpdateModemStatus();
    bool IsOpen() const;

    // The device Open opens: `path` instead of what the port number names
    // (a device that came back under another name); empty text gives the
    // port number's device again. Takes effect at the next Open.
    void SetDevicePath(const std::string& path) { FDevicePath = path; }
    // The path set above, else the one the installed resolver maps the port
    // number to; empty when the platform's own naming applies.
    std::string DevicePath() const;

    // Why the latest Open failed, in the system's terms (the result code
    // says at which step); Kind None after a successful Open.
    const TCommFailureInfo& LastFailure() const { return FLastFailure; }
    // How finely the driver tells when bytes arrive on the open device
    // (USB adapters batch them; see serial/posix_lowlatency.h).
    TCommTiming ArrivalTiming() const;
    // What to wait on until bytes are received (TCommDriver::ReceiveWaitable):
    // a file descriptor (POSIX) or an event HANDLE (Windows); -1 when the
    // port is closed or its driver has nothing to wait on.
    intptr_t ReceiveWaitable() const;

    // How many times input was lost since the last call (the device or the
    // driver's queue overflowed: ceRxOver or ceOverrun in a status query),
    // and starts counting again. Every ReadData and WriteData looks, so a
    // loss is counted whichever of them noticed it; each status query that
    // reports one counts once.
    uint32_t TakeInputLosses();
    // How many status queries since the last call reported a break from the
    // far end (ceBreak: the line held at zero longer than a character; the
    // byte it leaves in the data, a NUL, is kept), and starts again.
    uint32_t TakeBreaks();

    // Read access for tests and diagnostics.
    uint8_t LastError() const { return FLastError; }
    uint32_t LineErrors() const { return FLineErrors; }
    uint32_t BytesWritten() const { return FBytesWritten; }
    uint32_t BytesRead() const { return FBytesRead; }
    uint32_t ModemStatus() const { return FModemStatus; }
    const TComStat& ComStat() const { return FComStat; }
    TCommHandle Handle() const { return FHandle; }
    const TCommParams& Params() const { return FParams; }
    const TDCB& Dcb() const { return FDCB; }
    // The bit rate the line has as its driver reports it now (an RFC 2217
    // server's answer, a device's read-back), Params().BitRate when it
    // cannot tell or the port is closed.
    uint32_t LineBitRate() const;

protected:
    bool FActive = false;  // open and configured
    uint8_t FLastError = 0;  // result of the latest Open
    uint32_t FLineErrors = 0;  // every line-error mask reported, ORed
    uint32_t FBytesWritten = 0;  // wraps modulo 2^32
    uint32_t FBytesRead = 0;  // wraps modulo 2^32
    uint32_t FModemStatus = 0;  // latest modem status read
    TComStat FComStat;  // latest driver status
    TCommHandle FHandle = CommInvalidHandle;  // kept after Close; FActive tells
    TCommParams FParams;
    TDCB FDCB;  // as Open read, changed and wrote it
    std::unique_ptr<TCommDriver> FDriver;
    TCommFailureInfo FLastFailure;  // why the latest Open failed
    uint32_t FInputLosses = 0;  // loss reports not yet taken
    uint32_t FBreaks = 0;  // break reports not yet taken

private:
    // Open's failure at one step: closes the handle when `close`, keeps the
    // driver's reason and returns `code`.
    uint8_t OpenFailed(uint8_t code, bool close);
    int32_t Read(void* buffer, int32_t count, std::vector<TCommArrival>* arrivals);
    int32_t Write(const void* buffer, int32_t count, bool waitSent);

    bool FWriteFailed = false;  // the latest write failed (see WriteFailed)

    // The status query that starts every transfer; closes the object when
    // the device is gone. True when the transfer may go on.
    bool QueryStatus();
    // The device is gone: the driver closes it and hands what it still
    // holds over into FLeftOver (no purge: that would drop it).
    void CloseGone();

    TInputQueue FLeftOver;  // received before the device went, not yet read
    std::string FDevicePath;  // opened instead of the port number's device
};
