// A sink added to the recorder (TRecorder::AddSink) follows the record file:
// it hears every byte once it is in the file, at the offset it has there,
// the part it went into, and each close of the file.

#include "capture/Recorder.h"
#include "tests/rtl/TempFolder.h"
#include "tests/support/FakeCommTest.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Rebuilds each file of the recording from what it was told.
class TCopyingSink final : public TRecordSink {
public:
    explicit TCopyingSink(std::string first)
        : FCurrent(std::move(first))
    {}

    void Saved(const TRecordBlock& block, int32_t from, int32_t count, int64_t fileOffset) override
    {
        std::string& copy = Files[FCurrent];
        EXPECT_EQ(static_cast<int64_t>(copy.size()), fileOffset) << "bytes heard out of place in " << FCurrent;
        copy.append(reinterpret_cast<const char*>(block.Data) + from, static_cast<size_t>(count));
    }
    void Closed() override { ++Closes; }
    void PartBegun(const std::string& fileName) override
    {
        FCurrent = fileName;
        Parts.push_back(fileName);
    }

    std::map<std::string, std::string> Files;
    std::vector<std::string> Parts;
    int Closes = 0;

private:
    std::string FCurrent;
};

class RecordSinkTest : public TFakeCommTest {
protected:
    void SetUp() override { OpenFake(4, 921600); }

    TTempFolder Folder;
    TRecorder Recorder{Sink};
};

TEST_F(RecordSinkTest, AnAddedSinkHearsEveryByteAtItsPlaceInEachPart)
{
    const std::string chosen = Folder.File("capture.bin");
    TCopyingSink sink(chosen);
    Recorder.AddSink(sink);
    TRecordOptions options;
    options.SplitBytes = 1000;
    Recorder.Start(chosen, TPortSettings{4, 921600, 0, 0, 0, 8}, options);
    std::string stream(2500, '\0');
    for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<char>(i * 13 + i / 7);
    Fake->QueueInput(stream.substr(0, 1700));
    ASSERT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    Fake->QueueInput(stream.substr(1700));
    ASSERT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    Recorder.Stop();

    ASSERT_EQ(sink.Parts.size(), 2u);
    EXPECT_EQ(sink.Files.size(), 3u);
    std::string joined;
    for (const std::string& name : {chosen, sink.Parts[0], sink.Parts[1]}) {
        EXPECT_EQ(sink.Files[name], ReadText(name)) << name;
        joined += sink.Files[name];
    }
    EXPECT_TRUE(joined == stream);
    // Closed at each part's end and at each pass's end.
    EXPECT_EQ(sink.Closes, 4);
}

TEST_F(RecordSinkTest, AnAddedSinkHearsNothingOfABlockTheFileCouldNotTake)
{
    // The record file's folder does not exist: the block is kept, unheard.
    const std::string chosen = Folder.File("missing/capture.bin");
    TCopyingSink sink(chosen);
    Recorder.AddSink(sink);
    Recorder.Start(chosen, TPortSettings{4, 921600, 0, 0, 0, 8});
    Fake->QueueInput("abc");
    EXPECT_EQ(Recorder.Pass(Comm.get()), TPassResult::FileOpenFailed);
    EXPECT_TRUE(sink.Files.empty());
    EXPECT_EQ(sink.Closes, 0);
    EXPECT_EQ(Recorder.UnsavedBytes(), 3u);
}

}  // namespace
