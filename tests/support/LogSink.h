#pragma once
// A sink that keeps every line the engine logs.

#include "reporting/EngineSink.h"

#include <string>
#include <vector>

class TLogSink : public TEngineSink {
public:
    void RecordLog(const std::string& message) override { Record.push_back(message); }
    void PlaybackLog(const std::string& message) override { Playback.push_back(message); }

    std::vector<std::string> Record;
    std::vector<std::string> Playback;
};
