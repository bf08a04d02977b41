// A workspace with its main frame and one waveform window of the real classes in its view slot, as
// the view factory leaves it: sound and track handed, window created, placed and shown.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/WorkspaceFixture.h"
#include "resources/Resources.h"
#include "smsmodel/Sound.h"
#include "views/WaveWnd.h"

struct WaveFixture : WorkspaceFixture {
    WaveFixture()
    {
        resources::RegisterBitmaps();
        index = Create(kSoundAnalysisWorkspace);
        Activate(index);
        ws = manager.GetWorkspace(index);
    }

    // A 44.1 kHz memory sound of the samples (channels interleaved).
    static std::unique_ptr<CSound> Sound(const std::vector<short>& samples, int channels = 1)
    {
        auto sound = std::make_unique<CSound>(nullptr);
        sound->SetSampleRate(44100);
        sound->SetChannels(static_cast<short>(channels));
        if (!samples.empty())
            sound->AppendSamples(samples.data(), static_cast<int>(samples.size()));
        return sound;
    }
    // A 300 Hz tone of the given seconds.
    static std::vector<short> Tone(double seconds, double amplitude = 12000.0)
    {
        std::vector<short> s(static_cast<std::size_t>(seconds * 44100));
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<short>(amplitude * std::sin(2 * M_PI * 300.0 * static_cast<double>(i) / 44100.0));
        return s;
    }

    // The window of `kind` showing the workspace sound of that kind (InputSound for kind 0).
    template <class Window = CWaveWnd>
    Window* Open(int kind, CSound* sound, CSound* right = nullptr, CSmsTrack* track = nullptr,
                 platform::Rect where = platform::Rect{0, 0, 605, 405})
    {
        auto window = std::make_unique<Window>();
        window->m_pWorkspace = ws;
        window->SetSoundObject(sound, right);
        window->SetDataObject(track);
        window->Create(&frame.Frame().workArea());
        window->SetViewKind(kind);
        window->MoveWindow(where, true);
        window->ShowWindow(true);
        Window* shown = window.get();
        ws->Views[static_cast<std::size_t>(kind)] = std::move(window);
        h.pump();
        return shown;
    }

    int index = -1;
    CWorkspace* ws = nullptr;
};
