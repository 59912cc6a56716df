#include "devices/PortParams.h"

#include "serial/NetDevice.h"

TCommParams CommParamsOf(const TPortSettings& settings)
{
    TCommParams params;
    params.PortNbr = settings.PortNbr;
    params.BitRate = settings.BitRate;
    params.Parity = settings.Parity;
    params.StopBits = settings.StopBits;
    params.FlowCntl = settings.FlowCntl;
    params.DataBits = settings.DataLength;
    params.InQueueSize = 23040;
    params.OutQueueSize = 2048;
    return params;
}

TPortSettings LineSettingsOf(const TCommParams& params)
{
    TPortSettings settings;
    settings.PortNbr = static_cast<uint16_t>(params.PortNbr);
    settings.BitRate = params.BitRate;
    settings.Parity = params.Parity;
    settings.StopBits = params.StopBits;
    settings.FlowCntl = params.FlowCntl;
    settings.DataLength = static_cast<uint16_t>(params.DataBits & 0xFF);
    return settings;
}

TPortSettings RecordedLineSettings(const TCommObject& comm)
{
    TPortSettings settings = LineSettingsOf(comm.Params());
    // What the line really has: an RFC 2217 server's answer may differ
    // from the rate asked (within the tolerance the open allows).
    settings.BitRate = comm.LineBitRate();
    TNetAddress address;
    std::string notNet;
    if (ParseNetAddress(comm.DevicePath(), address, notNet) && address.Protocol == TNetProtocol::Tcp)
        settings.BitRate = 0;
    return settings;
}
