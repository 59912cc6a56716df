#include "capture/Resume.h"

#include "reporting/LogTexts.h"
#include "rtl/SysUtils.h"
#include "serial/NetDevice.h"

#include <algorithm>

TResume::TResume(TEngineSink& sink)
    : FSink(sink)
{}

void TResume::Reset()
{
    FIdentity.reset();
    FPortPath.clear();
    Stop();
}

void TResume::Stop()
{
    FState = TState::Present;
    FWatch.reset();
}

std::string TResume::PortPathOf(const TCommObject& comm) const
{
    const std::string path = comm.DevicePath();
    return path.empty() ? DefaultPortDevicePath(comm.Params().PortNbr, FSources) : path;
}

void TResume::Identify(const TCommObject& comm)
{
    if (FIdentity) return;
    FPortPath = PortPathOf(comm);
    FIdentity = IdentifyDevice(FPortPath, FSources);
}

TPassResult TResume::Halt()
{
    Stop();
    FSink.RecordLog(RecordingHaltedText());
    return TPassResult::Halted;
}

TPassResult TResume::Gone(TCommObject* comm, const TRecordOptions& options)
{
    if (!options.Resume || !comm) return Halt();
    // A network port is only ever connected by opening it: waiting would mean
    // connecting over and over, each try holding the window up to the connect
    // timeout when the host does not answer. It halts as without Resume.
    if (IsNetDevice(PortPathOf(*comm))) {
        FSink.RecordLog(NetPortNoResumeText(PrintableText(PortPathOf(*comm))));
        return Halt();
    }
    if (!FIdentity) {
        // Gone before a pass could take its identity (or Resume came on
        // later): known by its path.
        FPortPath = PortPathOf(*comm);
        FIdentity = TDeviceIdentity();
        FIdentity->Path = FPortPath;
    }
    FState = TState::Waiting;
    FGoneNs = FClock();
    FWatch = std::make_unique<TDeviceWatch>(std::vector<std::string>{FIdentity->Path, FIdentity->StablePath}, FSources);
    FSink.RecordLog(DeviceGoneText(PrintableText(FIdentity->Path)));
    return TPassResult::Waiting;
}

TPassResult TResume::Look(TCommObject* comm, const TRecordOptions& options)
{
    // Resume switched off while waiting, or the port object went.
    if (!comm || !options.Resume) return Halt();
    const int64_t now = FClock();
    if (options.ResumeTimeout > 0 && now - FGoneNs >= int64_t{options.ResumeTimeout} * 1'000'000'000) {
        FSink.RecordLog(ResumeRanOutText(options.ResumeTimeout));
        return Halt();
    }
    // Looked for at every pass; the watch only makes the next pass come sooner.
    if (FWatch) FWatch->TakeChange();
    const std::string path = FindDevice(*FIdentity, FSources);
    if (path.empty()) return TPassResult::Waiting;
    comm->SetDevicePath(path == FPortPath ? std::string() : path);
    // Not ready yet (udev still setting it up, another program probing it):
    // tried again at the next pass.
    if (comm->Open() != 0) return TPassResult::Waiting;
    Stop();
    FSink.RecordLog(DeviceBackText(static_cast<double>(FClock() - FGoneNs) / 1e9));
    return TPassResult::Going;
}

int64_t TResume::WaitedNs() const
{
    return std::max<int64_t>(FClock() - FGoneNs, 0);
}
