// The arithmetic of the mouse edits of a frame's EpR model and spectral shape in the frame-spectrum
// pane: where a new resonance goes, how a drag changes a bandwidth, a position, the excitation gain,
// a zone point or shape points, and which item lies nearest to the mouse. Frequencies in Hz,
// levels in dB as drawn (a resonance's amplitude plus the excitation curve when the row has one).
#pragma once

class CEnvelope;
class CResonance;
class CSmsFrame;

namespace eprdrag {

// The excitation curve of the row at f (0 without an excitation).
double ExcitationLevel(const CSmsFrame& frame, char row, double f);
// The level a resonance is drawn at.
double DrawnLevel(const CSmsFrame& frame, char row, const CResonance& resonance);
// The amplitude that draws a resonance at f at the level.
double AmplitudeFor(const CSmsFrame& frame, char row, double f, double level);

// Adds a resonance (f, level, 200 Hz) to the row, creating the list; the row stays ordered by
// frequency when the new one lies below the last. Its index, or -1 with 25 resonances already.
int AddResonance(CSmsFrame& frame, char row, double f, double level);
// Adds the row's excitation resonance when the row has an excitation and none yet: its index 0, or -1.
int AddExcitationResonance(CSmsFrame& frame, char row, double f, double level);
// The bandwidth grows by dy Hz (at least 1 before the 20..1500 Hz limit of CResonance::Set).
void WidenBandwidth(CResonance& resonance, double dy);
// Moves resonance `selected` of the row to (f, level), keeping its bandwidth; when it passes a
// neighbour the row is sorted. The selected index afterwards.
int MoveResonance(CSmsFrame& frame, char row, int selected, double f, double level);
// The excitation gain becomes gain; with keepLevels every resonance and excitation resonance of the
// row keeps its drawn level.
void SetExcitationGain(CSmsFrame& frame, char row, double gain, bool keepLevels);

// Adds a zone point at fx (snapped down to the spectral-shape point at or below it) or removes the
// one there; creates the zone-point envelope when missing.
void ToggleZonePoint(CSmsFrame& frame, double fx);
// The inner spectral-shape point nearest to f (scan from point 1, stopping where the distance grows).
int NearestShapePoint(const CEnvelope& shape, double f, double nyquist);
// Points from..to (either order) of the shape get the drawn level (minus the frame's level when the
// frame carries one).
void SetShapePoints(CSmsFrame& frame, int from, int to, double level);

// The nearest of count resonances to (f, level) within 10 pixels; -1 when none is.
int NearestResonance(const CSmsFrame& frame, char row, const CResonance* const* list, int count, double f, double level,
                     double hzPerPixel, double dbPerPixel);

} // namespace eprdrag
