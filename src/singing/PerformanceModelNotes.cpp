// The performance model's note building: the control points of a score note, its amplitude shaping, the
// steps in order, and the debugging aids and alternative length rules beside them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/StringFormat.h"
#include "core/WholeFile.h"
#include "platform/MessageSink.h"
#include "score/ScoreNote.h"
#include "singing/NoteItem.h"
#include "singing/PerformanceModel.h"
#include "singing/VibratoEvent.h"

namespace {

// Turns a score note into control points and drives the steps that do so. BuildNote first lets
// CreateStructPhonemeTrack append the phoneme events and yield the tail length, rest flag and
// pitch segments, then writes the plain controls, renders the pitch model, and adds the pitch
// envelope and amplitude shaping. The steps share the note, which carries the consonant lead that
// NoteSpan reads, and the envelopes in controls_, so their order matters. A mode_ of 1 leaves out
// timbre envelopes and shaping. The remaining functions dump the envelopes as text, even out track
// ends and draw randomised attack, release and transition lengths.
bool HasPoints(const CEnvelope* envelope)
{
    return envelope && envelope->GetPointCount() > 0;
}

// The time of an envelope point at fraction x of the span [b, b + s], never past e; the last point
// 0.1 ms earlier.
double PointTime(double x, double b, double s, double e, bool last)
{
    // With b = 1000, s = 500 and e = 1495, a last point at x = 1 is first held to 1495 and then
    // placed at 1494.9999.
    return b + std::min(s * x, e - b) - (last ? 0.0001 : 0.0);
}

} // namespace

// The span runs to the start of the next note, less the tail when a rest separates them, because
// the tail already belongs to the next note's onset. For a first note the begin moves back by the
// lead and the span grows by the same amount, so the end stays put: begin 1000, duration 500, gap
// 100, tail 80 and lead 60 give begin 940 and span 580, ending at 1520 with or without the lead.
void CPerformanceModel::NoteSpan(CScoreNote* note, double tailLength, int restFlag, int firstNote, double* begin,
                                 double* span) const
{
    *begin = note->GetBeginTime();
    *span = note->GetDuration() + GapToNext(note);
    if (restFlag)
        *span -= tailLength;
    if (firstNote) {
        *span += note->GetConsonantLead();
        *begin -= note->GetConsonantLead();
    }
}

int CPerformanceModel::WriteNoteControls(CScoreNote* note, double tailLength, int restFlag, int firstNote)
{
    if (!note)
        return 0;
    double b = 0.0, s = 0.0;
    NoteSpan(note, tailLength, restFlag, firstNote, &b, &s);
    // One frame is kept free at the end so that the closing points do not collide with whatever
    // starts there.
    const double e = b + s - framePeriod;
    const float pitch = NoteCents(note);
    const auto loudness = static_cast<float>(note->GetLoudness());
    AddControlPoint(ePitch, b, pitch);
    AddControlPoint(ePitch, e, pitch);
    AddControlPoint(eContLoudness, b, loudness);
    AddControlPoint(eContLoudness, e, loudness);
    const CScoreNote* next = note->GetNextNote();
    // After a rest the next note's onset consonants are sung inside this note's time, so the pitch
    // jumps to the next note one frame after e and holds until one frame before its start.
    // Loudness keeps this note's value over the same stretch.
    if (next && restFlag && tailLength > 0.0) {
        const float nextPitch = NoteCents(next);
        AddControlPoint(ePitch, e + framePeriod, nextPitch);
        AddControlPoint(ePitch, next->GetBeginTime() - framePeriod, nextPitch);
        AddControlPoint(eContLoudness, b + framePeriod, loudness);
        AddControlPoint(eContLoudness, next->GetBeginTime() - framePeriod, loudness);
    }
    if (mode_ == 1)
        return 1;

    CNoteVibrato* vibrato = note->GetVibrato();
    const struct {
        const CEnvelope* envelope;
        int type;
        float fallback;
        // Each row pairs a source envelope with its control type and the value used when the
        // envelope is missing or has no points. The vibrato rows set a single point in that case,
        // the others one at each end of the span.
        bool twoPoints;
    } envelopes[] = {
        {note->GetOpeningOfVowelsEnvelope(), eOpening, 0.5f, true},
        {note->GetHoarsenessEnvelope(), eHoarseness, 0.0f, true},
        {note->GetHoarseness2Envelope(), eHoarseness2, 0.0f, true},
        {note->GetBreathinessEnvelope(), eBreathiness, 0.0f, true},
        {note->GetBreathiness2Envelope(), eBreathiness2, 0.0f, true},
        {note->GetGenderChangeEnvelope(), eGenderChange, 0.0f, true},
        {note->GetGenderChange2Envelope(), eGenderChange2, 0.0f, true},
        {note->GetNasalityEnvelope(), eNasality, 0.0f, true},
        {note->GetPostTimbreTranspositionEnvelope(), ePostTimbreTransposition, 0.0f, true},
        {note->GetWhisperEnvelope(), eControl15, 0.0f, true},
        {vibrato ? vibrato->GetDepthEnvelope() : nullptr, eVibDepth, 0.0f, false},
        {vibrato ? vibrato->GetRateEnvelope() : nullptr, eVibRate, 0.0f, false},
        {note->GetPhonationEnvelope(), ePhonation, 0.0f, true},
    };
    for (const auto& entry : envelopes) {
        if (HasPoints(entry.envelope)) {
            const int n = entry.envelope->GetPointCount();
            const CEnvelope::Point* points = entry.envelope->GetPoints();
            // Starting from minus infinity lets the first point through whatever its time is.
            double previous = -HUGE_VAL;
            for (int k = 0; k < n; ++k) {
                // Points squeezed together at the span's end keep their order: one that would fall before
                // the previous one is left out.
                const double t = PointTime(points[k].x, b, s, e, k == n - 1);
                if (t > previous)
                    AddControlPoint(entry.type, t, points[k].y);
                previous = std::max(previous, t);
            }
        } else {
            AddControlPoint(entry.type, b, entry.fallback);
            if (entry.twoPoints)
                AddControlPoint(entry.type, b + 0.9999 * s, entry.fallback);
        }
    }
    return 1;
}

