// The one way a file replaces another: written completely beside it, flushed to the disk, renamed over it,
// the folder flushed; a failure at any step leaves the old file and no temporary one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileWrites.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
namespace files = platform::files;

namespace {

std::string Content(const std::string& path)
{
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

TEST(FileWrites, AReplacingWriteFlushesTheFileBeforeItRenamesAndTheFolderAfter)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "take.txt").string();
    ASSERT_TRUE(files::WriteWholeFile(path, "old"));
    std::vector<std::string> calls;
    files::LogCalls(&calls);
    ASSERT_TRUE(files::WriteWholeFile(path, "new bytes"));
    // A writer of its own (a stdio stream of the seam) goes the same way.
    ASSERT_TRUE(files::ReplaceFile(path, [](const std::string& temporary) {
        std::FILE* out = files::OpenStream(temporary, "wb");
        const bool written = out && std::fputs("by stream", out) >= 0;
        return out && std::fclose(out) == 0 && written;
    }));
    files::LogCalls(nullptr);
    const std::string fresh = path + ".new";
    const std::vector<std::string> once = {"open " + fresh,
                                           "write " + fresh,
                                           "close " + fresh,
                                           "fsync " + fresh,
                                           "rename " + fresh + " " + path,
                                           "fsyncdir " + dir.path().string()};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(calls, twice);
    EXPECT_EQ(Content(path), "by stream");
}

TEST(FileWrites, AFailureAtAnyStepKeepsTheOldFile)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "take.txt").string();
    ASSERT_TRUE(files::WriteWholeFile(path, "old"));
    for (long long call = 1; call <= 5; ++call) {
        SCOPED_TRACE(call);
        files::ResetCalls();
        files::SetFault(files::Fault::Fail, call);
        EXPECT_FALSE(files::WriteWholeFile(path, "new bytes"));
        files::SetFault(files::Fault::None, 0);
        EXPECT_EQ(Content(path), "old");
        EXPECT_FALSE(fs::exists(path + ".new"));
    }
}

} // namespace
