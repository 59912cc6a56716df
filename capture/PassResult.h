#pragma once
// What a recorder pass found (capture/Recorder.h).

enum class TPassResult {
    Going,  // nothing queued, or all of it saved
    Halted,  // no open port: "Recording halted - comm port not open!" logged (after
    // saving what the device sent before it went)
    FileOpenFailed,  // "Error opening file: NAME" logged; the block is kept for the next pass
    WriteFailed,  // a write failed (a full disk): the rest of the block is kept, LastError says why
    Waiting,  // the device vanished and the recording waits for it to return (Resume):
    // "Device gone - waiting for it to return: NAME" logged once; recording stays on
};
