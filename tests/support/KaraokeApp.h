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
#include "smsmodel/Sound.h"

namespace testsupport {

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
    std::string LastMessage() { return h.messages().texts().empty() ? "" : h.messages().texts().back(); }

    platform::testing::Harness h;
    CLumeros2App app;
};

} // namespace testsupport
