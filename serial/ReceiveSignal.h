#pragma once
// What a program's thread may wait on for received bytes: a pipe's read end
// on POSIX (readable while raised), a manual-reset event on Windows
// (signalled while raised). TReceiveQueue raises it when bytes are queued
// and lowers it when the queue is empty again, so a loop that serves
// several ports wakes as soon as any of them has something.
//
// Raise and Lower are called under the queue's lock; Raised() tells which
// was last, so each is one system call only when the state changes.

#include <cstdint>

class TReceiveSignal {
public:
    TReceiveSignal();
    ~TReceiveSignal();
    TReceiveSignal(const TReceiveSignal&) = delete;
    TReceiveSignal& operator=(const TReceiveSignal&) = delete;

    // The file descriptor (POSIX) or HANDLE (Windows) to wait on; -1 when
    // the system gave none (the waiter then looks by the clock).
    intptr_t Handle() const { return FHandle; }
    void Raise();
    void Lower();
    bool Raised() const { return FRaised; }

private:
    intptr_t FHandle = -1;
    intptr_t FWriteEnd = -1;  // POSIX: the pipe's write end
    bool FRaised = false;
};
