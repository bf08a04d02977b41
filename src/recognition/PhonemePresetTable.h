// The built-in phoneme presets of the region info window: each preset describes sound classes by
// boxes in the space of the cepstral coefficients 1 to 19 (19 lower and 19 upper bounds per entry)
// and gives a frame the distance of its coefficients to each class. The window owns one table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct PhonemePreset {
    static constexpr int kCoefficients = 19;
    int entryCount = 0;
    std::vector<float> bounds;    // per entry: 19 lower bounds, then 19 upper bounds
    std::vector<uint8_t> classes; // per entry: the class index (0 .. 20)
    std::string name;
};

class CPhonemePresetTable {
public:
    static constexpr int kClassCount = 21;
    static constexpr float kNoDistance = 3e38f;

    CPhonemePresetTable();
    int GetCount() const { return static_cast<int>(presets_.size()); }
    const PhonemePreset& Get(int index) const { return presets_[static_cast<std::size_t>(index)]; }
    // "UNDEFINED", "A", ... "ASPIRATION"; "" for a bad index.
    static const char* ClassName(int index);
    // The squared distance of x (19 coefficients) to an entry's box: 0 inside it.
    static float EntryDistance(const PhonemePreset& preset, int entry, const float* x);
    // Per class the smallest distance of the preset's entries of that class (kNoDistance for none).
    static std::array<float, kClassCount> ClassDistances(const PhonemePreset& preset, const float* x);

private:
    std::vector<PhonemePreset> presets_;
};
