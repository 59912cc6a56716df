#pragma once
// Who hears the engine: the window's two logs, the command-line program's
// standard output. The engine hands over each log line as it happens,
// without a time stamp; the listener adds its own.

#include <string>

class TEngineSink {
public:
    virtual ~TEngineSink() = default;
    // One line of the record log.
    virtual void RecordLog(const std::string& message) = 0;
    // One line of the playback log.
    virtual void PlaybackLog(const std::string& message) = 0;
};
