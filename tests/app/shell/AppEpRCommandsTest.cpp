// The singer-template and EpR commands through the real application object and its menus: the demo
// singer's template is opened, its dictionary loaded, the control dialog sings on the null device, one
// engine run gives an output sound, and the loaders refuse what they cannot take.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/Lumeros2App.h"
#include "core/ChunkFile.h"
#include "epr/PlayEpRThread.h"
#include "epr/windows/EpRRealtimeControlDlg.h"
#include "platform/qt/Harness.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/Resources.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerTemplate.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/Peers.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

using namespace platform;
namespace ui = platform::testing;
namespace cmd = resources::command;

namespace {

// The path is a macro set by the build. The tests read the demo singer's files from here and write
// their own files to the temporary directory.
const std::filesystem::path kDemo = LUMEROS_DEMO_SINGER;

class EpRCommands : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test touches the main frame
    // or workspaces of an application that did not start.
    void SetUp() override { ASSERT_TRUE(app.InitInstance({"--no-splash"})); }
    MainFrame& Frame() { return app.GetMainFrame()->Frame(); }
    CWorkspace* Current() { return app.GetWorkspaceManager().GetCurrentWorkspace(); }
    // Searches the message boxes that came up without a scripted answer. The text must match
    // exactly, and the list covers the test so far, so a message shown earlier still counts.
    bool WasShown(const std::string& text)
    {
        const std::vector<std::string> shown = h.messages().unscripted();
        return std::find(shown.begin(), shown.end(), text) != shown.end();
    }
    // The file name is queued before the menu command because the command asks for it while it
    // runs. A fatal assertion here leaves just this helper, not the calling test.
    void OpenTemplate()
    {
        h.prompts().expect("Open file", (kDemo / "template.sms").string());
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kOpenSingerTemplate));
        ASSERT_NE(Current(), nullptr);
    }
    void LoadDictionary()
    {
        h.prompts().expect("Load Phonetic Dictionary file", (kDemo / "dictionary.txt").string());
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kLoadPhoneticDictionary));
    }

    // Members are built in this order and destroyed in reverse: the harness exists before the
    // application starts and outlives it, and so does the temporary directory.
    ui::Harness h;
    testsupport::TempDir dir;
    CLumeros2App app;
};

TEST_F(EpRCommands, ANewUserOpensTheTemplateLoadsTheDictionaryAndSingsFromTheControlDialog)
{
    OpenTemplate();
    CWorkspace& ws = *Current();
    EXPECT_EQ(ws.WorkspaceType, kSingerTemplateWorkspace);
    ASSERT_NE(ws.SingerTemplate->GetPhonemeModel(), nullptr);
    // Pointer equality: the phoneme model refers to the workspace's own input track, not to a copy
    // of it.
    EXPECT_EQ(ws.SingerTemplate->GetPhonemeModel()->GetTemplates(), ws.FindTrack(ws.InputTrack));
    for (int id : {cmd::kLoadPhoneticDictionary, cmd::kEpRRealtimeControl, cmd::kLoadArticulationFunctions,
                   cmd::kLoadWhisperExcitation, cmd::kSynthesizeFromTemplate})
        EXPECT_NE(Frame().menu()->state(id), MenuModel::kAbsent) << id;
    // Nothing here can be analysed or gives synthesis an output track: both commands are greyed.
    for (int id : {cmd::kAnalyze, cmd::kSynthesize}) {
        // The state is a set of flags, so the greyed bit is tested with a mask. Choosing a greyed
        // item must also return false.
        EXPECT_TRUE(Frame().menu()->state(id) & MenuModel::kGreyed) << id;
        EXPECT_FALSE(Frame().chooseMenuItem(id)) << id;
    }

    // Without a dictionary the dialog does not open.
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kEpRRealtimeControl));
    // The menu item itself is enabled, so choosing it succeeds; the refusal shows as a message,
    // and the empty modal list proves that no dialog ran.
    EXPECT_TRUE(WasShown("The phonetic dictionary is needed"));
    EXPECT_TRUE(h.modalsRun().empty());

    LoadDictionary();
    ASSERT_NE(ws.Dictionary, nullptr);
    EXPECT_EQ(ws.SingerTemplate->GetPhonemeModel()->GetDictionary(), ws.Dictionary);

    int runs = 0;
    // The handler is registered first because the dialog is modal and runs inside the menu call
    // below. If the assertion in the lambda fails, it leaves the lambda alone; runs then stays 0
    // and the check after the call fails too.
    h.onModal(CEpRRealtimeControlDlg::kDialogId, [&](Dialog& d) {
        auto& dialog = static_cast<CEpRRealtimeControlDlg&>(d);
        EXPECT_EQ(dialog.m_pSingerTemplate, ws.SingerTemplate.get());
        dialog.click(CEpRRealtimeControlDlg::kStart);
        ASSERT_NE(dialog.GetPlayingThread(), nullptr);
        EXPECT_TRUE(testsupport::WaitUntil([&] { return dialog.GetPlayingThread()->GetRunCount() >= 1; }, 60000));
        // The count is taken while the thread is still playing, before Stop is clicked.
        runs = dialog.GetPlayingThread()->GetRunCount();
        dialog.click(CEpRRealtimeControlDlg::kStop);
        dialog.click(kIdOk);
    });
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kEpRRealtimeControl));
    EXPECT_GE(runs, 1);
    // The null device played what the engine sang: a block per frame, not silence.
    const std::vector<std::int16_t> stream = h.sound().stream();
    // Fatal, because max_element of an empty stream would give an end iterator that must not be
    // dereferenced. The peak limit of 300 is about 1% of the 16-bit full scale of 32767.
    ASSERT_GT(stream.size(), 4096u);
    EXPECT_GT(*std::max_element(stream.begin(), stream.end()), 300);
    EXPECT_EQ(h.sound().rate(), 22050);

    // The EpR template runs sing only in an SMS-file workspace: here they change nothing.
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kSynthesizeFromTemplate));
    EXPECT_EQ(ws.OutputSound, nullptr);
    EXPECT_FALSE(ws.OutputTrack.IsValid());
}