// Adds the note's drawn pitch offsets to the curve already held in eContPitch instead of replacing
// it, so the curve must exist before this runs. A note without a pitch envelope counts as success.
// The span is taken with no tail and no rest flag, so it reaches across the gap to the next note.
int CPerformanceModel::AddNotePitchEnvelope(CScoreNote* note, double /*tailLength*/, int firstNote)
{
    if (!note)
        return 0;
    const CEnvelope* envelope = note->GetPitchEnvelope();
    if (!HasPoints(envelope))
        return 1;
    double b = 0.0, s = 0.0;
    NoteSpan(note, 0.0, 0, firstNote, &b, &s);
    const double e = b + s - framePeriod;
    CEnvelope& contPitch = controls_[eContPitch];
    const int n = envelope->GetPointCount();
    const CEnvelope::Point* points = envelope->GetPoints();
    double previous = PointTime(points[0].x, b, s, e, n == 1);
    // The first offset gets a point of its own, set to the curve's present value plus the offset.
    AddControlPoint(eContPitch, previous, ControlAt(eContPitch, previous) + points[0].y);
    for (int k = 1; k < n; ++k) {
        const double t = PointTime(points[k].x, b, s, e, k == n - 1);
        if (!(t > previous))
            continue;
        int first = 0;
        // The envelope stores times divided by timeScale_, so both limits are converted before the
        // lookup and point.x is multiplied back below.
        const int inside = contPitch.CountPointsInRange(previous / timeScale_, t / timeScale_, &first);
        // A point skipped for its time still serves as v0 of the next stretch, because v0 is read
        // by index.
        const float v0 = points[k - 1].y, v1 = points[k].y;
        for (int j = 0; j < inside && first + j < contPitch.GetPointCount(); ++j) {
            const CEnvelope::Point& point = contPitch.GetPoints()[first + j];
            // One point alone between two envelope points takes the offset at its own time.
            const double fraction = inside > 1     ? static_cast<double>(j) / (inside - 1)
                                    : t > previous ? (point.x * timeScale_ - previous) / (t - previous)
                                                   : 0.0;
            contPitch.SetValueAt(first + j, point.y + static_cast<float>(v0 + (v1 - v0) * fraction));
        }
        previous = t;
    }
    return 1;
}

