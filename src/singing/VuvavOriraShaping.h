// The expression shaping of the "Synthesize VuvavOrira (SMS+EpR+Sound)" command: a dynamics dip between
// consecutive notes with a release after the last, a closing of the mouth at each note end, and a
// continuous pitch line (a scoop into the first note, S-shaped portamentos, a fall after the last note)
// finished by the pitch-jitter table. It writes only into the three envelopes it is given; the caller owns
// them and the notes.
#pragma once

#include <vector>

class CEnvelope;
class COrderedEnvelopeWriter;
class CPerformanceModel;
class CScore;

class CVuvavOriraShaping {
public:
    // One note of the read score: MIDI key, begin and duration in seconds.
    struct Note {
        int key = 69;
        double begin = 0.0;
        double duration = 0.0;
    };

    // hop: the synthesis hop in samples at 44100 Hz (the frame grid of the shaping); positions are
    // seconds x 0.001 as the performance model reads its controls.
    CVuvavOriraShaping(CEnvelope& opening, CEnvelope& contPitch, CEnvelope& contDynamics, int hop);

    // Prepares the three envelopes and shapes them over the notes, in score order.
    void Shape(const std::vector<Note>& notes);

    // The notes of a score (its note events, in order).
    static std::vector<Note> NotesOf(const CScore& score);
    // Shapes the model's "Opening", "Cont. Pitch" and "Cont. Dynamics" over the notes of score.
    static void ShapeModel(CPerformanceModel& model, const CScore& score, int hop);

    double FramePeriod() const { return period_; }
    // The envelope position of frame u.
    double Position(int u) const;
    // The frame of time t (seconds).
    int Frame(double t) const;

private:
    void Prepare();
    // Adds the current value one frame later, then v at frame u, so the write stays local.
    void PinnedWrite(CEnvelope& envelope, int u, float v) const;
    void ShapePair(const Note& a, const Note& b, bool first, bool last);
    void ApplyJitter();
    // Lets the dynamics writes of the current pair reach position x.
    void ReachDynamics(double x);

    CEnvelope& opening_;
    CEnvelope& pitch_;
    CEnvelope& dynamics_;
    double period_;
    double rate_;
    // The dynamics line holds a point per frame: while shaping, its points beyond the writes wait aside.
    COrderedEnvelopeWriter* dynamicsWrites_ = nullptr;
};