TEST_F(EpRCommands, TheTemplateRunsSingTheTrackOfAnSmsFileWorkspaceAndReplaceTheirOutput)
{
    // The same file as in OpenTemplate, but opened through File Open: the command, not the file,
    // decides the kind of workspace.
    h.prompts().expect("Open file", (kDemo / "template.sms").string());
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kFileOpen));
    ASSERT_NE(Current(), nullptr);
    CWorkspace& ws = *Current();
    ASSERT_EQ(ws.WorkspaceType, kSmsFileWorkspace);
    // The checks, in order.
    app.onCommand(cmd::kSynthesizeFromTemplate);
    EXPECT_TRUE(WasShown("The phonetic dictionary is needed"));
    LoadDictionary();
    app.onCommand(cmd::kSynthesizeFromPhonemeModel);
    EXPECT_TRUE(WasShown("The singer template is needed"));
    // Called on the manager directly so that the return code 10 is checked along with the message.
    // The dictionary is loaded by now, but there is still no phoneme model.
    EXPECT_EQ(app.GetWorkspaceManager().SynthesizeWithEpRTemplate(&ws, ws.FindTrack(ws.InputTrack), 0), 10);
    EXPECT_TRUE(WasShown("Phonetic Model not loaded!"));
    EXPECT_EQ(ws.OutputSound, nullptr);
    h.prompts().expect("Open file", (kDemo / "template.sms").string());
    app.onCommand(cmd::kLoadPhonemeTemplates);
    ASSERT_NE(ws.SingerTemplate->GetPhonemeModel(), nullptr);

    // The template command comes twice so that a run also meets the output of its own kind. The
    // count must stay at 2; a run that added its output without removing the old one would make it
    // 3 on the second pass.
    for (int command : {cmd::kSynthesizeFromTemplate, cmd::kSynthesizeFromTemplate, cmd::kSynthesizeFromPhonemeModel,
                        cmd::kSynthesizeFromModelFile}) {
        // Queued for this command alone, as the other runs ask for no file.
        if (command == cmd::kSynthesizeFromModelFile)
            h.prompts().expect("Load SMS model file", (kDemo / "template.sms").string());
        app.onCommand(command);
        ASSERT_NE(ws.OutputSound, nullptr) << command;
        EXPECT_GT(ws.OutputSound->GetSampleCount(), 2048) << command;
        EXPECT_TRUE(ws.OutputTrack.IsValid()) << command;
        // Each run replaces the output generic of the one before.
        EXPECT_EQ(ws.SmsFile->GetGenericCount(), 2) << command;
    }
    // Apply time scale... changes nothing.
    CSound* sound = ws.OutputSound.get();
    // Tried through the manager and through the command; the same sound pointer and generic count
    // show that neither replaced the output.
    EXPECT_EQ(app.GetWorkspaceManager().ApplyTimeScale(&ws), 0);
    app.onCommand(cmd::kApplyTimeScale);
    EXPECT_EQ(ws.OutputSound.get(), sound);
    EXPECT_EQ(ws.SmsFile->GetGenericCount(), 2);
}

