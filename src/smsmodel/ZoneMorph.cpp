/*
 * Interpolates two frames as a whole first; where both carry spectral shapes and equally many zone
 * points, the result's shape is then replaced by one warped so that matching zones line up.
 */
#include "smsmodel/ZoneMorph.h"

#include "core/Envelope.h"
#include "smsmodel/SmsFrame.h"

void InterpolateAlongZones(const CSmsFrame& a, const CSmsFrame& b, float factor, unsigned mask, int sampleRate,
                           int size, CSmsFrame* out)
{
    a.Interpolate(&b, out, mask, factor, 3, sampleRate, size, 1.0f, 0, 0);
    const CEnvelope* za = a.GetZonePoints();
    const CEnvelope* zb = b.GetZonePoints();
    if (!a.GetSpectralShape() || !b.GetSpectralShape() || !za || !zb || !out->GetSpectralShape() ||
        za->GetPointCount() != zb->GetPointCount())
        return;
    // The map takes a's zone positions to b's: with one inner point at 0.3 in a and 0.4 in b it
    // runs (0, 0), (0.3, 0.4), (1, 1).
    CEnvelope map;
    map.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, 0.0f, 100.0f, 0.0f,
                  1, /*uniformSpacing=*/0, /*floorGuard=*/0);
    map.AddPoint(0.0, 0.0f);
    map.AddPoint(1.0, 1.0f);
    for (int i = 1; i + 1 < za->GetPointCount(); ++i)
        map.AddPoint(za->GetPoints()[i].x, static_cast<float>(zb->GetPoints()[i].x));
    a.GetSpectralShape()->MorphAlongMapResampled(b.GetSpectralShape(), out->GetSpectralShape(), 1.0f - factor, factor,
                                                 &map, 0.0);
}
