/*
 * Converts between the pitch, level and time values of track frames and what a curve display
 * shows, and carries edits back into the frames. Pitch passes through cents relative to 440 Hz,
 * with -FLT_MAX standing for no pitch; curve values are semitones, so the same marker appears
 * there as -FLT_MAX x 0.01. PitchCents hides whether a frame stores Hz or cents, and drawing,
 * smoothing and the pitch file all read through it. The editing methods and the file text hold the
 * track's lock while they work on its frames.
 */
#include "smsmodel/TrackCurve.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "core/Units.h"
#include "core/WholeFile.h"
#include "platform/MessageSink.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

std::string Number(double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4f", v);
    // Cuts to 15 characters so that huge values, such as the no-pitch marker, do not flood the
    // readout: 1234567890123.4567 becomes 1234567890123.4.
    return std::string(buffer).substr(0, 15);
}

// Hz of a cents value (0 for no pitch).
double CentsToHzOrZero(float cents)
{
    // The marker is compared exactly, so it must arrive as the same float. Otherwise 1200 cents is
    // one octave: 1200 gives 880 Hz and -1200 gives 220 Hz.
    return cents == -FLT_MAX ? 0.0 : 440.0 * std::exp2(cents / 1200.0);
}

} // namespace

unsigned TrackCurve::FrameMask(int type)
{
    switch (type) {
    case kSineLevel:
        return CSmsFrame::Level;
    case kPitch:
        return CSmsFrame::Pitch;
    case kResidualLevel:
        return CSmsFrame::ResidualLevel;
    default:
        return 0;
    }
}

float TrackCurve::PitchCents(const CSmsFrame& frame)
{
    if (!(frame.GetFlags() & CSmsFrame::Pitch))
        return -FLT_MAX;
    if (frame.GetFlags() & CSmsFrame::PitchInCents)
        return frame.GetStoredPitch();
    const float hz = frame.GetStoredPitch();
    // Written as a negated comparison so that NaN also counts as no pitch; the logarithm below
    // needs a value above 0.
    if (!(hz > 0.0f))
        return -FLT_MAX;
    return static_cast<float>(kCentsPerLn * std::log(hz / 440.0));
}

float TrackCurve::RegionAverageCents(const CSmsRegion& region)
{
    return region.GetStatistics().pitch;
}

double TrackCurve::FrameValue(const CSmsFrame& frame, int type)
{
    switch (type) {
    case kSineLevel:
        return frame.GetLevel();
    case kResidualLevel:
        return frame.GetResidualLevel();
    case kPitch: {
        const float cents = PitchCents(frame);
        return cents == -FLT_MAX ? -FLT_MAX * 0.01 : cents * 0.01;
    }
    default:
        return 0.0;
    }
}

void TrackCurve::Sample(const CSmsTrack& track, int type, double start, double step, int columns,
                        std::vector<double>* values)
{
    values->assign(static_cast<std::size_t>(std::max(columns, 0)), 0.0);
    const double nyquist = track.GetNyquistFrequency();
    // Samples per frame, rounded to the nearest integer: a Nyquist frequency of 22050 Hz and a
    // period of 0.01 s give 441.
    const int hop = static_cast<int>(2.0 * nyquist * track.GetFramePeriod() + 0.5);
    const int rate = static_cast<int>(2.0 * nyquist);
    const unsigned mask = FrameMask(type);
    const unsigned none = 0;
    CSmsFrame frame;
    for (int u = 0; u < columns; ++u) {
        // The same frame object serves all columns, so its flags are cleared first; otherwise a
        // component found for the previous column could pass for one of this column.
        frame.SetFlags(0);
        track.GetFrameAtTime(u * step + start, &frame, mask, &none, hop, rate, 1.0f, nullptr, 1);
        (*values)[static_cast<std::size_t>(u)] = (frame.GetFlags() & mask) ? FrameValue(frame, type)
                                                 : type == kPitch            ? -FLT_MAX * 0.01
                                                                             : -FLT_MAX;
    }
}

