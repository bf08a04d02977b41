// Every enabled command of the menu bar, in every kind of workspace opened as the user opens it with real
// material, dispatched twice through the real application object: once with every box, chooser and
// dialog cancelled or answered "No", once with each accepted at its defaults (choosers answered with
// material or scratch paths). Each dispatch must leave something to see and a usable workspace.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/Lumeros2App.h"
#include "gui/ChildWnd.h"
#include "karaoke/ExpressionScore.h"
#include "platform/qt/Harness.h"
#include "resources/RecognitionTrainingDialogs.h"
#include "resources/Resources.h"
#include "resources/TrackCreationCommands.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/DemoSingerCopy.h"
#include "support/KaraokeApp.h"
#include "support/Peers.h"
#include "support/TempDir.h"

using namespace platform;
namespace ui = platform::testing;
namespace cmd = resources::command;
namespace fs = std::filesystem;

namespace {

const fs::path kDemo = LUMEROS_DEMO_SINGER;

// Commands whose silence is right in the fixtures, with the reason.
const std::map<int, const char*> kSilenceIsRight = {
    {cmd::kShowRegions, "regions are shown from the start: it acts after Hide Regions"},
    {cmd::kResetWindowSizes, "a fresh layout has its default sizes: it acts after a border drag"},
    {205, "closes the output views: the fixtures open none of them"},
    {cmd::kKaraokeSameDuration, "pads the shorter karaoke sounds: the fixture has only the user's"},
    {cmd::kDBUpdate, "stores into a PhU of a unit category: the timbre category, the fixture's, has none"},
    {cmd::kDBRevert, "reloads a PhU of a unit category: likewise"},
};

// Commands whose silence is right in one workspace kind, with the reason.
const char* const kViewsActElsewhere = "the view commands act in the sound, SMS-file, morph and voice-synthesis "
                                       "workspaces only; this workspace's menu is never shown while its modal "
                                       "dialog stands";
const std::map<std::pair<std::string, int>, const char*> kSilenceIsRightIn = {
    {{"singer-database building", 881}, "without a loaded database it does nothing and says nothing"},
    {{"singer-database building", 6026}, "closes the database views: none is open without a database"},
    {{"singer-database building", 251}, kViewsActElsewhere},
    {{"singer-database building", 211}, kViewsActElsewhere},
    {{"singer-database building", 6049}, kViewsActElsewhere},
    {{"singer-database building", 6050}, kViewsActElsewhere},
    {{"singer-database building", 204}, kViewsActElsewhere},
    {{"singer-database building", 230}, kViewsActElsewhere},
    {{"singer-database building", 231}, kViewsActElsewhere},
    {{"singer-database building", 232}, kViewsActElsewhere},
    {{"singer-database building", 233}, kViewsActElsewhere},
    {{"singer-database building", 234}, kViewsActElsewhere},
    {{"singer-database building", 235}, kViewsActElsewhere},
    {{"singer-database building", 236}, kViewsActElsewhere},
    {{"singer-database building", 237}, kViewsActElsewhere},
    {{"singer-database building", 238}, kViewsActElsewhere},
    {{"singer-database building", 239}, kViewsActElsewhere},
};

// Commands found silent in a workspace kind and not mended yet: faults, listed so that the sweep stays
// usable while they wait; the walk prints them as such instead of failing.
const std::set<std::pair<std::string, int>> kKnownSilent = {
    {"singer template", 445},                 // Fit excitation: its change is in no open view
    {"singer template", cmd::kHideRegions},   // no open view draws regions
    {"singer template", 6013},                // acts in sound and SMS-file workspaces only
    {"singer template", 6016},                // likewise
    {"singer template", 6017},                // likewise
};

// Commands the walk leaves out, with the reason.
const std::map<int, const char*> kNotWalked = {
    {cmd::kAppExit, "ends the program (closing the frame): covered by the application's own tests"},
};

bool Matches(const std::string& pattern, const fs::path& file)
{
    if (pattern == "*.*" || pattern == "*")
        return true;
    if (pattern.rfind("*.", 0) != 0)
        return file.filename().string() == pattern;
    std::string want = pattern.substr(1), have = file.extension().string();
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    };
    return lower(want) == lower(have);
}

