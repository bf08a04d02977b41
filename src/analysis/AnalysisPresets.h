// The fixed analysis settings of the singer-database and karaoke workspaces: ordered lists of
// (parameter id, value) writes into an analysis parameter set, each made a constant value.
// Parameters a list does not name keep their values.
#pragma once

#include <span>

class CSmsAnalysisParams;

struct AnalysisPresetWrite {
    unsigned Id;
    float Value;
};

// 38 writes.
std::span<const AnalysisPresetWrite> SingerDBAnalysisPreset();
// 37 writes.
std::span<const AnalysisPresetWrite> KaraokeAnalysisPreset();
// Writes the list into params in its order; a null params does nothing.
void ApplyAnalysisPreset(CSmsAnalysisParams* params, std::span<const AnalysisPresetWrite> preset);
