// The waveform measures that the analyser writes into a frame's features record before its pitch
// stages run. A frame without a features record has none: the stages then skip every test that
// needs them rather than take a missing level for silence.
#pragma once

#include "smsmodel/SmsFrame.h"

struct FrameWaveformMeasures {
    static constexpr int kMeanAbsoluteLevelWord = 3;

    bool present = false;
    float zeroCrossingRate = 0.0f; // word 1, crossings per sample
    float level = 0.0f;            // word 3, mean absolute amplitude, full scale 1
    float bandRatio = -1.0f;       // word 7, 7..9 kHz over 0.1..1.5 kHz peak amplitude; -1 for none
    float levelChange = 0.0f;      // word 10, dB per frame

    static FrameWaveformMeasures Of(const CSmsFrame* frame)
    {
        FrameWaveformMeasures m;
        const SmsFrameFeatures* features = frame ? frame->GetFeatures() : nullptr;
        if (!features)
            return m;
        m.present = true;
        m.zeroCrossingRate = features->value[SmsFrameFeatures::kZeroCrossingRate];
        m.level = features->value[kMeanAbsoluteLevelWord];
        m.bandRatio = features->value[SmsFrameFeatures::kHighToLowBandRatio];
        m.levelChange = features->value[SmsFrameFeatures::kLevelChangeDb];
        return m;
    }
};