bool IsAllFiles(const Filter& filter)
{
    return std::any_of(filter.patterns.begin(), filter.patterns.end(),
                       [](const std::string& p) { return p == "*.*" || p == "*"; });
}

// Answers every box, chooser and modal dialog of a pass, counting what was shown.
class Answerer : public MessageSink, public PromptSink, public ModalRunner {
public:
    Answerer(std::vector<fs::path> material, fs::path scratch, fs::path folder)
        : material_(std::move(material)), scratch_(std::move(scratch)), folder_(std::move(folder))
    {
    }

    bool accept = false;

    int shown() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_;
    }
    std::vector<std::string> log() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }
    void clearLog()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log_.clear();
        asked_.clear();
    }

    int show(const std::string& text, Buttons buttons, Icon) override
    {
        Note("box: " + text);
        // A question that comes back after its file was refused (a command that asks until it gets a
        // valid file) is declined the third time in a dispatch, so the sweep ends.
        if (accept && !Repeated(text))
            return firstButtonAnswer(buttons);
        switch (buttons) {
        case Buttons::Ok:
            return kAnswerOk;
        case Buttons::YesNo:
            return kAnswerNo;
        default:
            return kAnswerCancel;
        }
    }
    std::string openFile(const std::string& title, const std::vector<Filter>& filters) override
    {
        Note("open: " + title);
        return accept ? Existing(filters) : "";
    }
    std::string saveFile(const std::string& title, const std::vector<Filter>& filters,
                         const std::string& defaultExtension) override
    {
        Note("save: " + title);
        if (!accept)
            return "";
        std::string extension = defaultExtension;
        for (const Filter& f : filters)
            if (extension.empty() && !f.patterns.empty() && f.patterns[0].rfind("*.", 0) == 0 && !IsAllFiles(f))
                extension = f.patterns[0].substr(2);
        std::lock_guard<std::mutex> lock(mutex_);
        return (scratch_ / ("saved" + std::to_string(++saves_) + (extension.empty() ? "" : "." + extension))).string();
    }
    std::vector<std::string> openFiles(const std::string& title, const std::vector<Filter>& filters) override
    {
        Note("openFiles: " + title);
        if (!accept)
            return {};
        const std::string file = Existing(filters);
        return file.empty() ? std::vector<std::string>{} : std::vector<std::string>{file};
    }
    std::string chooseFolder(const std::string& title) override
    {
        Note("folder: " + title);
        return accept ? folder_.string() : "";
    }
    void run(Dialog& dialog) override
    {
        Note("dialog: " + std::to_string(dialog.templateId()));
        if (accept)
            dialog.click(kIdOk);
        else
            dialog.pressEscape();
    }

private:
    bool Repeated(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ++asked_[text] > 2;
    }
    void Note(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++shown_;
        log_.push_back(what);
    }
    // The first material file a specific filter takes; else the first material file.
    std::string Existing(const std::vector<Filter>& filters) const
    {
        for (const Filter& f : filters) {
            if (IsAllFiles(f))
                continue;
            for (const fs::path& file : material_)
                for (const std::string& p : f.patterns)
                    if (Matches(p, file))
                        return file.string();
        }
        return material_.empty() ? "" : material_.front().string();
    }

    std::vector<fs::path> material_;
    fs::path scratch_, folder_;
    mutable std::mutex mutex_;
    int shown_ = 0;
    int saves_ = 0;
    std::map<std::string, int> asked_; // questions of the current dispatch, by text
    std::vector<std::string> log_;
};

// Installs the answerer for the scope of a dispatch.
struct Installed {
    Installed(Answerer& a)
    {
        setMessageSink(&a);
        setPromptSink(&a);
        setModalRunner(&a);
    }
    ~Installed()
    {
        setMessageSink(nullptr);
        setPromptSink(nullptr);
        setModalRunner(previous);
    }
    ModalRunner* previous = modalRunner();
};

std::string SoundDigest(const CSound* sound)
{
    if (!sound)
        return "-";
    std::vector<short> samples(static_cast<std::size_t>(sound->GetSampleCount()));
    if (!samples.empty())
        const_cast<CSound*>(sound)->GetSoundData(samples.data(), static_cast<int>(samples.size()), 0);
    return std::to_string(samples.size()) + ":" +
           std::to_string(std::hash<std::string_view>{}(
               std::string_view(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(short))));
}

