#include <gtest/gtest.h>

#include <string>

#include "core/WholeFile.h"
#include "support/TempDir.h"

using testsupport::TempDir;

TEST(WholeFile, WrittenBytesReadBackAndReplaceTheOldFile)
{
    TempDir dir;
    const std::string path = dir.file("data.bin");
    const std::string bytes("a\0b\r\n\xFF", 6);
    ASSERT_TRUE(wholefile::Write(path.c_str(), "old"));
    ASSERT_TRUE(wholefile::Write(path.c_str(), bytes));
    std::string read = "kept?";
    ASSERT_TRUE(wholefile::Read(path.c_str(), &read));
    EXPECT_EQ(read, bytes);
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
}

// A folder opens like a file but cannot be read: the read fails instead of throwing out of the reader.
TEST(WholeFile, FoldersAndMissingFilesAreNotRead)
{
    TempDir dir;
    std::string read;
    EXPECT_FALSE(wholefile::Read(dir.path().c_str(), &read));
    EXPECT_FALSE(wholefile::Read(dir.file("missing").c_str(), &read));
    EXPECT_FALSE(wholefile::Read(nullptr, &read));
    EXPECT_FALSE(wholefile::Write(dir.file("missing/data.bin").c_str(), "x"));
    EXPECT_FALSE(wholefile::Write("", "x"));
}
