// The pitch micro-variation tables: frame-to-frame pitch ratios that give a held note the small
// irregularities of a voice, read cyclically while time is stretched. Three tables, by selector:
// 0 "Steady state" (1289 ratios, 0.98976 .. 1.00831), 1 "Hoarseness low pitch" (492, 0.92222 ..
// 1.1125), 2 "Hoarseness high pitch" (335, 0.98739 .. 1.01925); each averages 1.0.
#pragma once

#include <vector>

inline constexpr int kPitchMicroVariationTableCount = 3;

// The table of the selector (0 .. 2; others give table 0). Generated once, the same on every run.
const std::vector<float>& PitchMicroVariationTable(int selector);

// The pitch jitter table: 527 offsets in cents, -20.405 .. 18.061, mean 0, read cyclically by the
// region player around a region's mean pitch.
const std::vector<double>& PitchJitterTable();

// The cumulative pitch variation of the template players: the varied pitch follows the source pitch's
// changes and is multiplied frame by frame by the table's ratios; a jump of more than 20 % restarts it
// from the source pitch.
struct CumulativePitchVariation {
    float varied = 0.0f;     // persists from frame to frame
    float lastSource = 0.0f; // the source pitch of the previous frame
    int index = 0;           // read position in the table
    // The varied pitch for source pitch g (Hz) with table `selector` raised to `exponent`.
    float Apply(float g, int selector, double exponent);
};
