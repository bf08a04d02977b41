// Reading singer definition files into a CChartDB.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/ChartDB.h"
#include "core/ParamFile.h"
#include "platform/MessageSink.h"
#include "support/TempDir.h"

namespace {

// Runs each test in a fresh folder, since "Singer.def" and the named files are opened
// relative to the current folder.
class ChartDBRead : public testing::Test {
protected:
    ChartDBRead() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
    ~ChartDBRead() override { std::filesystem::current_path(previous_); }

    void Write(const std::string& name, const std::string& text) { testsupport::writeFileBytes(dir_.file(name), text); }

    // The fixture set of files; the main file is "Main.def".
    void WriteFixture()
    {
        Write("Main.def", "; main definition\n"
                          "MusicalDB=Outside\n"
                          "[Common]\n"
                          "MusicalDB = Musical\n"
                          "OstrelDB = Ostrel\n"
                          "\n"
                          "[SingerDB]\n"
                          "3, 7, Anna\n");
        Write("Singer.def", "; databases\n"
                            "[AnnaDB]\n"
                            "Path=ignored\n"
                            "[Second]\n");
        Write("Anna.def", "[Common]\n"
                          "SingerName=Anne\n"
                          "SingerName=Anna FolderName=AnnaFolder\n"
                          "\n"
                          "[Other]\n"
                          "SingerName=Wrong\n");
        Write("Musical.def", "[NoteAttack]\n"
                             "1, 10, 20, AttackSoft\n"
                             "\n"
                             "[Vibrato]\n"
                             "2, 10, 20, VibFast\n"
                             "200, 5, 6, High\n"
                             "\n"
                             "[NoteTransition]\n"
                             "4, 1, 2, Legato\n"
                             "\n"
                             "[NoteRelease]\n"
                             "3, 1.5, 20, Release\n"
                             "\n"
                             "[Vibrato]\n"
                             "2, 11, 21, VibSlow\n");
    }

    std::string Text(const CChartEntry* entry, int which)
    {
        std::string out;
        if (which == 1)
            entry->GetText1(&out);
        else if (which == 2)
            entry->GetText2(&out);
        else
            entry->GetText3(&out);
        return out;
    }

    testsupport::TempDir dir_;
    std::filesystem::path previous_;
};

} // namespace

TEST_F(ChartDBRead, FixtureGivesTheKindsAndValuesOfEveryFile)
{
    WriteFixture();
    CParamFile file("Main.def", 1);
    CChartDB db(1);
    ASSERT_EQ(file.ReadChartDB(&db), 0);
    EXPECT_TRUE(platform::defaultMessageSink().texts().empty());

    // Main file: kind 4 and 5 from [Common], kind 3 from [SingerDB]; nothing from outside sections.
    ASSERT_GE(db.GetCount(), 5);
    const CChartEntry* musical = db.GetEntry(0);
    EXPECT_EQ(musical->GetKind(), 4);
    EXPECT_EQ(Text(musical, 3), "Musical.def");
    const CChartEntry* ostrel = db.GetEntry(1);
    EXPECT_EQ(ostrel->GetKind(), 5);
    EXPECT_EQ(Text(ostrel, 3), "Ostrel.def");
    const CChartEntry* singer = db.GetEntry(2);
    EXPECT_EQ(singer->GetKind(), 3);
    EXPECT_EQ(singer->GetId(), 0);
    EXPECT_EQ(singer->GetValueA(), 3);
    EXPECT_EQ(singer->GetValueB(), 7);
    EXPECT_EQ(Text(singer, 1), "Anna"); // the later SingerName wins; other sections are not read
    EXPECT_EQ(Text(singer, 2), "AnnaFolder");
    EXPECT_EQ(Text(singer, 3), "Anna.def");

    // Singer.def: one kind-2 entry per header line.
    const CChartEntry* folder = db.GetEntry(3);
    EXPECT_EQ(folder->GetKind(), 2);
    EXPECT_EQ(Text(folder, 1), "");
    EXPECT_EQ(Text(folder, 2), "AnnaDB");
    EXPECT_EQ(Text(folder, 3), "AnnaDB.dat");
    EXPECT_EQ(Text(db.GetEntry(4), 2), "Second");

    // Musical file: templates by kind 6 to 9 and id.
    std::string name;
    EXPECT_EQ(db.GetValueA(6, 1), 10);
    EXPECT_EQ(db.GetValueB(6, 1), 20);
    EXPECT_EQ(db.GetName(6, 1, &name), 0);
    EXPECT_EQ(name, "AttackSoft");
    EXPECT_EQ(db.GetValueA(7, 4), 1);
    EXPECT_EQ(db.GetName(7, 4, &name), 0);
    EXPECT_EQ(name, "Legato");
    // A second [Vibrato] section later in the file redefines vibrato 2.
    EXPECT_EQ(db.GetValueA(9, 2), 11);
    EXPECT_EQ(db.GetValueB(9, 2), 21);
    EXPECT_EQ(db.GetName(9, 2, &name), 0);
    EXPECT_EQ(name, "VibSlow");
    EXPECT_EQ(db.GetValueA(9, 200), 5);
    // The full stop separates tokens: "1.5" shifts the later fields by one.
    EXPECT_EQ(db.GetValueA(8, 3), 1);
    EXPECT_EQ(db.GetValueB(8, 3), 5);
    EXPECT_EQ(db.GetName(8, 3, &name), 0);
    EXPECT_EQ(name, "20");
}

