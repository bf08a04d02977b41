// Interpolation of two SMS frames whose spectral shapes are morphed along their zone points.
#pragma once

class CSmsFrame;

// The frame between a (factor 0) and b (factor 1) into out (CSmsFrame::Interpolate with options 3);
// when both hold a spectral shape and zone points of the same count, out's shape is their shapes
// morphed along the map of the zone points (the first and last pinned at 0 and 1).
void InterpolateAlongZones(const CSmsFrame& a, const CSmsFrame& b, float factor, unsigned mask, int sampleRate,
                           int size, CSmsFrame* out);
