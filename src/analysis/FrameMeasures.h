// The waveform measures that the analyser writes into a frame's features record before its pitch
// stages run, and how they are measured. A frame without a features record has none: the stages then
// skip every test that needs them rather than take a missing level for silence. Also the reads of a
// frame's feature words, kind scores and region kind that the region analysers and the track matcher
// make of frames that may lack them.
#pragma once

#include "analysis/SpectralPeak.h"
#include "smsmodel/SmsFrame.h"

// Words 1, 3 and 6 of a run of samples (16-bit scale) around a frame centre, with what the other
// measures need of it.
struct WaveformLevels {
    double mean = 0.0;
    float highest = 0.0f;
    float lowest = 0.0f;
    float zeroCrossingRate =
        0.0f;           // samples i < count - 1 with x_i - m and x_i+1 - m of opposite signs or x_i = m, per count - 2
    float level = 0.0f; // the sum of |x_i - m| (the last sample twice) kept whole as it grows, / 32768 / (count - 1)
    float levelDb = -500.0f; // 20 log10(level), at most 0; -500 for no level
};
// count must be at least 3.
WaveformLevels MeasureWaveform(const float* x, int count);
// Word 2: swings of more than 0.15 h between an extremum of x - mean and the last one of the other kind
// accepted before it (extrema less than 0.04 h from the last accepted one are passed over), per count - 2.
float MeasureSwingRate(const float* x, int count, double mean, double h);
// The waveform measures use the widest vector code the processor has, up to a limit (a level of
// VectorLimit, the widest unless lowered), so that tests can compare every path; returns the level now
// in use.
int LimitWaveformVectors(int level);
// Word 7: the mean linear amplitude of the peaks at 7..9 kHz over that of the peaks at 0.1..1.5 kHz; -1
// without peaks or a low-band amplitude.
float PeakBandRatio(const SpectralPeak* peaks, int count);

// Feature word `word` of a frame; 0 without a frame or a features record.
float FeatureWord(const CSmsFrame* frame, int word);
// Region-kind score k of a frame's classification record; 0 without a frame or a record.
float KindScore(const CSmsFrame* frame, int k);
// The region kind of a frame's classification record; "none" (7) without a frame or a record.
int FrameKind(const CSmsFrame* frame);

// Word 133: the frame's periodicity (the analyser's over the whole sound, or a region analyser's own).
constexpr int kPeriodicityWord = 133;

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