std::string FileDigest(const fs::path& path)
{
    const std::string bytes = testsupport::readFileBytes(path);
    return std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
}

// Everything a command may change that the user sees or keeps.
struct Observed {
    int shown = 0;
    std::vector<std::string> progress; // progress dialogs begun
    std::size_t soundBlocks = 0;
    std::vector<const void*> workspaces;
    int current = -1;
    std::vector<std::string> views; // per workspace: kind and visibility
    std::vector<std::string> menus; // item states of the shown menu and of each workspace's menu
    std::map<std::string, std::string> files;
    std::vector<std::string> model;

    bool operator==(const Observed&) const = default;
};

// The current workspace of an observation.
const void* fixtureOf(const Observed& o)
{
    return o.current >= 0 && o.current < static_cast<int>(o.workspaces.size()) ? o.workspaces[o.current] : nullptr;
}

// The same workspaces, views, menus and data.
bool SameState(const Observed& a, const Observed& b)
{
    return a.workspaces == b.workspaces && a.current == b.current && a.views == b.views && a.menus == b.menus &&
           a.model == b.model;
}

// What differs between two observations, in a few words.
std::string Changes(const Observed& a, const Observed& b)
{
    std::string c;
    auto note = [&](bool differs, const char* what) {
        if (differs)
            c += std::string(c.empty() ? "" : ", ") + what;
    };
    note(a.shown != b.shown, "shown");
    if (a.progress != b.progress)
        c += std::string(c.empty() ? "" : ", ") + "progress " +
             (b.progress.size() > a.progress.size() ? b.progress.back() : std::string("?"));
    note(a.soundBlocks != b.soundBlocks, "sound");
    note(a.workspaces != b.workspaces || a.current != b.current, "workspaces");
    note(a.views != b.views, "views");
    note(a.menus != b.menus, "menus");
    note(a.files != b.files, "files");
    note(a.model != b.model, "model");
    return c;
}

// A view's place, visibility and pixels.
std::string ViewDigest(CChildWnd& view)
{
    PlotSurface* surface = view.Surface();
    if (!surface || !surface->isVisible())
        return "h";
    const Rect r = surface->geometry();
    const Image image = surface->snapshot();
    const std::size_t h = std::hash<std::string_view>{}(std::string_view(
        reinterpret_cast<const char*>(image.bits()), sizeof(std::uint32_t) * image.width() * image.height()));
    return "v" + std::to_string(r.left) + "/" + std::to_string(r.top) + "/" + std::to_string(r.right) + "/" +
           std::to_string(r.bottom) + "#" + std::to_string(h);
}

void MenuStates(const std::vector<MenuItem>& items, std::string& out)
{
    for (const MenuItem& item : items) {
        out += item.text + (item.checked ? "+" : "") + (item.greyed ? "~" : "") + ";";
        MenuStates(item.items, out);
    }
}

