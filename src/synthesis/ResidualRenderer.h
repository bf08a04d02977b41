// The residual of an SMS track rendered into a sound of its own (synthesis type 6) at a chosen rate
// and frame size, with the residual comb filter and an impulse response: an SMS file, or a .wav or
// .snd sound analysed on the spot (residual model only) into a spectral track handed to the
// synthesiser with the parameters.
#pragma once

#include <memory>
#include <string>

class CSmsFile;
class CSmsTrack;
class CSound;

struct ResidualRenderSettings {
    double samplingRate = 44100.0;
    int frameSize = 128;
    bool combFilter = false;
    bool impulseResponse = false;
    std::string impulseResponseFile;
};

class ResidualRenderer {
public:
    // The frame sizes the residual waveform window offers, largest first.
    static constexpr int kFrameSizes[10] = {8192, 4096, 2048, 1024, 512, 256, 128, 64, 32, 16};

    // The largest offered size of at most the hop (samples), else 16.
    static int FrameSizeForHop(double hop);
    // The entry of a frame size in kFrameSizes, -1 for none.
    static int FrameSizeIndex(int frameSize);
    // 1 ".sms", 2 ".wav" or ".snd" (any case), 0 for anything else.
    static int ResponseKind(const std::string& path);
    // The response sound analysed with the residual model only, at the track's frame rate and window
    // size, into a new SMS file; null (and a message) when it cannot be read or analysed.
    static std::unique_ptr<CSmsFile> AnalyzeImpulseResponse(const std::string& path, const CSmsTrack& track);
    // The track's residual as a new in-memory 16-bit sound; null without a track or output.
    static std::unique_ptr<CSound> Render(CSmsTrack* track, const ResidualRenderSettings& settings);
};
