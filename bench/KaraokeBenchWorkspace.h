// The karaoke workspace the karaoke window benchmarks draw: offscreen, a main frame 2000 pixels
// wide, a 3-minute analysed user take of 300 notes, the user and model scores of the same notes
// (the user's with attack, sustain and release regions), and ten seconds of a sine as each
// recording.
#pragma once

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/WorkspaceManager.h"
#include "core/CoreChunks.h"
#include "gui/MainFrame.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/KaraokePitchEdits.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsModelChunks.h"
#include "smsmodel/Sound.h"
#include "support/KaraokeTake.h"

namespace karaoke_bench {

// Builds a complete karaoke workspace in memory and opens windows on it for drawing. The
// constructor brings up the harness, manager and main frame, creates and activates the workspace,
// then fills its take, scores and sounds from the shared note grid below. Open can then be called
// for a window kind, and the destructor closes the workspaces before the members go.
constexpr double T = 256.0 / 44100.0;
constexpr int kFrames = 31008; // 180 s
constexpr int kNotes = 300;
// Integer division: 31008 / 300 gives 103 frames a note, so the notes span 30900 frames and the
// last 108 carry none.
constexpr int kNoteFrames = kFrames / kNotes;

// Keep one alive at a time: the view manager is set globally, so a second instance would replace
// the first's, and destroying either clears it.
struct Workspace {
    Workspace()
    {
        // Set before the harness starts, as Qt picks its platform when the application is created.
        // The final 0 keeps a value already in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        resources::RegisterBitmaps();
        h = std::make_unique<platform::testing::Harness>();
        manager = std::make_unique<CWorkspaceManager>();
        gui::SetViewManager(manager.get());
        RegisterCoreChunks();
        RegisterSmsModelChunks();
        frame = std::make_unique<CMainFrame>(manager.get());
        frame->OnCreate();
        frame->Frame().setGeometry(platform::Rect{0, 0, 2000, 700});
        frame->Frame().show();
        int index = -1;
        manager->CreateWorkspace(kKaraokeWorkspace, &index, frame.get());
        manager->WorkspaceCommand(index, kActivateWorkspace, nullptr, kShowNormal);
        ws = manager->GetWorkspace(index);
        std::vector<testsupport::TakeNote> notes;
        // Sung notes are inset 4 frames at both ends: note 0 is given 4 and 99, note 1 107 and
        // 202.
        for (int i = 0; i < kNotes; ++i)
            notes.push_back({i * kNoteFrames + 4, (i + 1) * kNoteFrames - 4, Cents(i)});
        auto file = std::make_unique<CSmsFile>();
        CSmsGeneric* generic = file->AddNewGeneric(-1);
        generic->SetLayoutCode(1);
        generic->AppendTrack(testsupport::MakeKaraokeTake(notes, kFrames, T));
        ws->KaraokeFiles[1] = std::move(file);
        // Only slot 1, the user's score, gets regions; slot 3 holds the bare notes.
        for (int s : {1, 3})
            FillScore(*ws->KaraokeScores[static_cast<std::size_t>(s)], s == 1);
        // Pass 0 makes the reference at 440 Hz, pass 1 the user's recording at 550 Hz.
        for (int i = 0; i < 2; ++i) {
            std::vector<short> samples(44100 * 10);
            for (std::size_t k = 0; k < samples.size(); ++k)
                samples[k] = static_cast<short>(8000.0 * std::sin(2 * M_PI * (440.0 + 110 * i) * k / 44100.0));
            auto sound = std::make_unique<CSound>(nullptr);
            sound->SetSampleRate(44100);
            sound->AppendSamples(samples.data(), static_cast<int>(samples.size()));
            (i == 0 ? ws->KaraokeReferenceSound : ws->KaraokeUserSound) = std::move(sound);
        }
    }
    ~Workspace()
    {
        // Index 0 is closed repeatedly, so the loop ends only because each close lowers
        // WorkspaceCount.
        while (manager->WorkspaceCount > 0)
            manager->CloseWorkspace(0);
        // Drops the global pointer while the manager still exists; the members are destroyed after
        // this body.
        gui::SetViewManager(nullptr);
    }

    // A window of the kind, shown in the workspace's view slot, its pane 1920 x 600 pixels.
    template <class Wnd> Wnd& Open(int kind)
    {
        auto window = std::make_unique<Wnd>();
        window->m_pWorkspace = ws;
        window->Create(&frame->Frame().workArea());
        window->MoveWindow(platform::Rect{0, 0, 1920 + 80, 600 + 120}, true);
        window->ShowWindow(true);
        // Taken before the move below, which leaves the pointer empty; the window itself stays
        // where it is.
        Wnd& opened = *window;
        ws->Views[static_cast<std::size_t>(kind)] = std::move(window);
        h->pump();
        return opened;
    }

    // Declaration order matters: destruction runs in reverse, so the frame goes before the manager
    // it was given, and the harness last.
    std::unique_ptr<platform::testing::Harness> h;
    std::unique_ptr<CWorkspaceManager> manager;
    std::unique_ptr<CMainFrame> frame;
    CWorkspace* ws = nullptr;

private:
    // Climbs in semitones from -600 to 500 cents and restarts every 12 notes: note 11 gives 500,
    // note 12 -600 again.
    static float Cents(int note) { return static_cast<float>(100 * (note % 12) - 600); }

    static void FillScore(CExpressionScore& score, bool withRegions)
    {
        score.SetNoteCount(kNotes);
        for (int i = 0; i < kNotes; ++i) {
            CExpressionNote& note = score.Note(i);
            // Score notes fill their whole 103 frames, about 0.598 s, without the inset of the
            // sung ones.
            note.begin = i * kNoteFrames * T;
            note.duration = kNoteFrames * T;
            // Cents count from 440 Hz: note 0, at -600, comes to about 311.1 Hz.
            note.pitch = static_cast<float>(440.0 * std::exp2(Cents(i) / 1200.0));
            note.type = "note";
            if (!withRegions)
                continue;
            const int types[] = {KaraokePitchEdits::kAttack, KaraokePitchEdits::kSustain, KaraokePitchEdits::kRelease};
            // Three equal regions of about 0.199 s tile the note without gaps, in the order of
            // types.
            const double third = kNoteFrames * T / 3;
            for (int k = 0; k < 3; ++k) {
                auto region = std::make_unique<CExpressionRegion>(types[k], 1);
                region->begin = note.begin + k * third;
                region->end = region->begin + third;
                note.AddRegion(std::move(region));
            }
        }
    }
};

} // namespace karaoke_bench