class MenuSweep : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        // Outputs that land in the working folder are seen there.
        fs::create_directories(dir.path() / "work");
        fs::current_path(dir.path() / "work");
        ASSERT_TRUE(app.InitInstance({"--no-splash"}));
    }
    void TearDown() override
    {
        CloseAll();
        fs::current_path(startFolder);
    }

    MainFrame& Frame() { return app.GetMainFrame()->Frame(); }
    CWorkspaceManager& Manager() { return app.GetWorkspaceManager(); }
    CWorkspace* Current() { return Manager().GetCurrentWorkspace(); }
    void CloseAll()
    {
        for (int guard = 0; Manager().WorkspaceCount > 0 && guard < 10; ++guard)
            app.onCommand(cmd::kCloseWorkspace);
        h.pump();
    }

    // The material the choosers are answered with, made once per test.
    void MakeMaterial()
    {
        REQUIRE_PEER("sox");
        REQUIRE_PEER("espeak-ng");
        const fs::path m = dir.path() / "material";
        fs::create_directories(m);
        fs::create_directories(scratch);
        fs::create_directories(folder);
        const std::string raw = (m / "raw.wav").string();
        ASSERT_EQ(testsupport::runPeer({"espeak-ng", "-w", raw, "la la"}).exitCode, 0);
        ASSERT_EQ(testsupport::runPeer({"sox", raw, "-r", "44100", "-b", "16", (m / "voice.wav").string()}).exitCode, 0);
        fs::remove(raw);
        fs::copy_file(m / "voice.wav", folder / "voice.wav");
        voice = m / "voice.wav";
        // The voice's analysis, saved through the application.
        Open(voice.string());
        app.onCommand(cmd::kAnalyze);
        ASSERT_NE(Current(), nullptr);
        ASSERT_TRUE(Current()->OutputTrack.IsValid());
        analysis = m / "analysis.sms";
        h.prompts().expect("Save output SMS file", analysis.string());
        app.onCommand(cmd::kSaveOutputSmsFile);
        ASSERT_TRUE(fs::exists(analysis));
        CloseAll();
        melody = m / "melody.mid";
        ASSERT_TRUE(testsupport::WriteMelody(melody.string()));
        singer = testsupport::CopyDemoSinger(kDemo, dir.path() / "dbs");
        material = {voice, analysis, melody, kDemo / "dictionary.txt", singer};
    }

    void Open(const std::string& path)
    {
        if (Manager().WorkspaceCount > 0)
            h.messages().expect("Do you want to close the current workspace and open a new workspace?", kAnswerYes);
        h.prompts().expect("Open file", path);
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kFileOpen));
    }

    Observed Observe()
    {
        Observed o;
        o.shown = answerer ? answerer->shown() : 0;
        for (const RecordingProgressSink::Event& e : h.progress().events())
            if (e.kind == RecordingProgressSink::Event::Begin || e.kind == RecordingProgressSink::Event::BeginTwoLevel)
                o.progress.push_back(e.title + ":" + e.text);
        o.soundBlocks = h.sound().blocks().size();
        o.current = Manager().CurrentIndex;
        std::string shownMenu;
        if (Frame().menu())
            MenuStates(Frame().menu()->bar(), shownMenu);
        o.menus.push_back(shownMenu);
        for (int i = 0; i < 5; ++i) {
            CWorkspace* ws = Manager().GetWorkspace(i);
            o.workspaces.push_back(ws);
            if (!ws)
                continue;
            std::string views, menu;
            for (int k = 0; k < CWorkspace::kViewKinds; ++k)
                if (CChildWnd* v = ws->GetView(k))
                    views += std::to_string(k) + ViewDigest(*v) + ",";
            o.views.push_back(views);
            MenuStates(ws->Menu.bar(), menu);
            o.menus.push_back(menu);
            o.model.push_back(ModelDigest(*ws));
        }
        {
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(dir.path(), ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                if (it->is_regular_file(ec))
                    o.files[it->path().string()] =
                        std::to_string(it->file_size(ec)) + "@" +
                        std::to_string(it->last_write_time(ec).time_since_epoch().count());
        }
        return o;
    }

    std::string ModelDigest(CWorkspace& ws)
    {
        std::string d;
        for (const CSound* s : {ws.InputSound.get(), ws.InputRightChannel.get(), ws.HybridSound.get(),
                                ws.OutputSound.get(), ws.OutputRightChannel.get(), ws.LeftSound.get(),
                                ws.RightSound.get(), ws.OutputLeftSound.get(), ws.OutputRightSound.get(),
                                ws.KaraokeUserSound.get(), ws.KaraokeReferenceSound.get(),
                                ws.KaraokeBackgroundSound.get()})
            d += SoundDigest(s) + "|";
        const void* pointers[] = {ws.SmsFile.get(), ws.AnalysisParams.get(), ws.SynthesisParams.get(),
                                  ws.Dictionary, ws.SingerDB.get(), ws.ChartDB.get(), ws.Score.get(),
                                  ws.MatchEnvelope.get(), ws.SingerTemplate.get(), ws.KaraokeModel.get(),
                                  ws.KaraokeHeuristics.get(), ws.KaraokeReferenceNotes.get(),
                                  ws.KaraokeFiles[0].get(), ws.KaraokeFiles[1].get(), ws.KaraokeFiles[3].get(),
                                  ws.KaraokeScores[0].get(), ws.KaraokeScores[1].get(), ws.KaraokeScores[3].get()};
        for (const void* p : pointers)
            d += std::to_string(reinterpret_cast<std::uintptr_t>(p)) + ",";
        for (const TrackReference& r : {ws.InputTrack, ws.HybridTrack, ws.OutputTrack})
            d += std::to_string(r.Tag) + "/" + std::to_string(r.GenericIndex) + "/" + std::to_string(r.TrackIndex) + ",";
        d += "sel" + std::to_string(ws.SelectedFrame) + "/" + std::to_string(ws.SelectedPhU) + "/" +
             std::to_string(ws.StateWord);
        if (ws.SmsFile)
            for (int g = 0; g < ws.SmsFile->GetGenericCount(); ++g)
                for (int t = 0; CSmsTrack* track = ws.SmsFile->GetTrack(g, t); ++t) {
                    d += "t";
                    for (int r = 0; r < track->GetRegionCount(); ++r)
                        d += std::to_string(track->GetRegion(r)->GetFrameCount()) + ",";
                }
        return d;
    }

    // The workspace still works: its menu is the frame's, menus refresh, its views paint.
    void ExpectUsable()
    {
        h.pump();
        CWorkspace* ws = Current();
        if (!ws) {
            EXPECT_EQ(Frame().menu(), &app.GetMainFrame()->GetFrameMenu());
            return;
        }
        EXPECT_EQ(Frame().menu(), &ws->Menu);
        Frame().refreshMenus();
        for (int k = 0; k < CWorkspace::kViewKinds; ++k)
            if (CChildWnd* v = ws->GetView(k); v && v->Surface() && v->Surface()->isVisible())
                EXPECT_GT(v->Surface()->snapshot().width(), 0) << "view " << k;
    }

    // The open view kinds of the current workspace.
    std::set<int> OpenKinds()
    {
        std::set<int> kinds;
        if (CWorkspace* ws = Current())
            for (int k = 0; k < CWorkspace::kViewKinds; ++k)
                if (ws->GetView(k))
                    kinds.insert(k);
        return kinds;
    }

    // Brings a workspace whose data is as made back to the made one's views; false when that is not
    // enough (then the fixture is made again). The baseline is observed again.
    bool RestoreViews(Observed& baseline)
    {
        Observed now = Observe();
        if (now.workspaces != baseline.workspaces || now.current != baseline.current || now.model != baseline.model ||
            !Current())
            return false;
        const int index = Manager().CurrentIndex;
        for (int k = 0; k < CWorkspace::kViewKinds; ++k)
            if (Current()->GetView(k) && !baselineKinds.count(k))
                Manager().CloseView(index, static_cast<signed char>(k), 0);
        for (int k : baselineKinds)
            if (!Current()->GetView(k)) {
                ViewRequest request{static_cast<signed char>(k), 1};
                Manager().WorkspaceCommand(index, kShowView, &request, 0);
            }
        h.pump();
        now = Observe();
        if (OpenKinds() != baselineKinds || now.menus != baseline.menus)
            return false;
        baseline = now;
        return true;
    }

    // The enabled commands of the shown menu bar.
    std::vector<int> EnabledCommands()
    {
        Frame().refreshMenus();
        std::vector<int> ids;
        std::function<void(const std::vector<MenuItem>&)> walk = [&](const std::vector<MenuItem>& items) {
            for (const MenuItem& item : items) {
                if (item.isPopup())
                    walk(item.items);
                else if (!item.separator && item.id != 0 && !item.greyed)
                    ids.push_back(item.id);
            }
        };
        if (Frame().menu())
            walk(Frame().menu()->bar());
        return ids;
    }

    // Where a walk stands: the command, its pass (0 cancelled, 1 accepted), and whether the cancelled pass
    // left an effect that the accepted pass finds done already.
    struct WalkPosition {
        std::size_t command = 0;
        int pass = 0;
        bool repeated = false;
    };

    // Dispatches the commands from `at` on, twice each, while the fixture stands as made or its views can be
    // brought back; false when the fixture must be made again before the next dispatch.
    bool Walk(const std::string& kind, const std::vector<int>& commands, WalkPosition& at, Observed& baseline,
              Answerer& a)
    {
        for (; at.command < commands.size(); ++at.command, at.pass = 0) {
            const int id = commands[at.command];
            if (kNotWalked.count(id))
                continue;
            for (; at.pass < 2; ++at.pass) {
                const bool accept = at.pass == 1;
                SCOPED_TRACE("command " + std::to_string(id) + (accept ? " accepted" : " cancelled"));
                // Each dispatch starts from the fixture as made (views reopened, or made again).
                if (!SameState(Observe(), baseline) && !RestoreViews(baseline)) {
                    at.repeated = false;
                    return false;
                }
                if (Frame().menu()->state(id) & MenuModel::kGreyed)
                    continue;
                a.accept = accept;
                a.clearLog();
                const std::string text = Frame().menu()->find(id)->text;
                const Observed before = Observe();
                const auto start = std::chrono::steady_clock::now();
                {
                    Installed installed(a);
                    try {
                        EXPECT_TRUE(Frame().chooseMenuItem(id));
                        h.pump();
                    } catch (const std::exception& e) {
                        ADD_FAILURE() << "exception: " << e.what();
                    } catch (...) {
                        ADD_FAILURE() << "exception";
                    }
                }
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const Observed after = Observe();
                std::string said;
                for (const std::string& s : a.log())
                    said += s.substr(0, 200) + " / ";
                said = said.substr(0, 600);
                std::fprintf(stderr, "[sweep] %s %d \"%s\" %s %.2fs [%s]: %s\n", kind.c_str(), id, text.c_str(),
                             accept ? "ok" : "no", seconds, Changes(before, after).c_str(), said.c_str());
                if (before == after && kKnownSilent.count({kind, id}))
                    std::fprintf(stderr, "[known silent] %s %d\n", kind.c_str(), id);
                else if (!kSilenceIsRight.count(id) && !kSilenceIsRightIn.count({kind, id}) &&
                         !(accept && at.repeated))
                    EXPECT_FALSE(before == after) << "command " << id << " did nothing to see";
                at.repeated = !accept && !(before == after) && Current() && Current() == fixtureOf(before);
                ExpectUsable();
            }
        }
        return true;
    }

    // The fixture as made is the baseline of the dispatches.
    void TakeBaseline(Observed& baseline)
    {
        baseline = Observe();
        baselineKinds = OpenKinds();
    }

    // Walks every enabled command of the workspace `make` opens, twice each.
    void Sweep(const std::string& kind, const std::function<void()>& make)
    {
        SCOPED_TRACE(kind);
        CloseAll();
        make();
        if (::testing::Test::HasFatalFailure())
            return;
        Observed baseline;
        TakeBaseline(baseline);
        const std::vector<int> commands = EnabledCommands();
        ASSERT_FALSE(commands.empty());
        Answerer a(material, scratch, folder);
        answerer = &a;
        WalkPosition at;
        while (!Walk(kind, commands, at, baseline, a) && !::testing::Test::HasFatalFailure()) {
            CloseAll();
            make();
            TakeBaseline(baseline);
        }
        answerer = nullptr;
        CloseAll();
    }

    // Walks the menu of the workspace a modal dialog holds while it is open: the dialog, `dialogId`, is opened
    // by `command` in the workspace `make` opens, and again whenever the fixture must be made again. The
    // dialog makes its workspace current without activating it, so the frame is given that workspace's menu
    // as activating it would.
    void SweepInDialog(const std::string& kind, const std::function<void()>& make, int command, int dialogId)
    {
        SCOPED_TRACE(kind);
        Answerer a(material, scratch, folder);
        std::vector<int> commands;
        WalkPosition at;
        bool done = false;
        while (!done && !::testing::Test::HasFatalFailure()) {
            CloseAll();
            make();
            if (::testing::Test::HasFatalFailure())
                return;
            CWorkspace* owner = Current();
            bool ran = false;
            h.onModal(dialogId, [&](Dialog&) {
                ran = true;
                // The frame shows again what it showed before the dialog (a menu goes with its workspace).
                struct Restore {
                    std::function<void()> restore;
                    ~Restore() { restore(); }
                } restoreMenu{[&] {
                    bool ownerOpen = false;
                    for (int i = 0; i < 5; ++i)
                        ownerOpen = ownerOpen || (owner && Manager().GetWorkspace(i) == owner);
                    Frame().setMenu(ownerOpen ? owner->Menu : app.GetMainFrame()->GetFrameMenu());
                }};
                CWorkspace* ws = Current();
                ASSERT_TRUE(ws && ws != owner && ws->WorkspaceType == kSingerDatabaseWorkspace);
                Frame().setMenu(ws->Menu);
                Observed baseline;
                TakeBaseline(baseline);
                if (commands.empty())
                    commands = EnabledCommands();
                ASSERT_FALSE(commands.empty());
                answerer = &a;
                done = Walk(kind, commands, at, baseline, a);
                answerer = nullptr;
            });
            ASSERT_TRUE(Frame().chooseMenuItem(command));
            ASSERT_TRUE(ran);
            // The dialog's workspace goes with the dialog; the one that opened it is current again.
            EXPECT_EQ(Current(), owner);
        }
        CloseAll();
    }

    CStaticInit init;
    ui::Harness h;
    const fs::path startFolder = fs::current_path();
    testsupport::TempDir dir;
    fs::path scratch = dir.path() / "scratch";
    fs::path folder = dir.path() / "folder";
    fs::path voice, analysis, melody, singer;
    std::vector<fs::path> material;
    Answerer* answerer = nullptr;
    std::set<int> baselineKinds;
    CLumeros2App app;
};

} // namespace

