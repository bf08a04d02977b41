// One note of a MIDI-driven performance as note building lays it out: nine times and lengths, the pitch
// in cents relative to note 69, an index, a short name, a transition type and three flags. The model owns
// its performed notes; note events own copies.
#pragma once

#include <array>
#include <cstdint>

class CPerformedNote {
public:
    static constexpr int kNameLength = 3;

    CPerformedNote() = default;
    virtual ~CPerformedNote() = default;

    // Copies every field into other.
    void CopyTo(CPerformedNote* other) const;
    // Copies text into the name, cut to 3 characters; null empties it.
    void SetName(const char* text);
    const char* GetName() const { return name_; }

    // Times and lengths in seconds.
    double GetBegin() const { return begin_; }
    void SetBegin(double v) { begin_ = v; }
    double GetEnd() const { return end_; }
    void SetEnd(double v) { end_ = v; }
    double GetVowelPart() const { return vowelPart_; }
    void SetVowelPart(double v) { vowelPart_ = v; }
    double GetVowelStationary() const { return vowelStationary_; }
    void SetVowelStationary(double v) { vowelStationary_ = v; }
    double GetReleasePosition() const { return releasePosition_; }
    void SetReleasePosition(double v) { releasePosition_ = v; }
    double GetTransitionDuration() const { return transitionDuration_; }
    void SetTransitionDuration(double v) { transitionDuration_ = v; }
    double GetSustain() const { return sustain_; }
    void SetSustain(double v) { sustain_ = v; }
    double GetVibratoExtent() const { return vibratoExtent_; }
    void SetVibratoExtent(double v) { vibratoExtent_ = v; }
    double GetVibratoRemainder() const { return vibratoRemainder_; }
    void SetVibratoRemainder(double v) { vibratoRemainder_ = v; }
    float GetPitch() const { return pitch_; }
    void SetPitch(float cents) { pitch_ = cents; }
    int GetIndex() const { return index_; }
    void SetIndex(int index) { index_ = index; }
    int GetTransitionType() const { return transitionType_; }
    void SetTransitionType(int type) { transitionType_ = type; }
    bool HasVibrato() const { return vibrato_ != 0; }
    void SetVibrato(bool on) { vibrato_ = on ? 1 : 0; }
    // Shape flag 0: the note begins with a transition; shape flag 1: it ends without a release.
    bool GetShapeFlag(int i) const { return shapeFlags_[i ? 1 : 0] != 0; }
    void SetShapeFlag(int i, bool on) { shapeFlags_[i ? 1 : 0] = on ? 1 : 0; }

private:
    double begin_ = 0.0;
    double end_ = 0.0;
    double vowelPart_ = 0.0;
    double vowelStationary_ = 0.0;
    double releasePosition_ = 0.0;
    double transitionDuration_ = 0.0;
    double sustain_ = 0.0;
    double vibratoExtent_ = 0.0;
    double vibratoRemainder_ = 0.0;
    float pitch_ = 0.0f;
    int32_t index_ = -1;
    char name_[kNameLength + 1] = {};
    int32_t transitionType_ = 0;
    unsigned char vibrato_ = 0;
    std::array<unsigned char, 2> shapeFlags_{};
};
