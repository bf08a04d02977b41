// Commands that find nothing to work on say so instead of doing nothing, through the real
// application object and its menus.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/Lumeros2App.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"
#include "resources/TrackCreationCommands.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/StaticInit.h"
#include "support/DemoSingerCopy.h"
#include "support/Peers.h"
#include "support/TempDir.h"

using namespace platform;
namespace ui = platform::testing;
namespace cmd = resources::command;

namespace {

// Checks that commands without usable data answer with a message box and open no file chooser.
// OpenTone puts a short sound into a workspace without analysing it, and Choose runs one command
// and returns the messages it produced. Both clear the harness records, so a check sees its own
// command and nothing older. Two tests then go on to other workspaces, one loads a singer
// database, and the first also analyses the tone to show when a save command starts asking for a
// file.
class NothingToDo : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(app.InitInstance({"--no-splash"})); }
    MainFrame& Frame() { return app.GetMainFrame()->Frame(); }
    CWorkspace* Current() { return app.GetWorkspaceManager().GetCurrentWorkspace(); }
    // A sound-analysis workspace of a short tone, not analysed.
    void OpenTone()
    {
        const std::string tone = dir.file("tone.wav");
        // The file stays in the temporary folder under this name, and the time-scale test opens it
        // again by the same path.
        ASSERT_EQ(testsupport::runPeer({"sox", "-n", "-r", "44100", "-b", "16", "-c", "1", tone, "synth", "0.2", "sine",
                                        "440"})
                      .exitCode,
                  0);
        h.prompts().expect("Open file", tone);
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kFileOpen));
        ASSERT_NE(Current(), nullptr);
        // Opening the file leaves its own chooser entry behind, which would otherwise be counted
        // against the first command under test.
        h.prompts().clear();
        h.messages().clear();
    }
    // What choosing the command showed: its boxes, and whether a chooser opened.
    std::vector<std::string> Choose(int id)
    {
        // The records are emptied before the command and not after it, so a caller can still look
        // at them when this method returns.
        h.messages().clear();
        h.prompts().clear();
        EXPECT_TRUE(Frame().chooseMenuItem(id)) << id;
        EXPECT_TRUE(h.prompts().entries().empty()) << id;
        return h.messages().texts();
    }

    // The application is declared last and so is destroyed first, before the harness that answers
    // its boxes.
    ui::Harness h;
    testsupport::TempDir dir;
    CLumeros2App app;
};

} // namespace

