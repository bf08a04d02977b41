// The mel-cepstral workbench's model: a frame's spectral shape rebuilt from its 20 cepstral
// coefficients (feature words 91 to 110) through 40 mel bands between 40 and 5000 Hz, and the
// two-second test region of identical frames the mel window starts with.
#pragma once

#include <array>
#include <memory>

class CSmsFrame;
class CSmsRegion;

class MelShape {
public:
    static constexpr int kBands = 40;
    static constexpr int kCoefficients = 20;
    static constexpr double kShapeTop = 11025.0; // the shape's x axis is frequency / 11025 Hz
    static constexpr double kFrameStep = 128.0 / 22050.0;
    static constexpr float kTestPitch = 220.0f;
    static constexpr float kTestLevel = -50.0f;
    static constexpr double kTestDuration = 2.0;

    // The 42 mel-spaced band edges F(0) = 40 Hz .. F(41) = 5000 Hz.
    static const std::array<double, kBands + 2>& BandEdges();
    // The band values B(j) = 1/80 sum C(n) cos(j (n + 0.5) pi / 40) into feature words 11 .. 50, then
    // the shape: (0, -80), the point of band i - 1 at F(i) / 11025 for i = 1 .. 40, (5500 / 11025,
    // -80) and (1, -80). Nothing without the frame, its features or its shape.
    static void RebuildShape(CSmsFrame* frame);
    // The test region: frames every kFrameStep while its duration is below 2 s, each with the
    // coefficients c0 .. c6 of a voiced sound, pitch 220 Hz, level -50 dB and its rebuilt shape.
    static std::unique_ptr<CSmsRegion> MakeTestRegion();
};
