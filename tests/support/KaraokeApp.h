// The application started offscreen with a karaoke workspace open through its File menu, for the
// tests that drive the karaoke commands.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/Lumeros2App.h"
#include "platform/qt/Harness.h"
#include "resources/ResourceIds.h"
#include "score/MidiFile.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/Sound.h"
#include "support/Peers.h"
#include "support/TempDir.h"

namespace testsupport {

// A4 at 0 for 0.5 s, then C5 for 1 s, as a MIDI file; false when it cannot be written.
inline bool WriteMelody(const std::string& path)
{
    CMidiFile midi;
    const int t = midi.AddTrack();
    midi.MakeAbsoluteTicks();
    midi.SetTicksPerQuarterNote(480);
    midi.SetTempo(500000);
    midi.GetTrack(t)->Append(CMidiEvent(0, t, 0x90, 69, 100));
    midi.GetTrack(t)->Append(CMidiEvent(480, t, 0x80, 69, 0));
    midi.GetTrack(t)->Append(CMidiEvent(480, t, 0x90, 72, 100));
    midi.GetTrack(t)->Append(CMidiEvent(1440, t, 0x80, 72, 0));
    return midi.Write(path.c_str()) == 1;
}

struct KaraokeApp {
    KaraokeApp()
    {
        EXPECT_TRUE(app.InitInstance({"--no-splash"}));
        EXPECT_TRUE(Frame().chooseMenuItem(resources::command::kOpenKaraokeWorkspace));
    }
    platform::MainFrame& Frame() { return app.GetMainFrame()->Frame(); }
    CWorkspace& Workspace() { return *app.GetWorkspaceManager().GetCurrentWorkspace(); }
    // A silent user take of `seconds` at `rate`, held in memory.
    void GiveUserSound(double seconds, int rate = 44100)
    {
        auto sound = std::make_unique<CSound>(nullptr);
        sound->SetSampleRate(rate);
        std::vector<short> samples(static_cast<std::size_t>(std::lround(seconds * rate)), 0);
        sound->WriteSamples(samples.data(), static_cast<int>(samples.size()), 0);
        Workspace().KaraokeUserSound = std::move(sound);
    }
    // "Open Score..." answered with the path.
    void OpenScore(const std::string& path)
    {
        h.prompts().expect("Open MIDI file with reference melody", path);
        EXPECT_TRUE(Frame().chooseMenuItem(resources::command::kKaraokeOpenScore));
    }
    // The take (A4 for 0.5 s, then C5 for 1 s, a little late: sung tones from sox) opened as the
    // user's recording and analysed.
    void AnalyseSungTake(const testsupport::TempDir& dir)
    {
        const std::string take = dir.file("take.wav");
        ASSERT_EQ(testsupport::runPeer({"sox",    "-n",    "-r",    "44100", "-b",   "16",    "-c",  "1",
                                        take,     "synth", "0.2",   "sine",  "440",  "vol",   "0",   ":",
                                        "synth",  "0.5",   "sine",  "440",   ":",    "synth", "1.0", "sine",
                                        "523.25", ":",     "synth", "0.3",   "sine", "440",   "vol", "0"})
                      .exitCode,
                  0);
        h.prompts().expect("Open Karaoke User file", take);
        ASSERT_TRUE(Frame().chooseMenuItem(resources::command::kKaraokeOpenUser));
        ASSERT_NE(Workspace().KaraokeUserSound, nullptr);
        ASSERT_TRUE(Frame().chooseMenuItem(resources::command::kKaraokeAnalyzeUser));
        ASSERT_NE(Workspace().KaraokeFiles[1], nullptr);
        ASSERT_NE(Workspace().KaraokeFiles[1]->GetTrack(0, 0), nullptr);
    }
    // The melody on time (A4 at 0, C5 at 0.5 s) from a MIDI file.
    void OpenMelody(const testsupport::TempDir& dir)
    {
        ASSERT_TRUE(WriteMelody(dir.file("melody.mid")));
        OpenScore(dir.file("melody.mid"));
        ASSERT_GE(Workspace().KaraokeScores[1]->GetNoteCount(), 2);
    }
    std::string LastMessage() { return h.messages().texts().empty() ? "" : h.messages().texts().back(); }

    platform::testing::Harness h;
    CLumeros2App app;
};

} // namespace testsupport
