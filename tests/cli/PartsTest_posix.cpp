// wirescribe-cli --split-bytes end to end at 921600 bit/s on a
// pseudo-terminal: the far end sends a stream as fast as the line takes it,
// the program records it in parts of a few hundred kilobytes, and the parts
// joined in order are the stream, byte for byte.

#include "tests/cli/CliTest_posix.h"

#include "recordings/TimingFile.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>

namespace {

TEST(CliParts, PartsJoinedInOrderAreTheStreamTheFarEndSent)
{
    TPty line;
    const std::string slave = line.SlavePath();
    TFarEnd far(line.MasterFd());
    TTempFolder folder;
    WriteText(folder.File("rig.ini"), "");
    const std::string file = folder.File("capture.bin");
    constexpr size_t Total = 2'000'000;
    constexpr size_t Split = 300'000;
    std::string stream(Total, '\0');
    for (size_t i = 0; i < Total; ++i) stream[i] = static_cast<char>(i * 7 + i / 251);

    TCliRun run({"record", file, "--device", slave, "--bit-rate", "921600", "--split-bytes", std::to_string(Split),
                 "--settings", folder.File("rig.ini")});
    ASSERT_TRUE(run.WaitOut("Starting to record"));
    std::thread sender([&] { far.Send(stream, 30); });
    const auto parts = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("capture", 0) == 0 && name.find(".timing") == std::string::npos) names.push_back(name);
        }
        // The chosen file first, then the parts by their numbers.
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return (a == "capture.bin") != (b == "capture.bin") ? a == "capture.bin" : a < b;
        });
        return names;
    };
    const auto saved = [&] {
        size_t size = 0;
        for (const std::string& name : parts()) size += std::filesystem::file_size(folder.File(name));
        return size;
    };
    const bool complete = run.WaitUntil([&] { return saved() == Total; }, 60);
    sender.join();
    ASSERT_TRUE(complete) << saved() << "\n" << run.Out();
    run.Signal(SIGINT);
    EXPECT_EQ(run.WaitExit(), 0) << run.Err();

    const std::vector<std::string> names = parts();
    ASSERT_EQ(names.size(), (Total + Split - 1) / Split);
    std::string joined;
    const std::regex part("capture-\\d{4}-\\d{8}T\\d{6}Z\\.bin");
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string bytes = ReadText(folder.File(names[i]));
        if (i > 0) {
            EXPECT_TRUE(std::regex_match(names[i], part)) << names[i];
            EXPECT_EQ(names[i].substr(8, 4), (i + 1 < 10 ? "000" : "00") + std::to_string(i + 1));
        }
        if (i + 1 < names.size()) { EXPECT_EQ(bytes.size(), Split) << names[i]; }
        const TTimingCheck timing = ReadTimingFile(folder.File(names[i]), static_cast<int64_t>(bytes.size()));
        EXPECT_TRUE(timing.Ok) << timing.Reason;
        joined += bytes;
    }
    EXPECT_EQ(joined.size(), Total);
    EXPECT_TRUE(joined == stream);
    const std::vector<std::string> messages = run.Messages();
    EXPECT_THAT(messages, Contains(StartsWith("Recording continues in file ")).Times(names.size() - 1));
    EXPECT_EQ(messages.back(), "Recording stopped, " + std::to_string(Total) + " bytes captured");
}

}  // namespace
