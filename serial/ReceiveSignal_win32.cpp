#include "serial/ReceiveSignal.h"

#include <windows.h>

TReceiveSignal::TReceiveSignal()
{
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event != nullptr) FHandle = reinterpret_cast<intptr_t>(event);
}

TReceiveSignal::~TReceiveSignal()
{
    if (FHandle != -1) CloseHandle(reinterpret_cast<HANDLE>(FHandle));
}

void TReceiveSignal::Raise()
{
    if (FRaised || FHandle == -1) return;
    SetEvent(reinterpret_cast<HANDLE>(FHandle));
    FRaised = true;
}

void TReceiveSignal::Lower()
{
    if (!FRaised || FHandle == -1) return;
    ResetEvent(reinterpret_cast<HANDLE>(FHandle));
    FRaised = false;
}
