// The edits of the Timbre Frame window's frame, without the window: the Ctrl-press of each edit mode,
// selection by a plain press, the bandwidth and move drags, the keyboard commands, the dialog values,
// the estimation of a row's model from the phoneme model and the two file forms. Each operation says
// what the window has to do afterwards (redraw, hand the frame to the player, run the base handler).
#pragma once

#include <string>

class CPhonemeModel;
class CPhoneticDictionary;
class CSmsFrame;

class CTimbreFrameEditor {
public:
    static constexpr int kZonePointMode = 0;
    static constexpr int kResonanceMode = 1;
    static constexpr int kExcitationMode = 2;
    static constexpr int kMaxResonances = 25;
    static constexpr float kRefitBandHz = 300.0f;
    static constexpr float kSeedSpacingHz = 1000.0f;

    // What the window does after an operation.
    enum Effect { kNothing = 0, kRedraw = 1, kPlayback = 2, kBase = 4 };

    // The window's edited state, by reference.
    struct Target {
        CSmsFrame* frame = nullptr;
        CSmsFrame* clipboard = nullptr;
        float nyquist = 22050.0f;
        int mode = kResonanceMode;
        int row = 0;
        int* selectedZonePoint = nullptr;
        int* selectedResonance = nullptr;
        int* selectedExcitationResonance = nullptr;
        bool mouseIdle = true;
    };

    explicit CTimbreFrameEditor(const Target& target) : t_(target) {}

    // Ctrl + press at (f Hz, level dB; fx the fraction of the axis): toggles a zone point, adds a
    // resonance (at most 25) or the excitation resonance, by the mode.
    int CtrlPress(double f, double level, double fx);
    // A plain press: the zone point nearest to fx, or the resonance (excitation resonance) drawn
    // nearest to the point within 10 pixels.
    int Select(double f, double level, double fx, double hzPerPixel, double dbPerPixel);
    // Drags of a selected resonance: the bandwidth by dy pixels upwards, or a move to (f, level).
    int WidenSelected(bool excitation, double dy);
    int MoveSelected(bool excitation, double f, double level);
    // The keyboard table.
    int Key(int key);
    // The values of the dialog commands, in their order.
    int SetResonance(bool excitation, double amplitude, double frequency, double bandwidth);
    int AddAverageAmplitude(double db);

    // Estimation of the row from the phoneme model: "" when done, else the message for the user.
    std::string EstimateFromPhoneme(CPhonemeModel* model, const CPhoneticDictionary* dictionary, int phoneme);
    // The lookup key of an estimation: 0 for unvoiced units, else the pitch.
    static float EstimationKey(const CPhoneticDictionary* dictionary, int phoneme, float pitch);

    // The files: "" when done, else the message. A refused load leaves the frame as it was.
    std::string SaveResonances(const std::string& path) const;
    std::string LoadResonances(const std::string& path);
    std::string SaveFrame(const std::string& path) const;
    std::string LoadFrame(const std::string& path);

private:
    bool Held(bool excitation, int index) const;
    Target t_;
};
