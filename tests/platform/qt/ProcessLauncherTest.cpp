// Programs started from argument vectors: every argument arrives as it stands (no shell reads it), the
// working folder and the bound streams hold, a missing program, a time-out and a stop request give false.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Launcher.h"
#include "platform/qt/ProcessLauncher.h"
#include "support/TempDir.h"

using testsupport::readFileBytes;

TEST(ProcessLauncher, PassesArgumentsFolderAndStreamsAsTheyStand)
{
    // The folder is the program's working directory and the home of out.txt, so the checks below
    // read only what this run left there.
    testsupport::TempDir dir;
    platform::ProcessLauncher launcher;
    platform::LaunchIo io;
    io.inputText = "path with blanks.16k\n";
    io.outputFile = dir.file("out.txt");
    platform::LaunchOutcome outcome;
    // Each entry but the last is text that some shell would act on if it read it: separators,
    // substitutions, quotes, a variable, a redirection. The empty one must survive as an argument
    // of its own and print as "[]".
    const std::vector<std::string> odd = {"a&b;c", "$(touch x)", "\"q\" 'r'", "`id`", "%PATH%", "> f", ""};
    // The word after the script becomes $0, so "$@" starts at the first odd argument; without that
    // word "a&b;c" would be lost as $0. printf repeats its format for each argument, then cat
    // copies the bound input text.
    std::vector<std::string> argv = {"/bin/sh", "-c", "pwd; printf '[%s]\\n' \"$@\"; cat", "sh"};
    argv.insert(argv.end(), odd.begin(), odd.end());
    ASSERT_TRUE(launcher.run(argv, dir.path().string(), 10000, io, &outcome));
    EXPECT_EQ(outcome.exitCode, 0);
    std::string expected = dir.path().string() + "\n";
    for (const std::string& arg : odd)
        expected += "[" + arg + "]\n";
    EXPECT_EQ(readFileBytes(dir.path() / "out.txt"), expected + "path with blanks.16k\n");
    // The file x would exist here if something had run $(touch x), as the program works in this
    // folder.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
}

TEST(ProcessLauncher, MissingProgramsTimeOutsAndStopsGiveFalse)
{
    testsupport::TempDir dir;
    platform::ProcessLauncher launcher;
    platform::LaunchOutcome outcome;
    EXPECT_FALSE(launcher.run({dir.file("none")}, dir.path().string(), 1000, {}, &outcome));
    EXPECT_FALSE(outcome.started);
    EXPECT_FALSE(launcher.start({dir.file("none")}, dir.path().string()));

    auto begin = std::chrono::steady_clock::now();
    // 300 ms against a sleep of 20 s: the bound of 10 s below shows that run gave up at its limit
    // and did not wait for the program's own end.
    EXPECT_FALSE(launcher.run({"/bin/sleep", "20"}, dir.path().string(), 300, {}, &outcome));
    EXPECT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));

    std::atomic<bool> stop{false};
    // The run below may last 60 s, so it is the flag set after about 200 ms that has to end it
    // within 10 s.
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
    });
    begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        launcher.run({"/bin/sleep", "20"}, dir.path().string(), 60000, {}, &outcome, [&stop] { return stop.load(); }));
    stopper.join();
    EXPECT_TRUE(outcome.stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));

    // A program that finishes gives true whatever its exit code; a caller who cares about the
    // program's own failure must look at exitCode.
    EXPECT_TRUE(launcher.run({"/bin/sh", "-c", "exit 5"}, dir.path().string(), 5000, {}, &outcome));
    EXPECT_EQ(outcome.exitCode, 5);

    // A program that ends without reading its input text ends only itself.
    platform::LaunchIo unread;
    unread.inputText = std::string(1 << 20, 'x');
    EXPECT_TRUE(launcher.run({"/bin/true"}, dir.path().string(), 5000, unread, &outcome));
    EXPECT_EQ(outcome.exitCode, 0);
    // A folder that does not exist starts nothing.
    EXPECT_FALSE(launcher.run({"/bin/true"}, dir.file("no-such-folder"), 5000, {}, &outcome));
    EXPECT_FALSE(outcome.started);
}

TEST(RecordingLauncher, RecordsCallsAndRunsTheScriptOfAProgram)
{
    platform::RecordingLauncher launcher;
    // The script's return value becomes the result of run: the first call carries "x\n" and gives
    // true, the second has no input text and gives false.
    launcher.expect("julius",
                    [](const platform::RecordingLauncher::Entry& entry) { return entry.io.inputText == "x\n"; });
    platform::LaunchIo io;
    io.inputText = "x\n";
    platform::LaunchOutcome outcome;
    EXPECT_TRUE(launcher.run({"julius", "-a"}, "/d", 100, io, &outcome));
    EXPECT_TRUE(outcome.finished);
    EXPECT_FALSE(launcher.run({"julius"}, "/d", 100, {}, &outcome));
    EXPECT_TRUE(launcher.start({"other"}, "/e"));
    // The call that gave false is recorded as well, and so is the start of a program without a
    // script.
    ASSERT_EQ(launcher.entries().size(), 3u);
    EXPECT_EQ(launcher.entries()[0].argv, (std::vector<std::string>{"julius", "-a"}));
    EXPECT_FALSE(launcher.entries()[2].waited);
    EXPECT_EQ(&platform::launcher(), &platform::defaultLauncher());
}
