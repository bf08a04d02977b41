/*
 * Checks CKeyValueFile, which ties keywords to variables of the caller and reads or writes them as
 * lines of text. Registration stores the default in the variable, Read then overwrites the
 * variables whose keywords occur in the file, and Write prints the current values in the order of
 * registration. Most tests go through Settings and readText, which turns a string into a file,
 * reads it and returns the messages. Errors show up in three places: the text on standard error,
 * GetError for the last operation, and GetFormatErrors, which keeps its bits.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/KeyValueFile.h"
#include "support/TempDir.h"

namespace {

using testsupport::readFileBytes;
using testsupport::TempDir;
using testsupport::writeFileBytes;

// The variables of a singer.inf-like file, registered with one set of defaults.
struct Settings {
    std::string name, language;
    int rate = 0, stereo = 0, mono = 0;
    float gain = 0;
    CKeyValueFile file;

    Settings()
    {
        file.AddString("Name", &name, "nobody");
        file.AddInt("SamplingRate", &rate, 22050);
        file.AddString("Language", &language, nullptr);
        file.AddBool("Stereo", &stereo, 1);
        file.AddBool("Mono", &mono, 0);
        file.AddFloat("Gain", &gain, 1.5f);
    }
};

// Reads text as a file and returns what was printed on the standard error stream.
std::string readText(Settings& s, const std::string& text)
{
    TempDir dir;
    writeFileBytes(dir.file("singer.inf"), text);
    // The capture encloses only the read, so the returned text holds nothing from the setup. Only
    // one capture can be active at a time.
    testing::internal::CaptureStderr();
    s.file.Read(dir.file("singer.inf").c_str());
    return testing::internal::GetCapturedStderr();
}

} // namespace

TEST(CKeyValueFile, DefaultsAreStoredAtRegistration)
{
    Settings s;
    EXPECT_EQ(s.name, "nobody");
    EXPECT_EQ(s.rate, 22050);
    EXPECT_EQ(s.language, ""); // a null default
    EXPECT_EQ(s.stereo, 1);
    EXPECT_EQ(s.gain, 1.5f);
}

TEST(CKeyValueFile, WriteThenReadRestoresEveryType)
{
    TempDir dir;
    const std::string path = dir.file("singer.inf");
    {
        Settings s;
        s.name = "Ana \"la\" C:\\voz\nline two";
        s.rate = -44100;
        s.language = "spanish";
        s.stereo = 0;
        s.mono = 1;
        s.gain = 0.25f;
        s.file.Write(path.c_str());
        EXPECT_EQ(s.file.GetError(), 0);
    }
    // Quotes and backslashes are escaped, while a line feed inside a string is written as it is,
    // so one value may span several lines. Booleans become words, and 0.25 survives the six
    // decimals exactly.
    EXPECT_EQ(readFileBytes(path), "Name = \"Ana \\\"la\\\" C:\\\\voz\nline two\"\n"
                                   "SamplingRate = -44100\n"
                                   "Language = \"spanish\"\n"
                                   "Stereo = false\n"
                                   "Mono = true\n"
                                   "Gain = 0.250000\n");
    // No file with the ".new" suffix may be left beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));

    Settings r;
    const std::string errors = readText(r, readFileBytes(path));
    EXPECT_EQ(errors, "");
    EXPECT_EQ(r.file.GetError(), 0);
    EXPECT_EQ(r.name, "Ana \"la\" C:\\voz\nline two");
    EXPECT_EQ(r.rate, -44100);
    EXPECT_EQ(r.language, "spanish");
    EXPECT_EQ(r.stereo, 0);
    EXPECT_EQ(r.mono, 1);
    EXPECT_EQ(r.gain, 0.25f);
}

TEST(CKeyValueFile, CrLfFileReadsLikeLfFile)
{
    const std::string lf = "# singer\n"
                           "\n"
                           "Name = \"two\n"
                           "lines\"\n"
                           "SamplingRate=44100\n"
                           "Language spanish\n"
                           "Stereo = false\n"
                           "Gain\t=\t2.5\n";
    // Every line feed gets a carriage return, including the one inside the quoted Name. Both
    // versions must still give "two\nlines", so the pair is folded inside quotes as well.
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

    Settings a, b;
    EXPECT_EQ(readText(a, lf), "");
    EXPECT_EQ(readText(b, crlf), "");
    for (Settings* s : {&a, &b}) {
        EXPECT_EQ(s->name, "two\nlines");
        EXPECT_EQ(s->rate, 44100);
        EXPECT_EQ(s->language, "spanish");
        EXPECT_EQ(s->stereo, 0);
        EXPECT_EQ(s->gain, 2.5f);
        EXPECT_EQ(s->file.GetError(), 0);
        EXPECT_EQ(s->file.GetFormatErrors(), 0);
    }
}

TEST(CKeyValueFile, StringWithCarriageReturnsReadsBackAsWritten)
{
    // A line end of a string value after a carriage return must not read as a CR LF line end.
    for (const std::string name : {"a\r\nb", "a\r\r\nb\r", "\r\n", "a\rb\n"}) {
        TempDir dir;
        const std::string path = dir.file("singer.inf");
        Settings s;
        // Since reading folds CR LF even inside quotes, a string that really contains the pair
        // must be written in a form that escapes the folding.
        s.name = name;
        s.file.Write(path.c_str());
        ASSERT_EQ(s.file.GetError(), 0);
        Settings r;
        EXPECT_EQ(readText(r, readFileBytes(path)), "");
        EXPECT_EQ(r.name, name);
        // The default rate is read back from the line after Name, which shows that the string
        // ended where it should.
        EXPECT_EQ(r.rate, 22050);
    }
}

TEST(CKeyValueFile, LineForms)
{
    struct Case {
        const char* line;
        const char* language;
    };
    // The "=" is optional and blanks before the keyword are skipped. An unquoted value runs to the
    // end of the line and keeps its trailing blanks, whereas text after a closing quote is
    // dropped. A line starting with "/" or "#" is a comment, so the variable keeps "before"; an
    // empty value does overwrite it.
    for (const Case& c :
         {Case{"Language = \"spanish\"\n", "spanish"}, Case{"Language \"spanish\"\n", "spanish"},
          Case{"  \tLanguage=spanish  \n", "spanish  "}, Case{"Language \"a\\\"b\" rest\n", "a\"b"},
          Case{"Language =\n", ""}, Case{"/ Language = x\n", "before"}, Case{"# Language = x\n", "before"}}) {
        Settings s;
        s.language = "before";
        EXPECT_EQ(readText(s, c.line), "") << c.line;
        EXPECT_EQ(s.language, c.language) << c.line;
    }
}

TEST(CKeyValueFile, UnknownKeywordSetsTheErrorFlagAndReadingGoesOn)
{
    Settings s;
    const std::string errors = readText(s, "Name = \"x\"\nVoice = alto\nSamplingRate = 8000\n");
    EXPECT_EQ(errors, "Line 2: error: unknown keyword 'Voice'\n");
    // The flag records the failure although the lines before and after the unknown keyword were
    // stored.
    EXPECT_EQ(s.file.GetError(), 1);
    EXPECT_EQ(s.name, "x");
    EXPECT_EQ(s.rate, 8000);
    // The flag is cleared by the next read.
    EXPECT_EQ(readText(s, "Mono = 1\n"), "");
    EXPECT_EQ(s.file.GetError(), 0);
}

TEST(CKeyValueFile, BadBoolIsAFormatErrorOnly)
{
    Settings s;
    EXPECT_EQ(readText(s, "Stereo = yes\nMono = true\n"), "");
    // "yes" is not a boolean, so the variable keeps its default of 1. Nothing is printed and
    // GetError stays 0; only bit 0 of the format errors tells of it.
    EXPECT_EQ(s.stereo, 1);
    EXPECT_EQ(s.mono, 1);
    EXPECT_EQ(s.file.GetFormatErrors() & 1, 1);
    EXPECT_EQ(s.file.GetError(), 0);
    readText(s, "Stereo = 0\n");
    EXPECT_EQ(s.stereo, 0);
    EXPECT_EQ(s.file.GetFormatErrors() & 1, 1); // never cleared
}

TEST(CKeyValueFile, KeywordRegisteredTwice)
{
    TempDir dir;
    int first = 0, second = 0;
    CKeyValueFile f;
    f.AddInt("Count", &first, 1);
    f.AddInt("Count", &second, 2);
    writeFileBytes(dir.file("a.inf"), "Count = 7\n");
    f.Read(dir.file("a.inf").c_str());
    // Reading stops at the first entry with a matching keyword, so the second variable keeps its
    // default. Writing goes through all entries and prints both lines.
    EXPECT_EQ(first, 7);
    EXPECT_EQ(second, 2);
    f.Write(dir.file("b.inf").c_str());
    EXPECT_EQ(readFileBytes(dir.file("b.inf")), "Count = 7\nCount = 2\n");
}

TEST(CKeyValueFile, MissingFileKeepsDefaults)
{
    TempDir dir;
    Settings s;
    const std::string path = dir.file("none.inf");
    // readText always creates its file, so this test has to capture the message itself.
    testing::internal::CaptureStderr();
    s.file.Read(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error opening file " + path + "\n");
    EXPECT_EQ(s.file.GetError(), 1);
    EXPECT_EQ(s.name, "nobody");
    EXPECT_EQ(s.rate, 22050);
}

TEST(CKeyValueFile, UnterminatedStringIsKeptAsFarAsRead)
{
    Settings s;
    const std::string errors = readText(s, "SamplingRate = 1\nName = \"open\nstill\n");
    // The message names the line where the string opens, not the end of the file where the missing
    // quote is noticed.
    EXPECT_EQ(errors, "Unterminated string starting at line 2\n");
    EXPECT_EQ(s.name, "open\nstill\n");
    EXPECT_EQ(s.rate, 1);
    // The escaped quote does not close the string, so this one is unterminated too, and the
    // unescaped text is kept.
    EXPECT_EQ(readText(s, "Name = \"a\\\"b"), "Unterminated string starting at line 1\n");
    EXPECT_EQ(s.name, "a\"b");
}

TEST(CKeyValueFile, LongLinesAndValuesAreReadWhole)
{
    // Lines of more than 255 characters and quoted values of more than 1,023 are kept whole.
    Settings s;
    const std::string plain(600, 'p'), quoted(3000, 'q');
    EXPECT_EQ(readText(s, "Language = " + plain + "\nName = \"" + quoted + "\"\nSamplingRate = 9\n"), "");
    EXPECT_EQ(s.language, plain);
    EXPECT_EQ(s.name, quoted);
    // The entry after the long string must still be found, so the reader has to be at the right
    // place after it.
    EXPECT_EQ(s.rate, 9);
}

TEST(CKeyValueFile, NumbersOutOfRangeDoNotOverflow)
{
    Settings s;
    readText(s, "SamplingRate = 99999999999999999999\n");
    // The value is beyond even 64 bits and must stop at the largest int instead of wrapping.
    EXPECT_EQ(s.rate, 2147483647);
    readText(s, "SamplingRate = -99999999999\nGain = abc\n");
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int constant.
    EXPECT_EQ(s.rate, -2147483647 - 1);
    EXPECT_EQ(s.gain, 0.0f); // atof of text that is no number
    readText(s, "SamplingRate =   +12abc\nGain = -1e-3x\n");
    // Blanks and a plus sign before the digits are accepted, and reading ends at the first
    // character that cannot belong to the number.
    EXPECT_EQ(s.rate, 12);
    EXPECT_EQ(s.gain, -1e-3f);
}

TEST(CKeyValueFile, WriteReplacesCompletelyOrReportsFailure)
{
    TempDir dir;
    const std::string path = dir.file("singer.inf");
    // The old content is longer than the new, so leftover bytes at the end would show in the size
    // check below.
    writeFileBytes(path, std::string(5000, 'x'));
    Settings s;
    s.file.Write(path.c_str());
    EXPECT_EQ(s.file.GetError(), 0);
    EXPECT_EQ(readFileBytes(path).substr(0, 16), "Name = \"nobody\"\n");
    EXPECT_LT(readFileBytes(path).size(), 200u);

    testing::internal::CaptureStderr();
    // The parent folder does not exist, so the file cannot be created and the flag must change
    // from 0 to 1. The capture only keeps the message out of the test output.
    s.file.Write(dir.file("no/such/folder.inf").c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.file.GetError(), 1);
}
