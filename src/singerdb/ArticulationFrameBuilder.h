// Builds the frame of an articulation of a singer template at a position 0..1: the begin and end
// phonemes and pitches of the selection, shaped by the five articulation envelopes, rendered as
// harmonics of the frame's pitch, with the spectral tilt applied. Keeps the inputs of its last build so
// that redraws that change nothing do not rebuild. Renders a whole articulation into a sound file. The
// articulation view owns one; the template, the selection and the envelopes are borrowed.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "singerdb/TemplateFrames.h"

class CEnvelope;
class CSingerTemplate;
class CSmsFrame;

class CArticulationFrameBuilder {
public:
    // The envelopes, in the order of the workspace: articulation, amplitude (dB), pitch change (factor),
    // pitch (interpolation), tilt (dB). Null slots read as flat: x, -20, 1, x, 0.
    using Envelopes = std::array<const CEnvelope*, 5>;
    static constexpr float kMaxPitch = 1500.0f;
    static constexpr int kMaxHarmonics = 10000;

    CSingerTemplate* singerTemplate = nullptr;
    const ArticulationDescriptor* selection = nullptr;
    Envelopes envelopes{};
    float nyquist = 22050.0f; // the track's highest frequency r

    // The inputs of a build at x.
    struct Inputs {
        float pitch = -1.0f, articulation = 0.0f, gain = 0.0f, tilt = 0.0f;
        int begin = -1, end = -1;
        bool operator==(const Inputs&) const = default;
    };
    Inputs InputsAt(double x) const;

    // Builds into *frame (made when null, else cleared keeping memory). 0 when nothing could be built
    // (no template, phoneme model or selection: *frame is left as it is), 1 after a build, 2 when *frame
    // already held the build of the same inputs.
    int BuildFrame(double x, std::unique_ptr<CSmsFrame>* frame);
    // The next BuildFrame builds again (the frame was cleared or the template changed).
    void Invalidate() { built_ = nullptr; }
    int GetBuildCount() const { return builds_; }

    // The tilt rule (dB) on a frame of pitch p: a frame with the row-0 excitation changes its slope;
    // without it a negative tilt lowers the sinusoids above 1.5 p by tilt / log10(6) per decade.
    static void ApplyTilt(CSmsFrame& frame, float tilt);
    // The sinusoid part of the tilt rule alone.
    static void LowerSinesAbove(CSmsFrame& frame, float tilt);

    // Renders the articulation over the selection's duration into a WAVE or .snd file (by extension) at
    // twice r: frames every `period` seconds, the pitch varied by the pitch table raised to the exponent,
    // and a last cleared frame. 0 and the frames synthesised in *frames, or 1 when the file could not be
    // written.
    int Render(const std::string& path, double period, int pitchTable, double exponent, int* frames);

private:
    Inputs cached_;
    const CSmsFrame* built_ = nullptr;
    int builds_ = 0;
};