TEST_F(ChartDBRead, CrLfFilesReadLikeLfFiles)
{
    Write("Main.def", "[Common]\r\nMusicalDB=Musical\r\n\r\n[SingerDB]\r\n1,2,Anna\r\n");
    Write("Singer.def", "[AnnaDB]\r\n");
    Write("Anna.def", "[Common]\r\nSingerName=Anna\r\n");
    Write("Musical.def", "[Vibrato]\r\n2,10,20,Vib\r\n");
    CParamFile file("Main.def", 1);
    CChartDB db(1);
    ASSERT_EQ(file.ReadChartDB(&db), 0);
    std::string name;
    EXPECT_EQ(db.GetName(9, 2, &name), 0);
    EXPECT_EQ(name, "Vib");
    EXPECT_EQ(Text(db.GetEntry(2), 2), "AnnaDB");
}

TEST_F(ChartDBRead, MissingFilesReportAndFail)
{
    CChartDB db(1);
    CParamFile missing("Nothing.def", 1);
    EXPECT_EQ(missing.ReadChartDB(&db), 1);
    EXPECT_EQ(platform::defaultMessageSink().texts(), std::vector<std::string>{"wrong score file: Nothing.def\n"});
    EXPECT_EQ(db.GetCount(), 0);

    // A missing musical file: the singer steps still run, the result is 1.
    WriteFixture();
    std::filesystem::remove(dir_.file("Musical.def"));
    platform::defaultMessageSink().clear();
    CParamFile file("Main.def", 1);
    CChartDB partial(1);
    EXPECT_EQ(file.ReadChartDB(&partial), 1);
    EXPECT_EQ(platform::defaultMessageSink().texts(), std::vector<std::string>{"wrong score file: Musical.def\n"});
    std::string text;
    partial.GetEntry(2)->GetText1(&text);
    EXPECT_EQ(text, "Anna");
}

TEST_F(ChartDBRead, RefusalsGiveOne)
{
    WriteFixture();
    CChartDB db(1);
    EXPECT_EQ(CParamFile("Main.def", 2).ReadChartDB(&db), 1);
    EXPECT_EQ(CParamFile("Main.def", 1).ReadChartDB(nullptr), 1);

    // A table not in mode 1 takes nothing, so no singer or musical entry exists.
    CChartDB closed;
    EXPECT_EQ(CParamFile("Main.def", 1).ReadChartDB(&closed), 1);
    EXPECT_EQ(closed.GetCount(), 0);

    // A header line of 256 characters in Singer.def fails its step; the entries before it stay.
    Write("Singer.def", "[First]\n[" + std::string(254, 'x') + "]\n[Last]\n");
    CChartDB longLine(1);
    EXPECT_EQ(CParamFile("Main.def", 1).ReadChartDB(&longLine), 1);
    int folders = 0;
    for (int i = 0; i < longLine.GetCount(); ++i)
        folders += longLine.GetEntry(i)->GetKind() == 2;
    EXPECT_EQ(folders, 1);
    EXPECT_EQ(longLine.GetValueA(9, 2), 11); // the musical step still ran
}

TEST_F(ChartDBRead, KeyWithoutNameAddsNothing)
{
    Write("Main.def", "[Common]\nMusicalDB\nOstrelDB=Ostrel MusicalDB=Musical\n");
    CChartDB db(1);
    CParamFile("Main.def", 1).ReadChartDB(&db);
    ASSERT_GE(db.GetCount(), 1);
    EXPECT_EQ(db.GetEntry(0)->GetKind(), 4); // the last key of the line
    std::string text;
    db.GetEntry(0)->GetText3(&text);
    EXPECT_EQ(text, "Musical.def");
    EXPECT_EQ(db.GetCount(), 1);
}
