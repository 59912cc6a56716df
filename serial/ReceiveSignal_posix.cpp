#include "serial/ReceiveSignal.h"

#include <fcntl.h>
#include <unistd.h>

TReceiveSignal::TReceiveSignal()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    FHandle = ends[0];
    FWriteEnd = ends[1];
}

TReceiveSignal::~TReceiveSignal()
{
    if (FHandle >= 0) close(static_cast<int>(FHandle));
    if (FWriteEnd >= 0) close(static_cast<int>(FWriteEnd));
}

void TReceiveSignal::Raise()
{
    if (FRaised || FWriteEnd < 0) return;
    const char one = 1;
    // A full pipe is raised already: nothing is lost when the write fails.
    [[maybe_unused]] const ssize_t n = write(static_cast<int>(FWriteEnd), &one, 1);
    FRaised = true;
}

void TReceiveSignal::Lower()
{
    if (!FRaised || FHandle < 0) return;
    char drain[64];
    while (read(static_cast<int>(FHandle), drain, sizeof drain) > 0) {}
    FRaised = false;
}
