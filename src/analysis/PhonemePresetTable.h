// The built-in phoneme presets: each describes a set of sound classes by boxes in the space of the
// cepstral coefficients c1 to c19 (feature words 92 to 110 of a frame). The region segmenter scores
// frames against them and the region-info window plots the distances; both use this one table. The
// tables are static data that live for the whole program; a table object only holds the list of the
// three presets.
#pragma once

#include <array>
#include <cstdint>

// One preset: `count` phonemes, each with 38 bounds (the lower bounds of c1 .. c19, then their upper
// bounds) and a class number (1 .. 20, an index into the class names).
struct PhonemePreset {
    int count = 0;
    const float* bounds = nullptr;
    const int8_t* classes = nullptr;
    const char* name = nullptr;
};

class CPhonemePresetTable {
public:
    static constexpr int kPresetCount = 3;
    static constexpr int kCoefficientCount = 19;
    static constexpr int kBoundsPerPhoneme = 2 * kCoefficientCount;
    static constexpr int kClassCount = 21;
    // The distance of a class the preset has no phoneme of.
    static constexpr float kNoDistance = 3e38f;

    // Preset indices.
    static constexpr int kBanu = 0;
    static constexpr int kOrsik = 1;
    static constexpr int kKesu = 2;

    CPhonemePresetTable();

    int GetCount() const { return kPresetCount; }
    // Preset `index`, 0 .. GetCount() - 1 (the caller clamps).
    const PhonemePreset& GetPreset(int index) const { return presets_[static_cast<unsigned>(index)]; }
    // "UNDEFINED", "A", ... "ASPIRATION" for classes 0 .. 20; null for any other number.
    static const char* GetClassName(int cls);
    // The distance of cepstrum c1 .. c19 from phoneme `phoneme` of a preset: the sum of the squared
    // distances of the coefficients that lie outside their bounds (0 inside the box).
    static float Distance(const PhonemePreset& preset, int phoneme, const float* c1to19);
    // Per class 0 .. 20 the smallest Distance of the preset's phonemes of that class (kNoDistance for a
    // class without one). bestClass (when given) receives the class of the first phoneme with the
    // smallest distance below kNoDistance, or -1.
    static std::array<float, kClassCount> ClassDistances(const PhonemePreset& preset, const float* c1to19,
                                                         int* bestClass = nullptr);

private:
    std::array<PhonemePreset, kPresetCount> presets_;
};
