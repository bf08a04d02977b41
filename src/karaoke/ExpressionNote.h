// One note of an expression score: times, pitch, energy, kind, the source index, the timing values
// of the timing detector, rule texts and up to six expression regions, which it owns.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "karaoke/ExpressionRegion.h"

class CExpressionNote {
public:
    static constexpr int kMaxRegions = 6;
    static constexpr int kMaxTexts = 50;
    static constexpr int kMaxTypeText = 99; // characters of the type text

    CExpressionNote() = default;
    CExpressionNote(CExpressionNote&&) noexcept = default;
    CExpressionNote& operator=(CExpressionNote&&) noexcept = default;

    double GetDuration() const { return duration; }
    // The type text is "Silence" (the first eight bytes, terminator included).
    bool IsSilence() const;
    bool IsLongSilence() const { return IsSilence() && duration > 0.1; }
    bool IsNoteLongerThan(double d) const { return !IsSilence() && duration > d; }
    int SetBeginOnGrid(double t, double T) { return SnapToFrameGrid(t, T, &begin); }
    int SetDurationOnGrid(double d, double T) { return SnapToFrameGrid(d, T, &duration); }
    // Appends a copy (at most 50 are kept).
    void AddText(const std::string& text);
    void ClearTexts() { texts.clear(); }

    // Appends a region (at most six); false when full (the region is then dropped).
    bool AddRegion(std::unique_ptr<CExpressionRegion> region);
    // Destroys the regions; count 0.
    void ClearRegions();
    // Destroys region `index` (in use); later ones move down.
    void RemoveRegion(int index);
    CExpressionRegion* Region(int index) const
    {
        return index >= 0 && index < regionCount ? regions[static_cast<std::size_t>(index)].get() : nullptr;
    }
    // The first region in use of that type, or null.
    CExpressionRegion* FindRegionByType(int type) const;
    // The first region of that type at or after *position (set to its slot), or null with -1.
    CExpressionRegion* FindNextRegionByType(int type, int* position) const;
    // Every field but the texts; regions (type, label, times) only with withRegions, else none.
    void CopyFrom(const CExpressionNote& other, bool withRegions);

    double begin = 0.0;
    double duration = 0.0;
    float pitch = 0.0f;     // Hz, 0 for none
    float energy = -200.0f; // dB
    std::string type;       // "Silence" marks a rest
    int sourceIndex = -1;
    double timingOffset = 0.0, timingDeviation = 0.0, timingDeviationChange = 0.0;
    std::vector<std::string> texts;
    int regionCount = 0;
    std::array<std::unique_ptr<CExpressionRegion>, kMaxRegions> regions;
};