TEST_F(EpRCommands, TheLoadersTakeFunctionsAndWhisperAndRefuseWhatTheyCannotRead)
{
    // No track in the workspace: the function loaders refuse.
    const std::string tone = dir.file("tone.wav");
    ASSERT_EQ(
        testsupport::runPeer({"sox", "-n", "-r", "22050", "-b", "16", "-c", "1", tone, "synth", "0.3", "sine", "220"})
            .exitCode,
        0);
    h.prompts().expect("Open file", tone);
    // Answering No leaves the workspace without an input track, which the refusals below depend
    // on.
    h.messages().expect("Do you want to load the input sound file?", kAnswerNo);
    ASSERT_TRUE(Frame().chooseMenuItem(cmd::kFileOpen));
    ASSERT_NE(Current(), nullptr);
    app.onCommand(cmd::kLoadArticulationFunctions);
    EXPECT_TRUE(WasShown("Singer template not loaded!"));
    app.onCommand(cmd::kSynthesizeFromTemplate);
    EXPECT_TRUE(WasShown("The phonetic dictionary is needed"));

    // A workspace is already open here, so opening the template first asks whether to close it.
    h.messages().expect("Do you want to close the current workspace and open a new workspace?", kAnswerYes);
    OpenTemplate();
    LoadDictionary();
    CSingerTemplate& voice = *Current()->SingerTemplate;

    // A "TEM " file with one articulation function, and a damaged one.
    CSingerTemplate made;
    auto f = std::make_unique<ArticulationFunction>();
    f->beginPhoneme = 0;
    f->endPhoneme = 5;
    // release() gives up the unique_ptr's ownership, so the function is not deleted here as well
    // when f goes out of scope.
    made.SetArticulationFunction(f.release(), 0);
    const std::string good = dir.file("functions.sms");
    {
        // The inner block ends the file object's life before the bytes are read back below.
        auto file = CChunkFile::OpenFile(good, "wb");
        ASSERT_EQ(made.Write(file.get()), 0);
    }
    const std::string damaged = dir.file("damaged.sms");
    std::string bytes = testsupport::readFileBytes(good);
    // Nine bytes are cut from the end and the new total is written over bytes 4 to 7, so the
    // stored length agrees with the shortened file: 100 bytes would become 91, with 91 stored.
    bytes.resize(bytes.size() - 9);
    const int length = static_cast<int>(bytes.size());
    std::memcpy(&bytes[4], &length, 4);
    testsupport::writeFileBytes(damaged, bytes);
    // The damaged file comes first, so the count of 1 below also shows that its failure does not
    // stop the good file from loading.
    h.prompts().expect("Load singer template articulation functions", std::vector<std::string>{damaged, good});
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kLoadArticulationFunctions));
    EXPECT_TRUE(WasShown("Cannot read the functions of " + damaged));
    EXPECT_EQ(voice.GetArticulationFunctionCount(), 1);
    // The lookup passes the end phoneme 5 before the begin phoneme 0, and finds the function in
    // slot 0, where it was set.
    EXPECT_EQ(voice.FindArticulationFunction(5, 0), 0);

    // Phoneme templates from a file without track 0 of generic 0: refused, the templates stay.
    const CPhonemeModel* templates = voice.GetPhonemeModel();
    // Saved from a CSmsFile to which nothing was added. The model pointer is taken beforehand, to
    // show that the refused load did not replace the model.
    const std::string empty = dir.file("empty.sms");
    {
        CSmsFile none;
        ASSERT_EQ(none.Save(empty.c_str(), 0, nullptr, 0, nullptr, 1, 0xFFFFFFFu), 0);
    }
    h.prompts().expect("Open file", empty);
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kLoadPhonemeTemplates));
    EXPECT_TRUE(WasShown("Template not loaded!!!"));
    EXPECT_EQ(voice.GetPhonemeModel(), templates);

    h.prompts().expect("Load Whisper Excitation", std::vector<std::string>{(kDemo / "phonetic.sms").string()});
    EXPECT_TRUE(Frame().chooseMenuItem(cmd::kLoadWhisperExcitation));
    ASSERT_NE(voice.GetWhisperExcitation(), nullptr);
    EXPECT_GT(voice.GetWhisperExcitation()->GetRegionCount(), 0);
}

} // namespace
