// What a template-model view shows and plays: the EpR frame the phoneme model of a singer template
// gives for one phoneme at one pitch (or, for the zone display, the morph of the two template frames
// that bracket the pitch), that frame's sinusoids expanded over the template track's range, and the
// frame the frame player loops.
#pragma once

#include <memory>

class CPhonemeModel;
class CSmsFrame;

namespace templatemodel {

constexpr int kMaxSines = 10000;
constexpr int kPlayWindowSize = 128;
// Interpolated of the two bracketing template frames by the zone morph.
constexpr unsigned kZoneMorphMask = 1667;
constexpr int kZoneMorphRate = 22050;

// r / pitch truncated (at most kMaxSines); 0 when the pitch is not positive.
int HarmonicCount(double nyquist, float pitch);
// 2 r P + 0.5 truncated: the synthesis size of one frame period P at the Nyquist frequency r.
int FrameSize(double nyquist, double period);
// The expansion parts: 7 in display mode 0 or for a zone morph, else 5.
unsigned ExpansionParts(int displayMode, bool zoneMorph);

// The model frame into out (cleared first): with zoneMorph and both bracketing template frames the
// morph of the lower towards the upper by the bracket's weight, else the phoneme model's frame for the
// phoneme at pitch (gain offset -30 dB, residual gain offset -100 dB) with its pitch set to `pitch`.
// Returns whether the morph was made.
bool BuildModel(CPhonemeModel& model, int phoneme, float pitch, bool zoneMorph, int size, CSmsFrame* out);
// The lower template frame of row 0 that brackets pitch (null when there is none).
const CSmsFrame* LowerTemplateFrame(const CPhonemeModel& model, int phoneme, float pitch);
// A copy of the model frame with its sinusoids expanded as shown: n zero-phase harmonics
// (HarmonicCount), magnitudes from the model (factor 0, parts as given) over 0 .. nyquist.
void ExpandForDisplay(const CSmsFrame& model, unsigned parts, int size, double nyquist, float pitch,
                      CSmsFrame* shown);
// The frame the frame player loops, from the model frame of display mode 1 or 2 (null: display mode 0,
// or no phoneme model): a copy with n = r / its pitch harmonics (parts 7, size 128, factor 1) and no
// row-0 resonance list; time 0 and at most kMaxSines sinusoids in every case.
std::unique_ptr<CSmsFrame> BuildPlayFrame(const CSmsFrame* model, double nyquist);

} // namespace templatemodel