const char* TrackCurve::NoteName(double y)
{
    static const char* const kNames[12] = {"A", "A# / Bb", "B", "C", "C# / Db", "D", "D# / Eb", "E", "F", "F# / Gb",
                                           "G", "G# / Ab"};
    // Keeps the conversions to long below within range. The no-pitch marker also ends here and
    // gets the first name.
    if (!std::isfinite(y) || std::fabs(y) > 1e7)
        return kNames[0];
    // Rounds to the nearest semitone. The cast truncates toward zero, so a negative y is first
    // raised by whole octaves until it is positive: -1 becomes 11, which is "G# / Ab", and -12
    // becomes 12, which the modulo turns into 0, "A".
    long index = y >= 0.0 ? static_cast<long>(y + 0.5) : static_cast<long>(y + 12.0 * static_cast<long>(1.0 - y / 12.0) + 0.5);
    index %= 12;
    if (index < 0)
        index += 12;
    return kNames[index];
}

std::string TrackCurve::FormatReadout(double x, double y, const std::string& xUnit, const std::string& yUnit,
                                      double duration, int type)
{
    std::string text = Number(x) + " " + xUnit + ", ";
    if (xUnit == "sec" && duration > 0.0)
        text += Number(x / duration) + " position,";
    if (type != kPitch)
        return text + Number(y) + " " + yUnit;
    // Rounding to float turns the semitone marker -FLT_MAX x 0.01 back into -FLT_MAX, so a point
    // without pitch reads 0 Hz.
    const float cents = static_cast<float>(y * 100.0);
    text += "/n" + Number(y) + " " + yUnit + ", " + Number(CentsToHzOrZero(cents)) + " Hz, NOTE " + NoteName(y);
    return text;
}

double TrackCurve::HzToSemitones(double hz)
{
    // Zero, negative and NaN frequencies have no logarithm and get the marker that FrameValue
    // uses, so both can be plotted on one axis. 880 Hz gives 12.
    if (!(hz > 0.0))
        return -FLT_MAX * 0.01;
    return kCentsPerLn * std::log(hz / 440.0) * 0.01;
}

bool TrackCurve::WriteValue(CSmsTrack* track, int type, double t, double v, bool rescaleSines, bool noPitch)
{
    if (!track || !IsCurveType(type))
        return false;
    // Held until the return, because the frame found below is edited in place in the track.
    platform::Lock lock(track->GetLock());
    CSmsFrame* frame = nullptr;
    if (track->FindFrameAtTime(t, &frame, nullptr, nullptr, nullptr) != 0 || !frame)
        return false;
    switch (type) {
    case kSineLevel:
        frame->SetLevel(static_cast<float>(v));
        frame->SetFlags(frame->GetFlags() | CSmsFrame::Level);
        break;
    case kResidualLevel:
        frame->SetResidualLevel(static_cast<float>(v));
        frame->SetFlags(frame->GetFlags() | CSmsFrame::ResidualLevel);
        break;
    case kPitch: {
        // Must be read before the stored pitch is overwritten below.
        const float oldHz = frame->GetPitch();
        const float cents = noPitch ? -FLT_MAX : static_cast<float>(v * 100.0);
        frame->SetStoredPitch(cents);
        // Both bits are needed: without PitchInCents, the value just stored would be taken for Hz.
        // With noPitch the component also stays present, holding the marker.
        frame->SetFlags(frame->GetFlags() | CSmsFrame::Pitch | CSmsFrame::PitchInCents);
        const float newHz = frame->GetPitch();
        float* frequencies = frame->GetFrequencies();
        // Old over new; an unvoiced frame on either side leaves the frequencies as they are.
        if (rescaleSines && frequencies && oldHz > 0.0f && newHz > 0.0f) {
            const float ratio = oldHz / newHz;
            for (int i = 0; i < frame->GetSineCount(); ++i)
                frequencies[i] *= ratio;
        }
        break;
    }
    }
    return true;
}

int TrackCurve::WriteSpan(CSmsTrack* track, int type, double t0, double t1, double step, double v, bool rescaleSines,
                          bool noPitch)
{
    // A zero, negative or NaN step would make the division below meaningless, so 256 samples at
    // 44100 Hz are used instead.
    if (!(step > 0.0))
        step = 256.0 / 44100.0;
    int written = 0;
    // The small addition keeps the last point when the quotient falls just short of a whole
    // number: 0.3 / 0.1 is slightly below 3 in doubles, but gives 3 and so four writes. The loop's
    // upper limit bounds the work for very long spans.
    const long count = static_cast<long>((t1 - t0) / step + 1e-9);
    for (long i = 0; i <= count && i < 10000000; ++i)
        written += WriteValue(track, type, t0 + static_cast<double>(i) * step, v, rescaleSines, noPitch) ? 1 : 0;
    // Counts successful writes, not distinct frames: a step finer than the frame spacing hits the
    // same frame repeatedly.
    return written;
}