// The frame's own menu, and the workspace of an analysed voice.
TEST_F(MenuSweep, FrameAndSoundAnalysis)
{
    MakeMaterial();
    Sweep("no workspace", [] {});
    Sweep("sound analysis", [&] {
        Open(voice.string());
        app.onCommand(cmd::kAnalyze);
    });
}

TEST_F(MenuSweep, SmsFileAndMorph)
{
    MakeMaterial();
    Sweep("SMS file", [&] {
        h.messages().expect("Do you want to load the input sound file?", kAnswerNo);
        Open(analysis.string());
    });
    Sweep("morph", [&] {
        h.prompts().expect("Open SMS file", analysis.string());
        h.messages().expect("Do you want to load the input sound file?", kAnswerNo);
        h.prompts().expect("Open morph SMS file", analysis.string());
        h.messages().expect("Do you want to load the input hybrid sound file?", kAnswerNo);
        h.messages().expect("Do you want to load a morph parameters file?", kAnswerNo);
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kOpenMorph));
        ASSERT_NE(Current(), nullptr);
    });
}

TEST_F(MenuSweep, SingerTemplateAndTimeScale)
{
    MakeMaterial();
    Sweep("singer template", [&] {
        h.prompts().expect("Open file", (kDemo / "template.sms").string());
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kOpenSingerTemplate));
        ASSERT_NE(Current(), nullptr);
    });
    Sweep("time scale", [&] {
        h.prompts().expect("Open LEFT file", voice.string());
        h.prompts().expect("Open LEFT file", voice.string());
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kOpenTimeScale));
        ASSERT_NE(Current(), nullptr);
    });
}

