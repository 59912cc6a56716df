// wirescribe-cli stopped while bytes keep arriving: the stop's last passes
// (a few milliseconds apart, so that nothing that reached the port before
// the stop is lost) log no more preview lines than passes at the usual pace
// would.

#include "tests/cli/CliTest_posix.h"

#include <atomic>
#include <thread>

namespace {

size_t DataLines(const std::string& out)
{
    return WithPrefix(Messages(out), "Data received - ").size();
}

TEST_F(CliProgram, SigtermWhileBytesFlowLogsOneLinePerPassOfTheUsualPace)
{
    const std::string file = Folder.File("flow.bin");
    TCliRun run(Args({"record", file}));
    ASSERT_TRUE(run.WaitOut("Starting to record"));
    // The far end sends 16 bytes a millisecond until the program has ended,
    // so the stop never finds the line quiet and takes its longest (a second).
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> sent{0};
    std::thread sender([&] {
        const std::string chunk(16, 'f');
        while (!stop) {
            const ssize_t n = write(Master, chunk.data(), chunk.size());
            if (n > 0) sent += static_cast<uint64_t>(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const bool flowing = run.WaitUntil([&] { return DataLines(run.Out()) >= 2; });
    const size_t before = DataLines(run.Out());
    run.Signal(SIGTERM);
    const int status = run.WaitExit();
    stop = true;
    sender.join();
    ASSERT_TRUE(flowing) << run.Out();
    EXPECT_EQ(status, 0) << run.Err();
    const std::vector<std::string> messages = Messages(run.Out());
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().rfind("Recording stopped, ", 0), 0u) << messages.back();
    // At most a second of passes every 200 ms, the one running when the
    // signal came, and the lines already written but not yet read here.
    // Every 5 ms pass of the stop with a line of its own gives about 150.
    EXPECT_LE(DataLines(run.Out()) - before, 9u) << run.Out();
}

}  // namespace
