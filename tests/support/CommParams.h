#pragma once
// The request that opens a port as the window opens it, for the tests of
// the serial objects and the engine.

#include "serial/Comm32Pas.h"

#include <cstdint>

// Port `port` at `rate` 8N1 without flow control, a 23040-byte input queue
// and a 2048-byte output queue.
inline TCommParams WindowCommParams(int32_t port, uint32_t rate)
{
    TCommParams params;
    params.PortNbr = port;
    params.BitRate = rate;
    params.InQueueSize = 23040;
    params.OutQueueSize = 2048;
    params.Parity = 0;
    params.StopBits = 0;
    params.FlowCntl = 0;
    params.DataBits = 8;
    return params;
}
