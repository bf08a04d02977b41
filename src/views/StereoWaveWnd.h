// The two-channel waveform window: the left channel in the upper half of pane 0, the right channel
// in the lower half, read from the samples without a peak cache. Otherwise a twin of the
// one-channel window (analysis region, shape pane, region loop, sliders, keys); its commands work on
// the left channel except Remove, "Change volume..." and "Save sound...", which take both.
#pragma once

#include <memory>
#include <vector>

#include "views/WaveWnd.h"

class CStereoWaveWnd : public CWaveWnd {
public:
    CStereoWaveWnd();
    ~CStereoWaveWnd() override;

    // Both channels; a call without a right channel leaves the window's channels as they are.
    void SetSoundObject(CSound* left, CSound* right) override;
    int OnChar(int character) override;
    int ShowContextMenu(platform::Point client) override;
    bool handles(int id) const override;
    void onCommand(int id) override;

    void OnSaveSound() override;
    void OnRemove() override;
    void OnConvertSelectionToRegion() override;

    // A two-channel memory sound of the left channel's count (left, right interleaved) into
    // interleavedSound; its sample count, 0 without both channels.
    int BuildInterleavedSound();
    // The synthetic glottal-pulse train: 6 ms pulses of the Liljencrants-Fant flow derivative shape,
    // reaching -15000 at 0.75 of each pulse, at a rate falling from 166.7 Hz, over `count` samples at
    // 44100 Hz. Kept as a function of its own; no command writes it over a recording.
    static std::vector<short> GlottalPulseTrain(int count);
    // The pulse shape g(t) on [0, 1]: 0 at 0 and 1, -1 at 0.75.
    static double GlottalPulse(double t);

    CSound*& leftSound = sound; // the left channel is the sound the one-channel parts work on
    CSound* rightSound = nullptr;
    std::unique_ptr<CSound> interleavedSound;

protected:
    int DrawWaveformPane(platform::Painter* dc, PlotPane* pane) override;
    int WaveColourIndex() const override;
    std::vector<CSound*> ScaledChannels() const override { return {leftSound, rightSound}; }
    // The workspace slot of the right channel of this view's kind, or null.
    std::unique_ptr<CSound>* RightSlotOfKind() const;
};
