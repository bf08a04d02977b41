// The phoneme-sample file a save of an analysed track writes when the analysis parameters ask
// for phoneme samples: one track of one region per phoneme, each holding one averaged frame per
// sample region of the source track (every second region from the second on).
#pragma once

#include <memory>

class CSmsFile;
class CSmsTrack;

class PhonemeSampleFile {
public:
    // Sample regions need this many frames.
    static constexpr int kMinimumFrames = 5;

    // The new file (one generic, one track with the source's Nyquist frequency and frame period),
    // or null when the source has fewer than two regions or a sample region is missing, not of
    // kind 1 or shorter than kMinimumFrames.
    static std::unique_ptr<CSmsFile> Build(const CSmsTrack& source, int phonemes, int samplesPerPhoneme);
};
