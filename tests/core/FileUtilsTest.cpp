/*
 * Checks the file name and path helpers: name ordering, extensions, wildcards, absolute paths,
 * variable expansion, and directory listing and deletion. The pure string functions are driven by
 * tables of input and expected result, and the wildcard matcher is also compared with a simple
 * recursive matcher on random input. Tests that touch the disk build their files in a TempDir of
 * their own. Several cases use backslashes, because the helpers accept both separators even where
 * the system knows only the slash.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "core/FileUtils.h"
#include "support/TempDir.h"

using testsupport::readFileBytes;
using testsupport::TempDir;
using testsupport::writeFileBytes;
namespace fs = std::filesystem;

// Digit runs compare as numbers and letters without case: take10 follows Take2 because 10 > 2, and
// a01 equals a1 because leading zeros do not count. A result of 0 therefore does not mean that the
// strings are identical.
TEST(FileUtils, NaturalCompare)
{
    const struct {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"take1", "Take2", -1},
        {"Take2", "take10", -1},
        {"take10", "take1", 1},
        {"a01", "a1", 0},
        {"a1b", "a01b", 0},
        {"a12", "a13", -1},
        {"a100", "a99", 1},
        {"abc", "ABC", 0},
        {"ab", "abc", -1},
        {"", "", 0},
        {"a0", "a", 1},
        {"x2y10", "x2y9", 1},
        {"%68%efault", "%86%ib", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NaturalCompare(c.a, c.b), c.result) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, or a sort using this comparison would have no
        // consistent order.
        EXPECT_EQ(NaturalCompare(c.b, c.a), -c.result) << c.b << " vs " << c.a;
    }
    // CompareNames looks at case and knows no numbers: 'T' sorts before 't', so the digits are not
    // reached. NaturalCompare would order this pair the other way.
    EXPECT_EQ(CompareNames("Take2", "take1"), -1);
    EXPECT_EQ(CompareNames("a", "a"), 0);
}

TEST(FileUtils, FindAndReplaceExtension)
{
    // The offset is that of the last dot in the last path component, or the length of the path if
    // there is none. In "a.b/c" the dot belongs to the folder, so the result is 5, the end; in
    // "x.tar.gz" the second dot, at 5, counts.
    const struct {
        const char* path;
        size_t offset;
    } cases[] = {
        {"a.b/c", 5}, {"a.b\\c", 5}, {"x.tar.gz", 5}, {".", 0}, {"..", 1}, {"dir/file.txt", 8}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindExtension(c.path), c.offset) << c.path;
    std::string path = "dir.d/song.wav";
    EXPECT_EQ(ReplaceExtension(path, ".sms"), "dir.d/song.sms");
    // A null extension removes the old one together with its dot, while the dot in the folder name
    // stays.
    EXPECT_EQ(ReplaceExtension(path, nullptr), "dir.d/song");
    EXPECT_EQ(ReplaceExtension(path, ".aif"), "dir.d/song.aif");
}

// Plain letters match without case, but sets and escaped characters are exact: "*.wav" takes
// Song.WAV, "[a-r]*" does not, and "\a" refuses "A". A "]" directly after "[" is a member of the
// set, and a "[" that is never closed stands for itself. Braces hold alternatives separated by ","
// or "|"; they may nest and may be empty, so "x.{,txt}" matches "x.".
TEST(FileUtils, MatchWildcard)
{
    const struct {
        const char* text;
        const char* pattern;
        int result;
    } cases[] = {
        {"Song.WAV", "*.wav", 1},
        {"Song.WAV", "*.{aif,wav}", 1},
        {"Song.WAV", "[a-r]*", 0},
        {"song.WAV", "[a-r]*", 0},
        {"Song.WAV", "[A-Z]*", 1},
        {"Song.WAV", "[!a-z]ong.*", 1},
        {"Song.WAV", "[^S]*", 0},
        {"]x", "[]]x", 1},
        {"abc", "a?c", 1},
        {"ac", "a?c", 0},
        {"abc", "ab", 0},
        {"ab", "abc", 0},
        {"a*c", "a\\*c", 1},
        {"abc", "a\\*c", 0},
        {"A", "\\a", 0},
        {"take1.aif", "take{1,2|3}.{a{if,iff},wav}", 1},
        {"take3.aiff", "take{1,2|3}.{a{if,iff},wav}", 1},
        {"take4.aif", "take{1,2|3}.{a{if,iff},wav}", 0},
        {"x.", "x.{,txt}", 1},
        {"anything", "*", 1},
        {"", "*", 1},
        {"", "?", 0},
        {"a[b", "a[b", 1},
        {"abxyzcd", "ab*c*d", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchWildcard(c.text, c.pattern), c.result) << c.text << " ~ " << c.pattern;
}

namespace {

// Plain backtracking over "*", "?", "[ab]" and letters: slow, but obviously right for short inputs.
bool ReferenceMatch(std::string_view text, std::string_view pattern)
{
    if (pattern.empty())
        return text.empty();
    // A star either stands for nothing or takes one character and stays in the pattern. For "ab"
    // against "*b", the first choice fails at 'a', the second drops it, and then "b" matches "b".
    if (pattern[0] == '*')
        return ReferenceMatch(text, pattern.substr(1)) || (!text.empty() && ReferenceMatch(text.substr(1), pattern));
    if (text.empty())
        return false;
    // Has to come before the literal comparison, which would take "[" as an ordinary character.
    // The set is compared with case, as in MatchWildcard.
    if (pattern.substr(0, 4) == "[ab]")
        return (text[0] == 'a' || text[0] == 'b') && ReferenceMatch(text.substr(1), pattern.substr(4));
    if (pattern[0] != '?' && std::tolower(pattern[0]) != std::tolower(text[0]))
        return false;
    return ReferenceMatch(text.substr(1), pattern.substr(1));
}

} // namespace

TEST(FileUtils, MatchWildcardAgreesWithBacktrackingOnRandomPatterns)
{
    const char* elements[] = {"a", "b", "A", "*", "?", "[ab]", "c"};
    // A fixed seed makes the sequence repeatable, so a failing pair turns up again on the next run
    // with the same library.
    std::srand(28);
    for (int trial = 0; trial < 20000; ++trial) {
        std::string pattern, text;
        for (int k = std::rand() % 7; k > 0; --k)
            pattern += elements[std::rand() % 7];
        for (int k = std::rand() % 8; k > 0; --k)
            text += "abcB"[std::rand() % 4];
        ASSERT_EQ(MatchWildcard(text, pattern), ReferenceMatch(text, pattern) ? 1 : 0) << text << " ~ " << pattern;
    }
}

// Many stars against a long run that almost matches: backtracking over every split of the run would
// not finish; the greedy match walks the text once per star.
TEST(FileUtils, MatchWildcardManyStarsOnALongName)
{
    const std::string run(5000, 'a');
    // The run holds no b, so a matcher that tried all splits would go through a huge number of
    // them before giving up.
    EXPECT_EQ(MatchWildcard(run, "*a*a*a*a*a*a*b"), 0);
    EXPECT_EQ(MatchWildcard(run + "b", "*a*a*a*a*a*a*b"), 1);
    EXPECT_EQ(MatchWildcard(run, "*a?*a*[a]*a*a*{x,a}"), 1);
    EXPECT_EQ(MatchWildcard(run, "*a?*a*[a]*a*a*{x,y}"), 0);
}

// The result is 1 if the base was put in front and 0 if the path already stood alone, as with a
// drive, a leading separator or "|". Separators come out as "/" in both cases. A trailing
// separator on the base is not a folder level, so "..\x" from "C:\a\b\" gives "C:/a/x". When there
// are more ".." than the base can absorb, as in "../../x" from "a", they stay in the result.
TEST(FileUtils, MakeAbsolutePathAgainstABase)
{
    const struct {
        const char* path;
        const char* base;
        const char* out;
        int result;
    } cases[] = {
        {"../x", "C:/a/b", "C:/a/x", 1},
        {"..\\x", "C:\\a\\b\\", "C:/a/x", 1},
        {"./.././y", "/home/u/db", "/home/u/y", 1},
        {"sub\\file", "/base", "/base/sub/file", 1},
        {"../../x", "a", "a/../../x", 1},
        {"C:/x/y", "/base", "C:/x/y", 0},
        {"/abs/y", "/base", "/abs/y", 0},
        {"\\abs\\y", "/base", "/abs/y", 0},
        {"|pipe", "/base", "|pipe", 0},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(MakeAbsolutePath(out, c.path, c.base), c.result) << c.path;
        EXPECT_EQ(out, c.out) << c.path;
    }
}

TEST(FileUtils, MakeAbsolutePathUsesTheCurrentFolder)
{
    TempDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    std::string out;
    const int result = MakeAbsolutePath(out, "./a/b");
    // The current folder belongs to the whole process, so it is put back before anything is
    // checked and before the temporary folder goes out of scope.
    fs::current_path(before);
    EXPECT_EQ(result, 1);
    // The system reports the current folder with links resolved, so the expected path is made
    // canonical too, in case the temporary folder lies behind a link.
    EXPECT_EQ(out, fs::canonical(dir.path()).string() + "/a/b");
}

TEST(FileUtils, ExpandPathVariables)
{
    ::setenv("LUMEROS_TEST_ABS", "/opt/data/", 1);
    ::setenv("LUMEROS_TEST_REL", "rel\\dir", 1);
    ::setenv("HOME", "/home/singer", 1);
    ::unsetenv("LUMEROS_TEST_UNSET");
    // The count adds replaced variables and converted backslashes: "a\$LUMEROS_TEST_REL\b" has two
    // separators and one variable, hence 3. The backslash inside the variable's value is kept. An
    // absolute value discards what stands before it, and its trailing slash is not doubled. "~"
    // counts only at the start, and an unset variable stays as written.
    const struct {
        const char* path;
        const char* out;
        int count;
    } cases[] = {
        {"pre/$LUMEROS_TEST_ABS/file", "/opt/data/file", 1},
        {"a\\$LUMEROS_TEST_REL\\b", "a/rel\\dir/b", 3},
        {"~/x", "/home/singer/x", 1},
        {"a/~x/$LUMEROS_TEST_UNSET", "a/~x/$LUMEROS_TEST_UNSET", 0},
        {"a\\b", "a/b", 1},
        {"$", "$", 0},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(ExpandPathVariables(out, c.path), c.count) << c.path;
        EXPECT_EQ(out, c.out) << c.path;
    }
}

TEST(FileUtils, ListDirectoryInNaturalOrderWithEitherSeparator)
{
    TempDir dir;
    for (const char* name : {"take10", "Take2", "take1"})
        writeFileBytes(dir.path() / name, "");
    const std::vector<std::string> expected{".", "..", "take1", "Take2", "take10"};
    EXPECT_EQ(ListDirectory(dir.path().string() + "/"), expected);
    EXPECT_EQ(ListDirectory(dir.path().string() + "\\"), expected);
    EXPECT_EQ(ListDirectory(dir.path().string() + "/."), expected);
    // A missing folder gives an empty list, whereas an existing one has at least "." and "..".
    EXPECT_TRUE(ListDirectory(dir.file("missing/")).empty());
}

TEST(FileUtils, ScanDirectoryPatternsAndFilter)
{
    TempDir dir;
    fs::create_directory(dir.path() / "sub");
    for (const char* name : {"b.WAV", "a.wav", "c.aif", "notes.txt"})
        writeFileBytes(dir.path() / "sub" / name, "");
    const std::string sub = dir.file("sub");
    // The part after the last separator is the pattern. Without a trailing separator "sub" itself
    // is looked up in its parent, so the folder's name comes back and not its contents.
    EXPECT_EQ(ScanDirectory(sub, nullptr, nullptr), std::vector<std::string>{"sub"});
    EXPECT_EQ(ScanDirectory(sub + "\\*.wav", nullptr, NaturalCompare), (std::vector<std::string>{"a.wav", "b.WAV"}));
    EXPECT_EQ(ScanDirectory(sub + "/c.aif", nullptr, nullptr), std::vector<std::string>{"c.aif"});
    EXPECT_TRUE(ScanDirectory(sub + "/none.aif", nullptr, nullptr).empty());
    const auto noDots = [](const std::string& name) { return name[0] != '.'; };
    // An empty pattern after the separator selects all entries, so the filter is what removes "."
    // and "..".
    EXPECT_EQ(ScanDirectory(sub + "/", noDots, CompareNames),
              (std::vector<std::string>{"a.wav", "b.WAV", "c.aif", "notes.txt"}));
    EXPECT_EQ(IsDirectory(sub), 1);
    EXPECT_EQ(IsDirectory(dir.file("sub\\a.wav")), 0);
    EXPECT_EQ(IsDirectory(dir.file("missing")), 0);
}

TEST(FileUtils, DeleteDirectoryTreeRemovesEverything)
{
    TempDir dir;
    const fs::path top = dir.path() / "top";
    fs::create_directories(top / "a" / "b" / "c");
    writeFileBytes(top / "f", "1");
    writeFileBytes(top / "a" / "g", "2");
    writeFileBytes(top / "a" / "b" / "c" / "h", "3");
    EXPECT_EQ(DeleteDirectoryTree(dir.file("top")), 0);
    EXPECT_FALSE(fs::exists(top));
    // The tree is gone by now, so a second call has to report failure.
    EXPECT_NE(DeleteDirectoryTree(dir.file("top")), 0);
}

TEST(FileUtils, DeleteDirectoryTreeNeverFollowsALink)
{
    TempDir dir;
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside / "keep");
    writeFileBytes(outside / "file", "precious");
    const fs::path top = dir.path() / "top";
    fs::create_directories(top / "inner");
    // Links are placed at the top, one level down and to a plain file, so that both the first
    // level and the recursion meet them.
    fs::create_directory_symlink(outside, top / "link");
    fs::create_directory_symlink(outside, top / "inner" / "link");
    fs::create_symlink(outside / "file", top / "filelink");
    fs::create_directory_symlink(outside, dir.path() / "toplink");

    // With a trailing slash the system would resolve the link to its target, so the separator has
    // to be dropped before the path is examined.
    EXPECT_EQ(DeleteDirectoryTree((dir.path() / "toplink").string() + "/"), 0); // only the link goes
    EXPECT_FALSE(fs::is_symlink(dir.path() / "toplink"));
    EXPECT_EQ(DeleteDirectoryTree(dir.file("top\\")), 0);
    EXPECT_FALSE(fs::exists(top));
    EXPECT_EQ(readFileBytes(outside / "file"), "precious");
    EXPECT_TRUE(fs::is_directory(outside / "keep"));
}
