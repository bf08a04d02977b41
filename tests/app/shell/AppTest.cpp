// Start-up, commands and shut-down of the application, headless.
#include <gtest/gtest.h>

#include "app/shell/Lumeros2App.h"
#include "gui/SplashScreen.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"

using namespace platform;
namespace ui = platform::testing;

namespace {

// Adds one to a counter owned by the test when an engine is destroyed, so a leak reads 0 and a
// double delete reads 2. The int must outlive the engine, because the destructor writes through
// the pointer.
struct CountedEngine : CVoiceSynthesizer {
    explicit CountedEngine(int* deletions) : deletions(deletions) {}
    ~CountedEngine() override { ++*deletions; }
    int* deletions;
};

// Records the commands it is sent, ahead of the application in the route.
struct RecordingTarget : CommandTarget {
    // Both commands are accepted so that a chord sending kSynthesize, alone or along with
    // kFileSave, would show up in received instead of passing unseen.
    bool handles(int id) const override { return id == resources::command::kFileSave || id == resources::command::kSynthesize; }
    void onCommand(int id) override { received.push_back(id); }
    std::vector<int> received;
};

}  // namespace

TEST(Application, StartsWithTheFrameMenuAndNoWorkspace)
{
    // Declared before the application, so it is destroyed after it and still exists while the
    // application shuts down.
    ui::Harness h;
    CLumeros2App app;
    ASSERT_TRUE(app.InitInstance({"--no-splash"}));
    h.pump();
    CMainFrame* frame = app.GetMainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->Frame().isVisible());
    EXPECT_EQ(frame->Frame().title(), "Lumeros2");
    EXPECT_EQ(app.GetWorkspaceManager().WorkspaceCount, 0);
    // The whole list is compared in order, so an added, missing or moved item fails. A tab divides
    // an item's label from its shortcut text.
    EXPECT_EQ(frame->Frame().menuItemTexts(0),
              (std::vector<std::string>{"Open...\tCtrl+O", "Open morph...", "Open karaoke workspace...",
                                        "Open voice synthesis workspace...",
                                        "Open singer template...", "Open time scale...", "",
                                        "Create SMS from midi file...", "Create SMS track...",
                                        "Create new TIMBRE DB...", "",
                                        "E&xit\tCtrl+(X)"}));
    EXPECT_EQ(frame->Frame().menuItemTexts(1), (std::vector<std::string>{"Select output sound method..."}));
    // Help Topics has no handler here: greyed when its popup opens.
    frame->Frame().refreshMenus();
    EXPECT_EQ(frame->GetFrameMenu().state(resources::command::kHelpFinder), MenuModel::kGreyed);
    // The counterpart to the greyed item: the same refresh leaves a command that has a handler at
    // state 0.
    EXPECT_EQ(frame->GetFrameMenu().state(resources::command::kAppAbout), 0u);

    // Ctrl+N must have no effect here: the checks below find no workspace, no message and no
    // dialog that the test did not script.
    ui::keyDown(frame->Frame(), 'N', kModControl);
    ui::keyUp(frame->Frame(), 'N', kModControl);
    EXPECT_EQ(app.GetWorkspaceManager().WorkspaceCount, 0);
    EXPECT_TRUE(h.messages().texts().empty());
    EXPECT_TRUE(h.unscriptedModals().empty());
}

TEST(Application, AChordBoundTwiceSendsItsFirstEntry)
{
    ui::Harness h;
    CLumeros2App app;
    ASSERT_TRUE(app.InitInstance({"--no-splash"}));
    RecordingTarget window;
    // Order matters in the route: with the recorder ahead of the application, the command ends up
    // in received.
    Application::instance()->setAccelerators(&app.GetMainFrame()->Frame(),
                                             resources::LoadAccelerators(resources::kMainFrame), {&window, &app});
    ui::keyDown(app.GetMainFrame()->Frame(), 'S', kModControl);
    // Equality with a one-element vector checks both which command was sent and that it was sent
    // once.
    EXPECT_EQ(window.received, std::vector<int>{resources::command::kFileSave});
    // The key counts as held from keyDown until its keyUp, so a test that presses a key should
    // also release it.
    EXPECT_TRUE(KeyState::isDown('S'));
    ui::keyUp(app.GetMainFrame()->Frame(), 'S', kModControl);
    EXPECT_FALSE(KeyState::isDown('S'));
}

TEST(Application, EmbeddedStartShowsNeitherFrameNorSplash)
{
    ui::Harness h;
    CLumeros2App app;
    // This switch still gives a successful start with a main frame, which is why the frame can be
    // dereferenced below; it is just not shown.
    ASSERT_TRUE(app.InitInstance({"-Embedding"}));
    h.pump();
    EXPECT_FALSE(app.GetMainFrame()->Frame().isVisible());
    EXPECT_EQ(CSplashScreen::Current(), nullptr);
}