void TrackCurve::SmoothPitch(CSmsTrack* track, bool unpitchedAsMissing)
{
    if (!track)
        return;
    platform::Lock lock(track->GetLock());
    // Regions are joined into one sequence, so smoothing runs across their boundaries.
    std::vector<CSmsFrame*> frames;
    for (int r = 0; r < track->GetRegionCount(); ++r) {
        const CSmsRegion* region = track->GetRegion(r);
        for (int j = 0; region && j < region->GetFrameCount(); ++j)
            if (CSmsFrame* frame = region->GetFrame(j))
                frames.push_back(frame);
    }
    const int n = static_cast<int>(frames.size());
    std::vector<float> values(frames.size());
    for (int i = 0; i < n; ++i)
        values[i] = (frames[i]->GetFlags() & CSmsFrame::Pitch) ? PitchCents(*frames[i])
                    : unpitchedAsMissing                       ? -FLT_MAX
                                                               : 0.0f;
    // Results go into a second array so that each mean uses the original neighbours, not ones
    // already smoothed.
    std::vector<float> smoothed(values);
    for (int i = 0; i < n; ++i) {
        const float own = values[i];
        if (own == -FLT_MAX)
            continue;
        // Beyond either end the outermost value repeats. With 0, 100, 200 at the start, frame 0
        // gets (0 + 0 + 100 + 200) / 4 = 75.
        const auto at = [&](int k) { return values[std::clamp(k, 0, n - 1)]; };
        float a = at(i - 1);
        if (a == -FLT_MAX)
            a = own;
        // A missing outer neighbour takes the inner one's value, which may itself already be the
        // frame's own; the right side works the same way.
        float b = at(i - 2);
        if (b == -FLT_MAX)
            b = a;
        float c = at(i + 1);
        if (c == -FLT_MAX)
            c = own;
        float d = at(i + 2);
        if (d == -FLT_MAX)
            d = c;
        smoothed[i] = (a + b + c + d) * 0.25f;
    }
    for (int i = 0; i < n; ++i) {
        CSmsFrame* frame = frames[i];
        if (!(frame->GetFlags() & CSmsFrame::Pitch))
            continue;
        // The frame keeps its own unit. One without a pitch value gets the marker back in cents,
        // or 0 in Hz.
        if (frame->GetFlags() & CSmsFrame::PitchInCents)
            frame->SetStoredPitch(smoothed[i]);
        else
            frame->SetStoredPitch(static_cast<float>(CentsToHzOrZero(smoothed[i])));
    }
}

bool TrackCurve::PitchFileText(const CSmsTrack& track, int region, std::string* text)
{
    platform::Lock lock(track.GetLock());
    if (region < 0 || region >= track.GetRegionCount())
        region = 0;
    const CSmsRegion* r = track.GetRegion(region);
    // Also the way out for a track with no regions, where index 0 finds nothing; text has not been
    // touched yet.
    if (!r)
        return false;
    const float average = RegionAverageCents(*r);
    char line[128];
    std::snprintf(line, sizeof line, "nPoints = %d\n", r->GetFrameCount());
    *text = line;
    for (int j = 0; j < r->GetFrameCount(); ++j) {
        const CSmsFrame* frame = r->GetFrame(j);
        if (!frame)
            continue;
        const float cents = PitchCents(*frame);
        // Relative to the region's average: 1250 cents with an average of 1200 is written as
        // 50.000.
        const double value = static_cast<double>(cents) - average;
        std::snprintf(line, sizeof line, "%.3f     %.3f\n", r->TimeAt(j), value);
        *text += line;
    }
    return true;
}

int TrackCurve::SavePitchFile(const CSmsTrack& track, int region, const std::string& path)
{
    std::string text;
    // The lock is released when this returns, so the track is not held during the disk write.
    if (!PitchFileText(track, region, &text)) {
        platform::messages().show("The track has no region: no pitch file was written.");
        return 1;
    }
    if (!wholefile::Write(path.c_str(), text)) {
        platform::messages().show("Cannot write the pitch file " + path + ".");
        return 2;
    }
    return 0;
}