// Writes the loudness course over the note's own duration, without gap or lead, and then samples
// it into eContDynamics frame by frame. The eDynamics points have to be in place before the
// sampling loop reads them back.
int CPerformanceModel::WriteAmplitudeShaping(CScoreNote* note, double /*tailLength*/, int /*firstNote*/)
{
    if (!note)
        return 0;
    const double b = note->GetBeginTime();
    const double duration = note->GetDuration();
    const double g = b + duration - 0.0001;
    const double m = note->GetLoudness();
    const CAmplitudeShapingEnvelope* shaping = note->GetAmplitudeShapingEnvelope();
    if (mode_ != 1 && shaping) {
        const CEnvelope* envelope = shaping->GetEnvelope();
        if (HasPoints(envelope)) {
            const int n = envelope->GetPointCount();
            const CEnvelope::Point* points = envelope->GetPoints();
            double previous = -HUGE_VAL;
            for (int k = 0; k < n; ++k) {
                // A last point at x = 1 lands at the duration less 0.0002, the same spot as the
                // closing point of the flat case below.
                const double o = std::min(duration * points[k].x, g - b) - (k == n - 1 ? 0.0001 : 0.0);
                if (!(o > previous))
                    continue;
                previous = o;
                // The envelope value is an offset on the note's loudness, held to 0..1: loudness
                // 0.7 with offset 0.5 gives 1.0, while eContDynamicChanges keeps the raw 0.5. A
                // negative loudness passes through unchanged here and becomes 0 in the frame loop.
                const double value = m >= 0.0 ? std::clamp(points[k].y + m, 0.0, 1.0) : m;
                AddControlPoint(eDynamics, b + o, static_cast<float>(value));
                AddControlPoint(eContDynamicChanges, b + o, points[k].y);
            }
        } else if (m >= 0.0) {
            AddControlPoint(eDynamics, b, static_cast<float>(m));
            AddControlPoint(eDynamics, g - 0.0001, static_cast<float>(m));
            AddControlPoint(eContDynamicChanges, b, 0.0f);
            AddControlPoint(eContDynamicChanges, g - 0.0001, 0.0f);
        }
    }
    // Starts one frame after the note's first, so the frame holding the begin is left as it was.
    for (int i = FrameOf(b) + 1, end = FrameOf(g); i <= end; ++i)
        SetFramePoint(eContDynamics, i, std::clamp(FrameValue(eDynamics, i), 0.0f, 1.0f));
    return 1;
}

// Runs the steps for one note and stops at the first that fails. Events and points written by
// earlier steps stay where they are; nothing is rolled back.
int CPerformanceModel::BuildNote(CScoreNote* note, int firstNote)
{
    if (!note)
        return 0;
    const auto fail = [](const char* text) {
        platform::messages().show(text, platform::Buttons::Ok);
        return 0;
    };
    const char* lyric = note->GetLyrics();
    if (!lyric || std::strcmp(lyric, "") == 0)
        return fail(kEmptyLyricText);
    PitchModelSegment segments[kSegmentCount];
    int count = 0;
    double tail = 0.0;
    int rest = 0;
    // No message is shown here because the phoneme step reports its own fitting and phoneme
    // errors. It must come first: it may lengthen the note, and for a first note it sets the
    // consonant lead used by the spans below.
    if (!CreateStructPhonemeTrack(note, &tail, &rest, firstNote, segments, &count))
        return 0;
    if (!WriteNoteControls(note, tail, rest, firstNote))
        return fail(kEnvelopesErrorText);
    if (!RenderPitchModel(note, tail, firstNote, segments, count))
        return fail(kPitchModelErrorText);
    // Runs after RenderPitchModel because it only shifts the pitch curve it finds.
    if (!AddNotePitchEnvelope(note, tail, firstNote))
        return fail(kEnvelopesErrorText);
    if (mode_ != 1 && !WriteAmplitudeShaping(note, tail, firstNote))
        return fail(kShapingErrorText);
    return 1;
}

// Builds a note from a live score event, but only in mode 1; other modes return success at once
// without performing the event. Events that are not notes, or notes without lyrics, skip the
// building and go straight to PerformEvent.
int CPerformanceModel::ProcessEvent(CScoreEvent* event)
{
    if (mode_ != 1)
        return 1;
    CScoreNote* note = CScoreNote::FromEvent(event);
    if (note && note->GetLyrics() && note->GetLyrics()[0] != '\0') {
        // Score events carry seconds; the note builder reads milliseconds. The note gets its own
        // values back afterwards.
        const double begin = note->GetBeginTime();
        const double onset = note->GetOnsetOffset();
        const double duration = note->GetDuration();
        if (duration > 0.0) {
            note->SetBeginTime(begin * 1000.0);
            note->SetOnsetOffset(onset * 1000.0);
            note->SetDuration(duration * 1000.0);
        }
        AddNoteEvent(note);
        // Restoring the saved values instead of dividing by 1000 avoids rounding and also drops
        // any change the builder made to them, such as a lengthened duration. The test uses the
        // saved duration, so it matches the one that scaled.
        if (duration > 0.0) {
            note->SetBeginTime(begin);
            note->SetOnsetOffset(onset);
            note->SetDuration(duration);
        }
    }
    return PerformEvent(event);
}

// ---- Debugging aids and alternative rules ----