TEST(Application, SplashClosesAfterFourSecondsOrAtTheFirstPress)
{
    {
        // Each half runs in its own block, with a fresh harness and application, because a closed
        // splash cannot be used to test the second way of closing it.
        ui::Harness h;
        CLumeros2App app;
        ASSERT_TRUE(app.InitInstance({}));
        ASSERT_NE(CSplashScreen::Current(), nullptr);
        platform::SplashWindow* splash = CSplashScreen::Current()->GetWindow();
        EXPECT_EQ(splash->geometry().width(), 522);
        EXPECT_EQ(splash->geometry().height(), 319);
        ui::move(app.GetMainFrame()->Frame(), Point{50, 50});
        // Stops one millisecond short of the limit: 3999 keeps the splash open and the further 1
        // makes 4000, which closes it.
        h.advance(3999);
        EXPECT_NE(CSplashScreen::Current(), nullptr);  // a move alone does not close it
        h.advance(1);
        EXPECT_EQ(CSplashScreen::Current(), nullptr);
    }
    {
        ui::Harness h;
        CLumeros2App app;
        ASSERT_TRUE(app.InitInstance({}));
        ASSERT_NE(CSplashScreen::Current(), nullptr);
        RecordingTarget window;
        Application::instance()->setAccelerators(&app.GetMainFrame()->Frame(),
                                                 resources::LoadAccelerators(resources::kMainFrame), {&window});
        // The clock is not advanced in this block, so the press and not the timeout is what closes
        // the splash.
        ui::keyDown(app.GetMainFrame()->Frame(), 'S', kModControl);
        EXPECT_EQ(CSplashScreen::Current(), nullptr);
        EXPECT_EQ(window.received.size(), 1u);  // the key still reaches the application
    }
}

TEST(Application, OutputSoundMethodIsClampedAndTruncated)
{
    ui::Harness h;
    CLumeros2App app;
    ASSERT_TRUE(app.InitInstance({"--no-splash"}));
    EXPECT_EQ(app.GetWorkspaceManager().OutputSoundMethod, 1);
    struct Case {
        const char* entered;
        int stored;
    };
    // Starting from 1, the stored value goes 0, 0, 1, 1. "0.7" tells truncation from rounding,
    // which would give 1; "-3" is raised to 0 and "5" lowered to 1.
    for (Case c : {Case{"0.7", 0}, Case{"-3", 0}, Case{"5", 1}, Case{"1", 1}}) {
        // Registered anew on each pass because the handler holds c by reference, and c lives for
        // one pass. The dialog is answered inside chooseMenuItem, so the result can be read
        // straight after it.
        h.onModal(resources::kGetDataDialog, [&](Dialog& d) {
            EXPECT_EQ(d.text(resources::kDataLabel), "1=MMAPIS;0=DIRECTSOUND");
            d.setText(resources::kDataEdit, c.entered);
            d.click(resources::kIdOk);
        });
        EXPECT_TRUE(app.GetMainFrame()->Frame().chooseMenuItem(resources::command::kSelectOutputSoundMethod));
        EXPECT_EQ(app.GetWorkspaceManager().OutputSoundMethod, c.stored) << c.entered;
    }
}

TEST(Application, AboutShowsItsTextsAndOpenAsksForAFile)
{
    ui::Harness h;
    CLumeros2App app;
    ASSERT_TRUE(app.InitInstance({"--no-splash"}));
    std::vector<std::string> texts;
    h.onModal(resources::kAboutDialog, [&](Dialog& d) {
        texts.push_back(d.title());
        d.click(resources::kIdOk);
    });
    EXPECT_TRUE(app.GetMainFrame()->Frame().chooseMenuItem(resources::command::kAppAbout));
    // A single title also shows that the dialog opened exactly once.
    EXPECT_EQ(texts, std::vector<std::string>{"About Lumeros2&CorvinTools"});

    EXPECT_TRUE(app.GetMainFrame()->Frame().chooseMenuItem(resources::command::kFileOpen));
    const auto prompts = h.prompts().entries();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].title, "Open file");
    // Asserted rather than expected, since the lines below index entries 0 and 4.
    ASSERT_EQ(prompts[0].filters.size(), 5u);
    EXPECT_EQ(prompts[0].filters[0].patterns, (std::vector<std::string>{"*.snd", "*.wav", "*.sms"}));
    EXPECT_EQ(prompts[0].filters[4].description, "All Files (*.*)");
}

TEST(Application, FailedLibraryStartShowsMessage306AndEnds)
{
    ui::Harness h;
    // The initialiser is set through the class, before an application exists, so it is in place
    // when InitInstance runs and makes it fail.
    CLumeros2App::SetOleInitialiser([] { return false; });
    {
        CLumeros2App app;
        EXPECT_FALSE(app.InitInstance({}));
        // The failure comes before a main frame is made, so callers must not dereference it after
        // a false return.
        EXPECT_EQ(app.GetMainFrame(), nullptr);
    }
    // The setting belongs to the class and outlasts the application above; left in place, it would
    // make later tests in this process fail to start.
    CLumeros2App::SetOleInitialiser(nullptr);
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"OLE initialization failed.  Make sure that the OLE "
                                                             "libraries are the correct version."});
}

TEST(Application, ExitWithAVoiceSynthesizerDeletesItOnce)
{
    ui::Harness h;
    // Lives outside the inner block because the engine's destructor writes to it while the
    // application is being destroyed.
    int deletions = 0;
    {
        CLumeros2App app;
        ASSERT_TRUE(app.InitInstance({"--no-splash"}));
        app.SetVoiceSynthesizer(std::make_unique<CountedEngine>(&deletions));
        bool closed = false;
        // Has to be set before the exit command, or the closing could go unnoticed.
        app.onMainFrameClosed = [&] { closed = true; };
        app.GetMainFrame()->Frame().chooseMenuItem(resources::command::kAppExit);
        h.pump();
        EXPECT_TRUE(closed);
        // Closing the frame leaves the engine alive; it goes when the application is destroyed at
        // the end of this block, which the count of 1 below confirms.
        EXPECT_EQ(deletions, 0);
    }
    EXPECT_EQ(deletions, 1);
}