// The workspace passes through three states: a sound alone, a sound with its analysis, and an SMS
// file that has an input track but no output. The same commands refuse or ask for a file depending
// on the state.
TEST_F(NothingToDo, SavesAndExportsWithoutDataSaySo)
{
    REQUIRE_PEER("sox");
    OpenTone();
    struct Case {
        int command;
        const char* said;
    };
    for (const Case& c : {Case{cmd::kSaveInputSmsFile, "There is no track to save: open or analyze a sound first!"},
                          Case{cmd::kSaveOutputSmsFile, "There is no track to save: open or analyze a sound first!"},
                          Case{cmd::kSaveOutputSound, "There is no output sound to save: synthesize first!"},
                          Case{cmd::kExportInputToMatlab, "There is no track to export: open or analyze a sound first!"},
                          Case{cmd::kExportOutputToMatlab,
                               "There is no track to export: open or analyze a sound first!"}}) {
        // A command that this workspace's menu does not have cannot be chosen, so its row is
        // skipped instead of failing.
        if (Current()->Menu.state(c.command) == MenuModel::kAbsent)
            continue;
        // The whole list is compared, so a second box after the right one would fail too.
        EXPECT_EQ(Choose(c.command), std::vector<std::string>{c.said}) << c.command;
    }
    // With an analysis, Save output SMS file asks for its file.
    app.onCommand(cmd::kAnalyze);
    ASSERT_TRUE(Current()->OutputTrack.IsValid());
    h.messages().clear();
    // No answer is queued, so the chooser is recorded by its title and nothing is saved at this
    // point.
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kSaveOutputSmsFile));
    EXPECT_TRUE(h.messages().texts().empty());
    ASSERT_EQ(h.prompts().entries().size(), 1u);
    EXPECT_EQ(h.prompts().entries()[0].title, "Save output SMS file");

    // The analysis opened as an SMS file: an input track and no output.
    const std::string analysis = dir.file("tone.sms");
    // This time a path is queued and the analysis is written, to be opened as an SMS file below.
    h.prompts().expect("Save output SMS file", analysis);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kSaveOutputSmsFile));
    // Opening a file over an open workspace asks two questions. Yes replaces the workspace, and No
    // leaves the new one without a sound.
    h.messages().expect("Do you want to close the current workspace and open a new workspace?", kAnswerYes);
    h.messages().expect("Do you want to load the input sound file?", kAnswerNo);
    h.prompts().expect("Open file", analysis);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kFileOpen));
    ASSERT_EQ(Current()->WorkspaceType, kSmsFileWorkspace);
    EXPECT_EQ(Choose(cmd::kExportOutputToMatlab),
              std::vector<std::string>{"There is no track to export: open or analyze a sound first!"});
    EXPECT_EQ(Choose(cmd::kSaveOutputSound),
              std::vector<std::string>{"There is no output sound to save: synthesize first!"});
    h.prompts().clear();
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kSaveInputSmsFile));
    ASSERT_EQ(h.prompts().entries().size(), 1u);
    EXPECT_EQ(h.prompts().entries()[0].title, "Save input SMS file");
}

// The refusal must leave no trace: no view of kind 79 and no tick on the command.
TEST_F(NothingToDo, TheRightChannelOutputSpectrumOfAOneChannelSoundSaysSo)
{
    REQUIRE_PEER("sox");
    OpenTone();
    EXPECT_EQ(Choose(6050), std::vector<std::string>{"No stereo file!!!"});
    EXPECT_EQ(Current()->GetView(79), nullptr);
    EXPECT_EQ(Current()->Menu.state(6050) & MenuModel::kChecked, 0u);
}

TEST_F(NothingToDo, FreeingTheTimbreResidualsTellsItsEnd)
{
    // The chunk kinds are registered before the database is loaded, because its files are read
    // through them.
    CStaticInit init;
    RegisterSingerDBChunks();
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kOpenVoiceSynthesisWorkspace));
    // The command saves the database after freeing the residuals, so it works on a copy in the
    // temporary folder and the demo singer keeps its data.
    const auto info = testsupport::CopyDemoSinger(LUMEROS_DEMO_SINGER, dir.path() / "dbs");
    h.prompts().expect("Open singer database", info.string());
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kLoadSingerDatabase));
    ASSERT_TRUE(Current()->SingerDB);
    EXPECT_EQ(Choose(cmd::kFreeTimbreResiduals),
              std::vector<std::string>{"The residual of the timbre sources is freed and the singer database saved."});
}

// OpenTone serves two purposes here: it makes the sound file, and it leaves a workspace open,
// which is why the question about closing it has to be answered.
TEST_F(NothingToDo, ApplyTimeScaleSaysItChangesNothing)
{
    REQUIRE_PEER("sox");
    OpenTone();
    const std::string tone = dir.file("tone.wav");
    h.messages().expect("Do you want to close the current workspace and open a new workspace?", kAnswerYes);
    h.prompts().expect("Open LEFT file", tone);
    // The command asks for two files under the same title, so the same answer is queued twice.
    h.prompts().expect("Open LEFT file", tone);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kOpenTimeScale));
    ASSERT_EQ(Current()->WorkspaceType, kTimeScaleWorkspace);
    EXPECT_EQ(Choose(cmd::kApplyTimeScale),
              std::vector<std::string>{
                  "Apply time scale changes nothing: the time-scale workspace only shows its sounds."});
}