int CPerformanceModel::DumpControlEnvelopes()
{
    std::string text;
    if (!wholefile::Read("CorvinScore.txt", &text))
        text.clear();
    for (int type = 0; type < kControlCount; ++type) {
        const CEnvelope& envelope = controls_[static_cast<size_t>(type)];
        if (envelope.GetStorageKind() == CEnvelope::kStorageContiguousPoints) {
            text += FormatString("Envelope type is %s\n", EventTypeName(type));
            for (int k = 0; k < envelope.GetPointCount(); ++k) {
                const CEnvelope::Point& point = envelope.GetPoints()[k];
                // Stored times are fractions of timeScale_; multiplying gives the time as the note
                // builder uses it.
                const double time = point.x * timeScale_;
                if (envelope.GetValueKind() == CEnvelope::kFloatValues)
                    text += FormatString("%f\t-\t%f\n", time, static_cast<double>(point.y));
                else if (envelope.GetValueKind() == CEnvelope::kIntegerValues)
                    text += FormatString("%f\t-\t%d\n", time, static_cast<int>(point.y));
            }
        }
        text += "\n\n";
    }
    return wholefile::Write("CorvinScore.txt", text) ? 1 : 0;
}

int CPerformanceModel::DumpAll()
{
    DumpTrackSummary();
    DumpControlEnvelopes();
    return 1;
}

int CPerformanceModel::AlignTrackEnds()
{
    const auto total = [](const CEventTrack& track) {
        double sum = 0.0;
        for (CTimedEvent* e = track.GetHead(); e; e = e->GetNext())
            sum += e->GetDuration();
        return sum;
    };
    // A positive difference means the phoneme track is longer: totals of 2000 and 1980 lengthen
    // the last note item by 20. The last vibrato item gets the same correction, which presumes
    // that its track ended level with the note track.
    const double difference = total(phonemeUnitTrack_) - total(noteTrack_);
    if (auto* last = static_cast<CNoteItem*>(noteTrack_.GetTail())) {
        // Duration and kind are read before the item is closed; the replacement is added without a
        // name.
        const double duration = last->GetDuration() + difference;
        const int kind = last->GetTemplateKind();
        noteTrack_.RemoveAndClose(last);
        AddNoteItem(duration, kind, nullptr, 0);
    }
    if (auto* last = static_cast<CVibratoEvent*>(vibratoTrack_.GetTail())) {
        const double duration = last->GetDuration() + difference;
        const int kind = last->GetVibratoKind();
        vibratoTrack_.RemoveAndClose(last);
        AddVibratoItem(duration, kind, nullptr, 0);
    }
    DumpTrackSummary();
    DumpControlEnvelopes();
    return 1;
}

// Interpolates an attack length from x and adds a small random deviation. The plain rule rises
// from 0 to 0.1 over x = 0..0.3, so 0.15 gives 0.05; the named attack rises from 0.1 to 0.4 over
// 0.2..1.2, so 0.7 gives 0.25.
double CPerformanceModel::GetSexyAttackLength(double x, const CNoteAttack* attack)
{
    double lo = 0.0, hi = 0.3, y0 = 0.0, y1 = 0.1;
    if (attack && attack->GetName() && std::strcmp(attack->GetName(), "sexy") == 0) {
        lo = 0.2;
        hi = 1.2;
        y0 = 0.1;
        y1 = 0.4;
        if (x < 0.2)
            return 0.0;
        // The value drawn here is not used; the deviation that counts is drawn below.
        GaussianDeviate(GetRandomSeed(0));
    }
    const double v = x < lo ? y0 : x > hi ? y1 : y0 + (y1 - y0) * (x - lo) / (hi - lo);
    const double r = v + 0.01 * GaussianDeviate(GetRandomSeed(0));
    // An attack longer than x itself is halved.
    return r > x ? r / 2.0 : r;
}

double CPerformanceModel::GetSexyReleaseLength(double x, const CNoteRelease* release)
{
    if (!release || !release->GetName() || std::strcmp(release->GetName(), "sexy") != 0 || x < 0.2)
        return 0.0;
    // The ramp meets the constant at its upper end: x = 0.7 gives 0.125 and x = 1.2 gives 0.2.
    const double v = x > 1.2 ? 0.2 : (x - 0.2) * 0.15000000000000002 + 0.05;
    return v + 0.5 * GaussianDeviate(GetRandomSeed(0));
}

double CPerformanceModel::GetDefaultTransitionLength(double x)
{
    // Half of x, held between 0 and 0.1. The random factor multiplies it, so zero stays zero: x =
    // 0.12 gives 0.06, and a deviate of 0.75 makes it 0.072.
    const double a = x < 0.0 ? 0.0 : x > 0.20000000298023224 ? 0.10000000149011612 : x * 0.5;
    return (GaussianDeviate(GetRandomSeed(2)) * 0.26666666666666666 + 1.0) * a;
}
