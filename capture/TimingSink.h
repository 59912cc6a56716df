#pragma once
// The record file's timing file as a sink of the pass: NAME.timing beside
// the part being recorded into, written each time the record file closes.

#include "capture/RecordSink.h"
#include "recordings/TimingFile.h"
#include "reporting/EngineSink.h"

#include <memory>
#include <string>

class TTimingSink final : public TRecordSink {
public:
    explicit TTimingSink(TEngineSink& sink);

    // A recording into `fileName` begins; `settings` go into its segment lines.
    void Begin(const std::string& fileName, const TPortSettings& settings);
    // The recording ended: nothing more is noted.
    void End();
    // Appends what was noted to the timing file; logs once when timing is
    // not kept.
    void Flush();

    void Saved(const TRecordBlock& block, int32_t from, int32_t count, int64_t fileOffset) override;
    void Closed() override { Flush(); }
    void DeviceGone() override;
    void Resolution(const std::string& text) override;
    void PartBegun(const std::string& fileName) override;

private:
    TEngineSink& FSink;
    TPortSettings FSettings;
    std::string FResolution;
    std::unique_ptr<TTimingWriter> FWriter;
};
