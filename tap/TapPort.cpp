#include "tap/TapEnd.h"

#include "devices/DeviceIdentity.h"
#include "devices/PortParams.h"
#include "serial/Comm32Pas.h"
#include "serial/CommDriver.h"
#include "serial/CommFailureText.h"
#include "serial/NetDevice.h"

namespace {

// The port object, with the line changed while it is open (the proxy
// follows the host program's bit rate and stop bits).
class TTapComm : public TCommObject {
public:
    using TCommObject::TCommObject;

    bool ChangeLine(uint32_t bitRate, uint8_t stopBits)
    {
        if (!IsOpen()) return false;
        TDCB dcb = FDCB;
        dcb.BaudRate = bitRate;
        dcb.StopBits = stopBits == 1 ? stopOneAndHalf : stopBits == 2 ? stopTwo : stopOne;
        if (!FDriver->SetState(FHandle, dcb)) return false;
        FDCB = dcb;
        FParams.BitRate = bitRate;
        FParams.StopBits = stopBits;
        return true;
    }
};

class TTapPortEnd final : public TTapEnd {
public:
    TTapPortEnd(std::unique_ptr<TTapComm> comm, const TPortSources& sources)
        : FComm(std::move(comm)),
          FWaitable(FComm->ReceiveWaitable()),
          FSources(sources)
    {
        // Taken while it is there: what recognises it when it returns.
        const std::string path = FComm->DevicePath();
        if (!IsNetDevice(path)) FIdentity = IdentifyDevice(path, FSources);
    }

    int32_t Read(uint8_t* buffer, int32_t count, std::vector<TCommArrival>& arrivals) override
    {
        if (FComm->IsOpen()) {
            const int32_t n = FComm->ReadDataTimed(buffer, count, arrivals);
            if (n > 0 || FComm->IsOpen()) return n;
        }
        return FComm->ReadLeftOver(buffer, count, arrivals);
    }
    int32_t Write(const uint8_t* data, int32_t count) override
    {
        return FComm->IsOpen() ? FComm->QueueData(data, count) : 0;
    }
    bool Alive() const override { return FComm->IsOpen() || FComm->LeftOverBytes() > 0; }
    std::string Port() const override { return FComm->DevicePath(); }
    TPortSettings Line() const override { return LineSettingsOf(FComm->Params()); }
    bool SetLine(const TPortSettings& line, std::string& why) override
    {
        if (FComm->ChangeLine(line.BitRate, line.StopBits)) return true;
        why = FComm->IsOpen() ? "the device refused it" : "the port is closed";
        return false;
    }
    void Close() override { FComm->Close(); }
    // The driver's receive waitable (the same over a reopen: it belongs to
    // the driver's queue, not to the device).
    intptr_t WaitHandle() const override { return FWaitable; }
    bool Reopen() override
    {
        if (FComm->LeftOverBytes() != 0) return false;
        if (!FIdentity.Path.empty()) {
            // The same device, wherever it is now (another node, the same
            // serial number); not there yet: looked for again later.
            const std::string path = FindDevice(FIdentity, FSources);
            if (path.empty()) return false;
            FComm->SetDevicePath(path);
        }
        return FComm->Open() == 0 && FComm->IsOpen();
    }
    TCommTiming ArrivalTiming() const override { return FComm->ArrivalTiming(); }

private:
    std::unique_ptr<TTapComm> FComm;
    intptr_t FWaitable = -1;
    TPortSources FSources;
    TDeviceIdentity FIdentity;  // Path empty: a network port, reopened where it was
};

}  // namespace

std::unique_ptr<TTapEnd> OpenTapPort(int32_t portNumber, const TPortSettings& line, std::vector<std::string>& failure,
                                     const std::string& devicePath, std::unique_ptr<TCommDriver> driver,
                                     const TPortSources& sources)
{
    TCommParams params = CommParamsOf(line);
    params.PortNbr = portNumber;
    auto comm = driver ? std::make_unique<TTapComm>(params, std::move(driver)) : std::make_unique<TTapComm>(params);
    if (!devicePath.empty()) comm->SetDevicePath(devicePath);
    const uint8_t result = comm->Open();
    if (result == 0 && comm->IsOpen()) return std::make_unique<TTapPortEnd>(std::move(comm), sources);
    failure.clear();
    const char* text = result < 5 ? CommOpenErrorText[result] : "Unknown error";
    failure.push_back(std::string("Could not open port: ") + text);
    const std::string reason = CommFailureText(comm->LastFailure());
    if (!reason.empty()) failure.push_back(reason);
    failure.push_back("Could not open the comm port!");
    return nullptr;
}
