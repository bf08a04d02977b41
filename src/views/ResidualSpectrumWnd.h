// The residual spectrum window: the residual part of an SMS track as a spectrogram (each pixel a
// level of the workspace's colour ramp, from ResidualSpectrogram) with the residual's overall
// level drawn over it. It plays the residual in real time, renders it to a sound file, saves the
// residual components as an SMS file and copies every frame's residual spectrum into its
// sinusoidal part.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Envelope.h"
#include "gui/ChildWnd.h"
#include "views/SmsPlayback.h"


class CResidualSpectrumWnd : public CChildWnd {
public:
    static constexpr int kSaveSoundCommand = 160;
    static constexpr int kSaveSmsCommand = 161;
    static constexpr int kNormalizeAmpCommand = 305;
    static constexpr int kCopyEnvelopeCommand = 461;
    static constexpr int kGainSliderId = 301;
    static constexpr int kContextMenu = 345;
    static constexpr int kLogScaleItem = 2;

    // levelColours: the 201-level ramp (null: the shared ramp).
    explicit CResidualSpectrumWnd(const platform::Colour* levelColours = nullptr, int levelCount = 201,
                                  CTipMDIFrame* tipFrame = nullptr);
    ~CResidualSpectrumWnd() override;

    int OnCreate() override;
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int OnToolButton(int row, int item) override;
    // 0 plays the residual (Shift: type 7), 1 stops, 2 switches the region strip.
    int OnPlayButton(int request) override;
    int OnKeyDown(int key) override;
    int ShowContextMenu(platform::Point client) override;
    bool handles(int id) const override;
    void onCommand(int id) override;

    void OnNormalizeAmp();
    void OnGainSlider(int position);
    int OnSaveSound();
    int OnSaveSms();
    int OnCopyEnvelopeToSinusoids();

    bool IsLogScale() const { return m_LogScale; }
    bool IsNormalized() const { return m_NormalizeAmp; }
    const CEnvelope& GetLevelCurve() const { return m_LevelCurve; }
    CPlaySmsThread* GetPlayer() const { return m_Playback.GetPlayer(); }
    void StopPlayer();
    // Closing: the player is stopped at once and joined.
    void StopPlayback() override;

private:
    const platform::Colour* m_LevelColours;
    int m_LevelCount;
    CEnvelope m_LevelCurve;
    bool m_NormalizeAmp = false;
    bool m_LogScale = false;
    platform::Image m_Spectrogram; // the levels' colours, kept for draw modes 3 and 4
    SmsPlayback m_Playback{*this};
};
