#pragma once
// The texts of the recorder's and the playback's log lines, exactly as the
// logs show them (the listener puts its time stamp in front).

#include <cstdint>
#include <string>

// `text`, then a blank and two upper-case hex digits for each of the first
// eight bytes at most: "Data received -  41 0D 0A" for "Data received - ".
std::string DataPreview(const std::string& text, const uint8_t* data, int32_t count);

// The record log.
std::string StartingToRecordText(const std::string& fileName);  // "Starting to record to file NAME"
std::string RecordingStoppedText(uint64_t bytesSaved);  // "Recording stopped, N bytes captured"
std::string RecordingHaltedText();  // "Recording halted - comm port not open!"
std::string ErrorOpeningFileText(const std::string& fileName);  // "Error opening file: NAME"
// "Data received - " and the preview of the block, then "..." always.
std::string DataReceivedText(const uint8_t* data, int32_t count);
// "Input data lost - the port dropped bytes, noticed after N bytes saved"
std::string InputLostText(uint64_t bytesSaved);
// "Break received - the far end held the line at zero, kept as a NUL byte,
// noticed after N bytes saved"
std::string BreakReceivedText(uint64_t bytesSaved);
// "Recording continues in file NAME" (a new part of a long recording)
std::string NewPartText(const std::string& fileName);
// "Device gone - waiting for it to return: NAME" (resuming recordings)
std::string DeviceGoneText(const std::string& deviceName);
// "Device back after N s - recording resumed" (N whole seconds, rounded)
std::string DeviceBackText(double seconds);
// "Device not back after N s - the wait ran out" (Resume's limit passed;
// "Recording halted - comm port not open!" follows)
std::string ResumeRanOutText(uint32_t seconds);
// "Network port gone - network ports do not resume: NAME" (Resume is on, but
// a network port is connected only by opening it; the halt line follows)
std::string NetPortNoResumeText(const std::string& portName);
// "Arrival times to 16 ms: ADVICE" (the device could tell finer, but was not
// allowed to; the advice says why and how to allow it).
std::string ArrivalTimesText(uint32_t resolutionMicros, const std::string& advice);
// A resolution as the timing file's segment line gives it: "1ms", "250us";
// empty for 0 (not known).
std::string ResolutionText(uint32_t micros);

// The playback log.
std::string PlaybackStartedText(const std::string& fileName);  // "Playback started for file NAME"
std::string CouldNotOpenText(const std::string& fileName);  // "Could not open the file NAME"
std::string PlaybackDoneText(uint64_t bytesSent);  // "Playback done! N bytes sent"
std::string PlaybackCancelledText();  // "Playback cancelled"
// "Playback halted - comm port not open, N bytes sent": the port closed
// under a running playback (the device vanished).
std::string PlaybackHaltedText(uint64_t bytesSent);
// "Playback halted - the port failed a write, N bytes sent": an error of a
// device that is still there.
std::string PlaybackWriteFailedText(uint64_t bytesSent);
// A new round of a looping playback: "Round 2 of 5", or "Round 7" when it
// loops until cancelled (`rounds` 0).
std::string PlaybackRoundText(uint64_t round, uint32_t rounds);
// The replay's controls in effect, logged after the start line of a
// playback as recorded: "As recorded: speed 2, gaps capped at 0.5 s,
// 3 rounds, from 5 s"; "As recorded: speed 1, no gap cap, 1 round, from the
// start" by default; "rounds until cancelled" for `loop` 0.
std::string ReplaySettingsText(double speed, double maxGapSecs, uint32_t loop, double startAtSecs);
// "Start at 100 s is past the end of the recording (16 s)": a start point
// after the last chunk leaves nothing to play.
std::string StartPastEndText(double startAtSecs, double recordingSecs);
// "16", "2.5", "0.0601": a number of seconds (or a factor) as a person writes
// it, to six decimals at most.
std::string ShortNumberText(double value);
// "Data sent - " and the preview of the bytes the port took, then "..."
// only when they are more than eight.
std::string DataSentText(const uint8_t* data, int32_t count);

// The record strip while a recording waits for its vanished device:
// "waiting for the device, 12 s of 30"; "waiting for the device, 12 s"
// without a limit (`limitSeconds` 0).
std::string WaitingForDeviceText(uint64_t seconds, uint32_t limitSeconds);
