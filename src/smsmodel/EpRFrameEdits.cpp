/*
 * Turns mouse positions into changes of a frame's resonance rows, excitation gain, zone points and
 * spectral shape. Resonance amplitudes are stored relative to the row's excitation curve, so drawn
 * levels pass through AmplitudeFor on the way in and DrawnLevel on the way out, both built on
 * ExcitationLevel. AddResonance and MoveResonance restore the frequency order and return the index
 * to select from then on, because sorting moves values between the objects of the list.
 */
#include "smsmodel/EpRFrameEdits.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/Envelope.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"

namespace eprdrag {

namespace {

constexpr double kNewBandwidth = 200.0;
constexpr double kSameX = 1e-8;
// The square of 10 pixels, so that NearestResonance compares squared distances without a root.
constexpr double kNearPixels2 = 100.0;

void SortRow(CSmsFrame& frame, char row)
{
    SmsEpRRow& r = frame.GetEpRRow(row);
    CSmsFrame::SortResonanceList(1, &r.resonanceCount, r.resonances.data());
}

// Sorts the row and gives the index where the resonance of these values landed (the sort copies values,
// not the objects), or fallback.
int SortRowAndFind(CSmsFrame& frame, char row, const CResonance& placed, int fallback)
{
    // Taken before the sort, because placed refers to an object of the row whose values the sort
    // may overwrite. They are read back from the object after Set has applied its limits, so the
    // exact comparison below can match.
    const double frequency = placed.GetFrequency();
    const double amplitude = placed.GetAmplitudeDb();
    const double bandwidth = placed.GetBandwidth();
    SortRow(frame, row);
    const SmsEpRRow& r = frame.GetEpRRow(row);
    for (int k = 0; k < r.resonanceCount; ++k) {
        const CResonance& c = *r.resonances[k];
        if (c.GetFrequency() == frequency && c.GetAmplitudeDb() == amplitude && c.GetBandwidth() == bandwidth)
            return k;
    }
    return fallback;
}

} // namespace

double ExcitationLevel(const CSmsFrame& frame, char row, double f)
{
    if (!frame.HasExcitation(row))
        return 0.0;
    const SmsEpRRow& r = frame.GetEpRRow(row);
    // The slope term vanishes at f = 0, leaving the gain alone. With gain -20, depth 30 and slope
    // -0.001, f = 1000 gives -20 + 30 * (0.368 - 1), about -39 dB.
    return r.excitationGain + r.excitationSlopeDepth * (std::exp(r.excitationSlope * f) - 1.0);
}

double DrawnLevel(const CSmsFrame& frame, char row, const CResonance& resonance)
{
    return resonance.GetAmplitudeDb() + ExcitationLevel(frame, row, resonance.GetFrequency());
}

double AmplitudeFor(const CSmsFrame& frame, char row, double f, double level)
{
    return level - ExcitationLevel(frame, row, f);
}

int AddResonance(CSmsFrame& frame, char row, double f, double level)
{
    SmsEpRRow& r = frame.GetEpRRow(row);
    // A row without resonances counts as empty whatever its stored count says.
    const int count = frame.HasResonances(row) ? r.resonanceCount : 0;
    if (count >= SmsEpRRow::kMaxResonances)
        return -1;
    if (count == 0) {
        frame.AllocateResonances(row, 1, 1);
    } else {
        r.resonanceCount = count + 1;
        // A slot may still hold an object from an earlier, longer list; it is reused.
        if (!r.resonances[count])
            r.resonances[count] = std::make_unique<CResonance>();
    }
    CResonance* added = r.resonances[count].get();
    added->Set(f, AmplitudeFor(frame, row, f, level), kNewBandwidth);
    // The row is already in order, so comparing with the former last resonance is enough to tell
    // whether a sort is needed.
    if (count > 0 && f < r.resonances[count - 1]->GetFrequency())
        return SortRowAndFind(frame, row, *added, count);
    return count;
}

int AddExcitationResonance(CSmsFrame& frame, char row, double f, double level)
{
    if (!frame.HasExcitation(row))
        return -1;
    SmsEpRRow& r = frame.GetEpRRow(row);
    if (r.excitationResonanceCount >= SmsEpRRow::kMaxExcitationResonances)
        return -1;
    if (!r.excitationResonances[0])
        r.excitationResonances[0] = std::make_unique<CResonance>();
    r.excitationResonances[0]->Set(f, AmplitudeFor(frame, row, f, level), kNewBandwidth);
    r.excitationResonanceCount = 1;
    return 0;
}

void WidenBandwidth(CResonance& resonance, double dy)
{
    // A strong downward drag cannot make the width negative: 100 Hz with dy = -300 gives 1, which
    // Set then raises to its own minimum.
    const double bandwidth = std::max(1.0, resonance.GetBandwidth() + dy);
    resonance.Set(resonance.GetFrequency(), resonance.GetAmplitudeDb(), bandwidth);
}

int MoveResonance(CSmsFrame& frame, char row, int selected, double f, double level)
{
    SmsEpRRow& r = frame.GetEpRRow(row);
    if (!frame.HasResonances(row) || selected < 0 || selected >= r.resonanceCount)
        return selected;
    CResonance& moved = *r.resonances[selected];
    // The amplitude is worked out at the new frequency, since the excitation curve differs from
    // that at the old one.
    moved.Set(f, AmplitudeFor(frame, row, f, level), moved.GetBandwidth());
    // Only a strict crossing counts; a resonance at the same frequency as its neighbour keeps its
    // index.
    const bool passedLower = selected > 0 && f < r.resonances[selected - 1]->GetFrequency();
    const bool passedUpper = selected < r.resonanceCount - 1 && f > r.resonances[selected + 1]->GetFrequency();
    if (!passedLower && !passedUpper)
        return selected;
    // One move may pass several neighbours.
    return SortRowAndFind(frame, row, moved, passedLower ? selected - 1 : selected + 1);
}

void SetExcitationGain(CSmsFrame& frame, char row, double gain, bool keepLevels)
{
    if (!frame.HasExcitation(row))
        return;
    SmsEpRRow& r = frame.GetEpRRow(row);
    // Must be taken before the gain is overwritten. The gain shifts the curve equally at every
    // frequency, so one difference serves the whole row: going from -20 to -14 gives 6, and an
    // amplitude of 10 becomes 4, still drawn at -10 where f = 0.
    const double change = gain - r.excitationGain;
    r.excitationGain = static_cast<float>(gain);
    if (!keepLevels)
        return;
    const int resonances = frame.HasResonances(row) ? r.resonanceCount : 0;
    for (int k = 0; k < resonances; ++k)
        r.resonances[k]->SetAmplitudeDb(r.resonances[k]->GetAmplitudeDb() - change);
    for (int k = 0; k < r.excitationResonanceCount; ++k)
        r.excitationResonances[k]->SetAmplitudeDb(r.excitationResonances[k]->GetAmplitudeDb() - change);
}

void ToggleZonePoint(CSmsFrame& frame, double fx)
{
    // Snapping needs a shape of more than two points; without one, or with fx at or beyond its
    // last point, fx stays as given.
    if (const CEnvelope* shape = frame.GetSpectralShape(); shape && shape->GetPointCount() > 2) {
        const auto* p = shape->GetPoints();
        for (int i = 1; i < shape->GetPointCount(); ++i)
            if (p[i].x > fx) {
                fx = p[i - 1].x;
                break;
            }
    }
    CEnvelope* zones = frame.GetZonePoints();
    if (!zones) {
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::ZonePoints;
        frame.Allocate(request);
        zones = frame.GetZonePoints();
        if (!zones)
            return;
        zones->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, 0.0f, 100.0f,
                         0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
    }
    int existing = 0;
    if (zones->CountPointsInRange(fx - kSameX, fx + kSameX, &existing) > 0) {
        zones->DeletePointsInRange(fx - kSameX, fx + kSameX);
        return;
    }
    // Looked up before the insertion, so k is an index among the old points; a negative result
    // counts as 0.
    const int k = std::max(0, zones->FindNearestPoint(fx));
    zones->AddPoint(fx, static_cast<float>(k));
    for (int i = k + 2; i < zones->GetPointCount() - 1; ++i)
        zones->SetValueAt(i, static_cast<float>(i - 1));
}

int NearestShapePoint(const CEnvelope& shape, double f, double nyquist)
{
    const int n = shape.GetPointCount();
    const auto* p = shape.GetPoints();
    // The scan relies on ascending x, where the distance falls and then grows. With nyquist 22050,
    // inner points at 0.25 and 0.5 and f = 10000, the distances are 4487.5 and 1025; the distance
    // never grows, so the last inner point is returned.
    double best = 100000.0;
    for (int i = 1; i <= n - 2; ++i) {
        const double d = std::fabs(nyquist * p[i].x - f);
        if (d > best)
            return i - 1;
        best = d;
    }
    return n - 2;
}

void SetShapePoints(CSmsFrame& frame, int from, int to, double level)
{
    CEnvelope* shape = frame.GetSpectralShape();
    if (!shape)
        return;
    // The shape's values exclude the frame's level, so it comes off the drawn level once, before
    // the loop.
    if (frame.GetFlags() & CSmsFrame::Level)
        level -= frame.GetLevel();
    // A drag may run past either end: -3 to 2 changes points 0 to 2, and an empty shape gives hi =
    // -1 and no pass.
    const int lo = std::max(0, std::min(from, to));
    const int hi = std::min(shape->GetPointCount() - 1, std::max(from, to));
    for (int i = lo; i <= hi; ++i)
        shape->SetValueAt(i, static_cast<float>(level));
}

int NearestResonance(const CSmsFrame& frame, char row, const CResonance* const* list, int count, double f, double level,
                     double hzPerPixel, double dbPerPixel)
{
    int best = -1;
    double bestD2 = 0.0;
    for (int k = 0; k < count; ++k) {
        if (!list[k])
            continue;
        const double dx = (f - list[k]->GetFrequency()) / hzPerPixel;
        const double dy = (level - DrawnLevel(frame, row, *list[k])) / dbPerPixel;
        const double d2 = dx * dx + dy * dy;
        // Of equally near resonances the first wins.
        if (best < 0 || d2 < bestD2) {
            best = k;
            bestD2 = d2;
        }
    }
    // The limit is exclusive: 6 pixels across and 8 down give 100, which is no hit.
    return best >= 0 && bestD2 < kNearPixels2 ? best : -1;
}

} // namespace eprdrag