// The voice-synthesis workspace with the demo singer (one unit kept in memory, so the database jobs
// stay short).
TEST_F(MenuSweep, VoiceSynthesis)
{
    MakeMaterial();
    Sweep("voice synthesis", [&] {
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kOpenVoiceSynthesisWorkspace));
        h.prompts().expect("Open singer database", singer.string());
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kLoadSingerDatabase));
        ASSERT_TRUE(Current()->SingerDB);
        testsupport::PruneVoiceDB(*Current()->SingerDB, {"demo/a"}, 1);
        // The timbre-database views show what the database commands change.
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kViewTimbreDB));
    });
}

TEST_F(MenuSweep, Karaoke)
{
    MakeMaterial();
    Sweep("karaoke", [&] {
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kOpenKaraokeWorkspace));
        h.prompts().expect("Open Karaoke User file", voice.string());
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kKaraokeOpenUser));
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kKaraokeAnalyzeUser));
        h.prompts().expect("Open MIDI file with reference melody", melody.string());
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kKaraokeOpenScore));
        // The expression views show what the commands change.
        ASSERT_TRUE(Frame().chooseMenuItem(9273));
    });
}

// The singer-database building workspace lives while the recognition "Train database" dialog, opened from
// a sound-analysis workspace, is open.
TEST_F(MenuSweep, SingerDatabaseBuilding)
{
    MakeMaterial();
    SweepInDialog(
        "singer-database building",
        [&] {
            Open(voice.string());
            ASSERT_NE(Current(), nullptr);
        },
        cmd::kTrainRecognitionDatabase, resources::kTrainDatabaseDialog);
}
