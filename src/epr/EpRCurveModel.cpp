/*
 * Turns one quantity of a track's frames into pixel polylines, and turns pointer positions back
 * into values written to those frames. ValueOf and EntryValue read a value in the units drawn and
 * Write reverses the same conversion, so they must change together. Curves joins neighbouring
 * frames into runs and thins them through ColumnRun; DrawnCurves keeps that result until the view,
 * the layout or the revision differs. WriteSpan and DeleteRun take the track's lock themselves,
 * whereas DrawnCurves expects its caller to hold it.
 */
#include "epr/EpRCurveModel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/Sync.h"
#include "smsmodel/EpRRevision.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

// Multiplying the natural logarithm of a frequency ratio by this gives semitones: ln 2 * 17.3123 =
// 12 for an octave.
constexpr double kSemitoneScale = 1731.2340490668694 * 0.01; // 1200 / ln 2, in semitones
constexpr double kPMFrequency = 6000.0;

// "%.4f" (or the given format) cut to at most 15 characters.
std::string Number(const char* format, double v)
{
    // Semitones gives about -3.4e36 for a frequency of 0, which prints with 37 digits before the
    // point; the cut keeps such a readout short.
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return std::string(text).substr(0, 15);
}

// The points of one curve run in the pixel column being walked, kept as values: the first four in
// order, then the first, the lowest and highest of those between, and the last. The polyline through
// first, lowest, highest and last row covers the same pixels as the one through every point.
struct ColumnRun {
    int x = 0;
    int count = 0; // points in the column
    double value[4] = {0.0, 0.0, 0.0, 0.0};
    double low = 0.0, high = 0.0; // over the points between the first and the last, from the fifth on

    void Add(int column, double v, const CEpRCurveModel::View& view, std::vector<platform::Point>& points)
    {
        // A new column ends the old one: its points must go out under the old x before x is
        // overwritten.
        if (count > 0 && column != x)
            Flush(view, points);
        x = column;
        if (count < 4) {
            value[count++] = v;
            return;
        }
        // On the fifth point the second and third become the first candidates for the extremes;
        // the fourth joins them just below.
        if (count == 4) {
            low = std::min(value[1], value[2]);
            high = std::max(value[1], value[2]);
        }
        // value[3] holds the latest point, which stops being the last one when v arrives, so it
        // enters the extremes before it is replaced. The values 5, 1, 9, 3, 4 end as first 5, low
        // 1, high 9 and last 4.
        low = std::min(low, value[3]);
        high = std::max(high, value[3]);
        value[3] = v;
        ++count;
    }
    // Emits the column and resets count, so flushing an empty run adds nothing. The user of the
    // run must flush once more after the last point.
    void Flush(const CEpRCurveModel::View& view, std::vector<platform::Point>& points)
    {
        if (count <= 4) {
            for (int i = 0; i < count; ++i)
                points.push_back({x, view.YOf(value[i])});
        } else {
            // The rows fall or rise with the value: the extreme rows are those of the extreme values.
            const int a = view.YOf(low), b = view.YOf(high);
            points.push_back({x, view.YOf(value[0])});
            points.push_back({x, std::min(a, b)});
            points.push_back({x, std::max(a, b)});
            points.push_back({x, view.YOf(value[3])});
        }
        count = 0;
    }
};

} // namespace

double CEpRCurveModel::View::ValuePerPixel() const
{
    // The absolute value keeps the scale positive whichever bound is larger; height must not be 0.
    return std::fabs(visibleBottom - visibleTop) / height;
}

int CEpRCurveModel::View::XOf(double t) const
{
    // The cast truncates toward zero, so a time less than one pixel before visibleStart also gives
    // the column left.
    return left + static_cast<int>((t - visibleStart) / secondsPerPixel);
}

int CEpRCurveModel::View::YOf(double v) const
{
    // Only the low end is clamped, so a value above the visible top gives a row above the plot.
    // With top 0, height 101 and a window from 0 to 1, 0.25 gives row 100 - 25 = 75 and -3 gives
    // row 100. The two bounds must differ, as their difference is the divisor.
    const double low = std::min(visibleTop, visibleBottom);
    const double clamped = std::max(v, low);
    return static_cast<int>(top + height - 1 - (clamped - visibleBottom) * (height - 1) / (visibleTop - visibleBottom));
}

double CEpRCurveModel::Top() const
{
    switch (quantity_) {
    case kResonanceFrequency:
        // In Hz the range follows the track's Nyquist frequency, with a fixed limit while no track
        // is set.
        return alternative_ ? (track_ ? track_->GetNyquistFrequency() : 22050.0) : 96.0;
    case kResonanceAmplitude:
        return alternative_ ? 70.0 : 0.0;
    case kExcitationSlope:
        return 0.0005;
    case kExcitationSlopeDepth:
        return 100.0;
    // WriteFrameValue clamps these two to 0 .. 1; the range runs 0.1 past each end, so a curve at
    // a limit stays off the pane's edge.
    case kHoarseness:
    case kBreathiness:
        return 1.1;
    default:
        return 0.0;
    }
}

double CEpRCurveModel::Bottom() const
{
    switch (quantity_) {
    case kResonanceFrequency:
        return alternative_ ? 0.0 : -96.0;
    case kResonanceAmplitude:
        return alternative_ ? -70.0 : -100.0;
    case kExcitationSlope:
        return -0.005;
    case kExcitationSlopeDepth:
        return 0.0;
    case kHoarseness:
    case kBreathiness:
        return -0.1;
    default:
        return -100.0;
    }
}

const char* CEpRCurveModel::Unit() const
{
    switch (quantity_) {
    case kExcitationSlope:
        return "slope";
    case kExcitationPM:
        return "PM";
    case kHoarseness:
    case kBreathiness:
        return "";
    default:
        return "dB";
    }
}

double CEpRCurveModel::FramePeriod() const
{
    // The result is above 0 even without a track. WriteSpan steps by it and would not end on a
    // step of 0.
    const double period = track_ ? track_->GetFramePeriod() : 0.0;
    return period > 0.0 ? period : kDefaultFramePeriod;
}

double CEpRCurveModel::Excitation(const CSmsFrame& frame, double frequency) const
{
    // A frame without excitation adds 0 dB, so its absolute and relative amplitudes are equal.
    if (!frame.HasExcitation(row_))
        return 0.0;
    return frame.GetEpRRow(row_).excitationGain + frame.GetExcitationSlopeCurve(row_, static_cast<float>(frequency));
}

double CEpRCurveModel::EntryValue(const CSmsFrame& frame, const SmsEpRRow& epr, bool excitation, int index) const
{
    // The pointers are dereferenced unchecked: the caller must already know that the row holds
    // this index.
    const CResonance& r = excitation ? *epr.excitationResonances[static_cast<std::size_t>(index)]
                                     : *epr.resonances[static_cast<std::size_t>(index)];
    if (quantity_ == kResonanceFrequency)
        return alternative_ ? r.GetFrequency() : Semitones(r.GetFrequency());
    // The absolute amplitude is the resonance's own level plus the excitation at its centre
    // frequency: 10 dB over an excitation of -30 dB is drawn at -20 dB.
    return alternative_ ? r.GetAmplitudeDb() : r.GetAmplitudeDb() + Excitation(frame, r.GetFrequency());
}

bool CEpRCurveModel::ValueOf(const CSmsFrame& frame, int list, int index, double* value) const
{
    if (PerResonance()) {
        const bool excitation = list == kExcitationResonances;
        if (excitation ? !frame.HasExcitationResonance(row_, index) : !frame.HasResonance(row_, index))
            return false;
        *value = EntryValue(frame, frame.GetEpRRow(row_), excitation, index);
        return true;
    }
    // Feature values belong to the frame, not to a row, and need a feature record. From here on
    // list and index are ignored.
    if (quantity_ == kHoarseness || quantity_ == kBreathiness) {
        const SmsFrameFeatures* features = frame.GetFeatures();
        if (!features)
            return false;
        *value = features->value[quantity_ == kHoarseness ? kHoarsenessEntry : kBreathinessEntry];
        return true;
    }
    if (!frame.HasExcitation(row_))
        return false;
    const SmsEpRRow& epr = frame.GetEpRRow(row_);
    switch (quantity_) {
    case kExcitationGain:
        *value = epr.excitationGain;
        break;
    case kExcitationSlope:
        *value = epr.excitationSlope;
        break;
    case kExcitationSlopeDepth:
        *value = epr.excitationSlopeDepth;
        break;
    // PM is not stored; it is worked out from slope and slope depth.
    default:
        *value = PMOf(epr.excitationSlope, epr.excitationSlopeDepth);
        break;
    }
    return true;
}

CSmsFrame* CEpRCurveModel::FrameAt(double t) const
{
    if (!track_)
        return nullptr;
    const double at = t + FramePeriod() / 2.0;
    int regionIndex = 0;
    if (track_->GetRegionIndexAtTime(at, &regionIndex) != 0)
        return nullptr;
    const CSmsRegion* region = track_->GetRegion(regionIndex);
    if (!region)
        return nullptr;
    int frameIndex = 0;
    // The region counts time from its own start, while at counts from the start of the track.
    if (region->GetFrameIndexAtTime(at - track_->GetRegionStart(regionIndex), &frameIndex, nullptr) != 0)
        return nullptr;
    return region->GetFrame(frameIndex);
}

std::vector<CEpRCurveModel::Polyline> CEpRCurveModel::Curves(const View& view, int selectedResonance,
                                                             int selectedExcitation) const
{
    std::vector<Polyline> done;
    if (!track_)
        return done;
    int first = 0, last = 0;
    // If the region lookup fails for either end of the view, no curve is returned at all.
    if (track_->GetRegionIndexAtTime(view.visibleStart, &first) != 0 ||
        track_->GetRegionIndexAtTime(view.VisibleEnd(), &last) != 0)
        return done;
    const bool perResonance = PerResonance();
    // The open run of each entry (list, index): consecutive frames that all hold it.
    const int slots = perResonance ? SmsEpRRow::kMaxResonances + SmsEpRRow::kMaxExcitationResonances : 1;
    // For resonance quantities slot s is resonance s, and the slots from kMaxResonances on are the
    // excitation resonances counted from 0. Other quantities use a single slot.
    std::vector<Polyline> open(static_cast<std::size_t>(slots));
    std::vector<ColumnRun> column(static_cast<std::size_t>(slots));
    for (int s = 0; s < slots; ++s) {
        Polyline& p = open[static_cast<std::size_t>(s)];
        if (!perResonance) {
            p.list = kFrameValue;
        } else if (s < SmsEpRRow::kMaxResonances) {
            p.list = kResonances;
            p.index = s;
            p.selected = s == selectedResonance;
        } else {
            p.list = kExcitationResonances;
            p.index = s - SmsEpRRow::kMaxResonances;
            p.selected = p.index == selectedExcitation;
        }
    }
    // The previous frame's column and each entry's value there (when it held the entry).
    int beforeX = 0;
    std::vector<double> before(static_cast<std::size_t>(slots));
    std::vector<char> hasBefore(static_cast<std::size_t>(slots), 0);
    std::vector<char> running(static_cast<std::size_t>(slots), 0);
    // Flushing comes first because the last column's points are still held in ColumnRun. The slot
    // keeps its list, index and selection for a later run of the same entry.
    auto close = [&](std::size_t s) {
        Polyline& p = open[s];
        column[s].Flush(view, p.points);
        if (p.points.size() >= 2)
            done.push_back(p);
        p.points.clear();
        running[s] = 0;
    };
    for (int r = first; r <= last; ++r) {
        const CSmsRegion* region = track_->GetRegion(r);
        if (!region)
            continue;
        const double start = track_->GetRegionStart(r);
        // The frames from the last one at or before the visible start to the first one at or after its end.
        const int n = region->GetFrameCount();
        // Binary search over the frame times, which must therefore rise with the index. A null
        // frame counts as not before t, and the result is n when all frames are earlier.
        const auto firstAtOrAfter = [&](double t) {
            int lo = 0, hi = n;
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                const CSmsFrame* frame = region->GetFrame(mid);
                if (frame && start + frame->GetTime() < t)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            return lo;
        };
        // One frame beyond each edge is kept so that the lines reach the border of the pane. With
        // frames at 0, 1, 2 and 3 and a view from 1.5 to 2.5, from is 1 and to is 4, so frames 1
        // to 3 are walked.
        const int from = r == first ? std::max(firstAtOrAfter(view.visibleStart) - 1, 0) : 0;
        const int to = r == last ? std::min(firstAtOrAfter(view.VisibleEnd()) + 1, n) : n;
        for (int k = from; k < to; ++k) {
            const CSmsFrame* current = region->GetFrame(k);
            if (!current)
                continue;
            // The first frame has no predecessor to be joined with, so it only fills before and
            // hasBefore.
            const bool firstFrame = r == first && k == from;
            const int x = view.XOf(start + current->GetTime());
            // The entries the frame holds: resonances 0 .. held[0] - 1, excitation resonances 0 .. held[1] - 1.
            const SmsEpRRow& epr = current->GetEpRRow(row_);
            int held[2] = {0, 0};
            // The counts are read once per frame instead of once per entry, and are limited to the
            // slots allocated.
            if (perResonance) {
                held[0] =
                    current->HasResonances(row_) ? std::min<int>(epr.resonanceCount, SmsEpRRow::kMaxResonances) : 0;
                held[1] = current->HasExcitation(row_)
                              ? std::min<int>(epr.excitationResonanceCount, SmsEpRRow::kMaxExcitationResonances)
                              : 0;
            }
            for (std::size_t s = 0; s < open.size(); ++s) {
                Polyline& p = open[s];
                double v = 0.0;
                bool has = false;
                if (perResonance) {
                    const bool excitation = p.list == kExcitationResonances;
                    has = p.index < held[excitation ? 1 : 0];
                    // Neither this frame nor the one before holds the entry: its run is closed already.
                    if (!has && !hasBefore[s])
                        continue;
                    if (has)
                        v = EntryValue(*current, epr, excitation, p.index);
                } else {
                    has = ValueOf(*current, p.list, p.index, &v);
                }
                if (!firstFrame) {
                    if (hasBefore[s] && has) {
                        // A run opens with the previous frame's point, since a line needs two
                        // neighbouring frames that hold the entry. An entry held by one isolated
                        // frame draws nothing.
                        if (!running[s]) {
                            running[s] = 1;
                            column[s].Add(beforeX, before[s], view, p.points);
                        }
                        column[s].Add(x, v, view, p.points);
                    } else if (running[s]) {
                        close(s);
                    }
                }
                // These are not reset between regions, so a run continues across a region border
                // when the frames on both sides hold the entry.
                before[s] = v;
                hasBefore[s] = has;
            }
            beforeX = x;
        }
    }
    // Runs that last to the final frame met no gap, so they are closed here.
    for (std::size_t s = 0; s < open.size(); ++s)
        if (running[s])
            close(s);
    return done;
}

// Flattens the visible regions and all their frames into a list of numbers that DrawnCurves
// compares as a whole, so that frames added, removed or reordered force a rebuild. The addresses
// are only compared, not followed. track_ must not be null.
void CEpRCurveModel::Layout(const View& view, std::vector<std::uint64_t>* out) const
{
    out->clear();
    int first = 0, last = 0;
    if (track_->GetRegionIndexAtTime(view.visibleStart, &first) != 0 ||
        track_->GetRegionIndexAtTime(view.VisibleEnd(), &last) != 0)
        return;
    out->push_back(static_cast<std::uint64_t>(first));
    out->push_back(static_cast<std::uint64_t>(last));
    for (int r = first; r <= last; ++r) {
        const CSmsRegion* region = track_->GetRegion(r);
        out->push_back(reinterpret_cast<std::uintptr_t>(region));
        if (!region)
            continue;
        const double start = track_->GetRegionStart(r);
        std::uint64_t bits = 0;
        // The start time goes in as its bit pattern, so even the smallest move of a region changes
        // the list.
        std::memcpy(&bits, &start, sizeof bits);
        out->push_back(bits);
        const int n = region->GetFrameCount();
        out->push_back(static_cast<std::uint64_t>(n));
        for (int k = 0; k < n; ++k)
            out->push_back(reinterpret_cast<std::uintptr_t>(region->GetFrame(k)));
    }
}

const std::vector<CEpRCurveModel::Polyline>& CEpRCurveModel::DrawnCurves(const View& view, int selectedResonance,
                                                                         int selectedExcitation)
{
    // These curves overwrite the cached ones, so the cache is marked invalid; otherwise a later
    // call with the old key would return them.
    if (!PerResonance() || !track_) {
        cache_.valid = false;
        cache_.curves = Curves(view, selectedResonance, selectedExcitation);
        return cache_.curves;
    }
    // Taken before Layout and Curves read the track, so the curves are not stored under a revision
    // later than their data.
    const std::uint64_t revision = eprrevision::Take();
    CurveCache& c = cache_;
    Layout(view, &c.scratch);
    if (!c.valid || c.track != track_ || c.row != row_ || c.alternative != alternative_ || !(c.view == view) ||
        c.revision != revision || c.layout != c.scratch) {
        // Built without a selection because the marks are set below for cached and new curves
        // alike. A change of selection therefore needs no rebuild.
        c.curves = Curves(view, -1, -1);
        c.valid = true;
        c.track = track_;
        c.row = row_;
        c.alternative = alternative_;
        c.view = view;
        c.revision = revision;
        // Swapping avoids a copy and leaves the old buffer in scratch for the next Layout to
        // refill.
        c.layout.swap(c.scratch);
    }
    for (Polyline& p : c.curves)
        p.selected = p.index == (p.list == kResonances ? selectedResonance : selectedExcitation);
    return c.curves;
}

CEpRCurveModel::Near CEpRCurveModel::Nearest(double t, double m, double valuePerPixel) const
{
    Near near;
    const CSmsFrame* frame = FrameAt(t);
    // The negated comparison also turns away NaN; the division below needs a scale above 0.
    if (!frame || !PerResonance() || !(valuePerPixel > 0.0))
        return near;
    double best = 1e30;
    int index = -1;
    bool excitation = false;
    for (int list : {kResonances, kExcitationResonances}) {
        for (int k = 0; k < SmsEpRRow::kMaxResonances; ++k) {
            double v = 0.0;
            // Entries are numbered without gaps, so the first index the frame lacks ends the list.
            if (!ValueOf(*frame, list, k, &v))
                break;
            // The distance is in pixels: at 0.5 per pixel, m = -20 and v = -16 are 8 pixels apart,
            // and 64 is below kNearLimit. Exactly 10 pixels is no longer near.
            const double d = (m - v) / valuePerPixel;
            // Only a smaller distance replaces the best one, so on a tie the entry found first
            // wins, a resonance before an excitation resonance.
            if (d * d < best) {
                best = d * d;
                index = k;
                excitation = list == kExcitationResonances;
            }
        }
    }
    if (best < kNearLimit)
        (excitation ? near.excitationResonance : near.resonance) = index;
    return near;
}

bool CEpRCurveModel::WriteFrameValue(CSmsFrame* frame, double m) const
{
    if (quantity_ == kHoarseness || quantity_ == kBreathiness) {
        if (frame->CreateFeatures(0) != 0 || !frame->GetFeatures())
            return false;
        SmsFrameFeatures& f = *frame->GetFeatures();
        const bool hoarse = quantity_ == kHoarseness;
        f.value[hoarse ? kHoarsenessEntry : kBreathinessEntry] = static_cast<float>(std::clamp(m, 0.0, 1.0));
        // Each of the two entries has its own mask bit, set together with the value; the other
        // bits stay as they are.
        f.mask |= static_cast<int32_t>(hoarse ? kHoarsenessMaskBit : kBreathinessMaskBit);
        return true;
    }
    // Excitation values are changed only where the row already has an excitation; none is created.
    if (!frame->HasExcitation(row_))
        return false;
    SmsEpRRow& epr = frame->GetEpRRow(row_);
    switch (quantity_) {
    case kExcitationGain:
        epr.excitationGain = static_cast<float>(m);
        return true;
    case kExcitationSlope:
        epr.excitationSlope = static_cast<float>(m);
        return true;
    case kExcitationSlopeDepth:
        epr.excitationSlopeDepth = static_cast<float>(m);
        return true;
    // SetPM changes slope and depth together, and its refusal of a depth of 0 is passed on as
    // false.
    default:
        return SetPM(m, &epr.excitationSlope, &epr.excitationSlopeDepth);
    }
}

bool CEpRCurveModel::Write(CSmsFrame* frame, int selectedResonance, int selectedExcitation, double m) const
{
    if (!frame)
        return false;
    if (!PerResonance())
        return WriteFrameValue(frame, m);
    // A selected resonance takes precedence; selectedExcitation counts only when selectedResonance
    // is negative.
    const bool excitation = selectedResonance < 0;
    const int index = excitation ? selectedExcitation : selectedResonance;
    if (excitation ? !frame->HasExcitationResonance(row_, index) : !frame->HasResonance(row_, index))
        return false;
    SmsEpRRow& epr = frame->GetEpRRow(row_);
    CResonance& r = excitation ? *epr.excitationResonances[static_cast<std::size_t>(index)]
                               : *epr.resonances[static_cast<std::size_t>(index)];
    if (quantity_ == kResonanceFrequency) {
        r.Set(alternative_ ? m : Hertz(m), r.GetAmplitudeDb(), r.GetBandwidth());
    } else {
        // The reverse of EntryValue: -20 dB absolute over an excitation of -30 dB stores 10 dB.
        // The excitation is read at the resonance's present frequency, which this edit keeps.
        const double amplitude = alternative_ ? m : m - Excitation(*frame, r.GetFrequency());
        r.Set(r.GetFrequency(), amplitude, r.GetBandwidth());
    }
    return true;
}

int CEpRCurveModel::WriteSpan(const View& view, int lastX, int x, int selectedResonance, int selectedExcitation,
                              double m) const
{
    if (!track_)
        return 0;
    // The pointer may have moved either way, so the columns are put in order. A negative lastX
    // reduces the span to the single column x.
    const int lo = lastX < 0 ? x : std::min(lastX, x);
    const int hi = lastX < 0 ? x : std::max(lastX, x);
    const double visibleEnd = view.VisibleEnd();
    const double t0 = std::clamp(view.TimeAt(lo), view.visibleStart, visibleEnd);
    const double t1 = std::clamp(view.TimeAt(hi), t0, visibleEnd);
    const double step = FramePeriod();
    int written = 0;
    const CSmsFrame* lastFrame = nullptr;
    // Held across both lookup and write, so another thread that takes this lock cannot change the
    // frames in between.
    platform::Lock lock(track_->GetLock());
    // The small addition keeps the last step when rounding puts t just above t1.
    for (double t = t0; t <= t1 + 1e-12; t += step) {
        CSmsFrame* frame = FrameAt(t);
        // Neighbouring steps may land on the same frame; the comparison with lastFrame writes and
        // counts it once.
        if (frame && frame != lastFrame && Write(frame, selectedResonance, selectedExcitation, m))
            ++written;
        lastFrame = frame;
    }
    // The frame under the span's end, which the steps may fall short of.
    if (CSmsFrame* frame = FrameAt(t1);
        frame && frame != lastFrame && Write(frame, selectedResonance, selectedExcitation, m))
        ++written;
    return written;
}

int CEpRCurveModel::DeleteRun(double t, int selectedResonance, int selectedExcitation) const
{
    if (!track_ || !PerResonance() || (selectedResonance < 0 && selectedExcitation < 0))
        return 0;
    const bool excitation = selectedResonance < 0;
    const int index = excitation ? selectedExcitation : selectedResonance;
    CSmsFrame* frame = nullptr;
    int regionIndex = 0, frameIndex = 0;
    platform::Lock lock(track_->GetLock());
    if (track_->FindFrameAtTime(t + FramePeriod() / 2.0, &frame, &regionIndex, nullptr, &frameIndex) != 0 || !frame)
        return 0;
    // Returns true only when the frame held the entry and the removal succeeded; false ends the
    // walk in the current direction.
    auto remove = [&](CSmsFrame* f) {
        if (!f || (excitation ? !f->HasExcitationResonance(row_, index) : !f->HasResonance(row_, index)))
            return false;
        return (excitation ? f->RemoveExcitationResonance(row_, index) : f->RemoveResonance(row_, index)) == 0;
    };
    int changed = 0;
    // Backward from the cursor frame, each earlier region entered at its last frame.
    bool going = true;
    for (int r = regionIndex; going && r >= 0; --r) {
        const CSmsRegion* region = track_->GetRegion(r);
        if (!region)
            break;
        // A region without frames leaves going set, so the walk passes through it to the region
        // before.
        for (int k = r == regionIndex ? frameIndex : region->GetFrameCount() - 1; k >= 0; --k) {
            if (!remove(region->GetFrame(k))) {
                going = false;
                break;
            }
            ++changed;
        }
    }
    going = true;
    for (int r = regionIndex; going && r < track_->GetRegionCount(); ++r) {
        const CSmsRegion* region = track_->GetRegion(r);
        if (!region)
            break;
        // The backward pass has already dealt with the cursor frame, so this one starts at the
        // frame after it.
        for (int k = r == regionIndex ? frameIndex + 1 : 0; k < region->GetFrameCount(); ++k) {
            if (!remove(region->GetFrame(k))) {
                going = false;
                break;
            }
            ++changed;
        }
    }
    return changed;
}

bool CEpRCurveModel::SetPM(double v, float* slope, float* depth)
{
    const double d = *depth;
    if (d == 0.0 || !std::isfinite(d) || !std::isfinite(v))
        return false;
    // Solves v = d (e^(6000 s) - 1) for s with the old depth. For v = -50 and d = 100, x is 0.5, s
    // is about -0.0001155 and the depth stays 100. For v = -150 the quotient would make x
    // negative; the floor gives s of about -0.00269 and the depth becomes 150.
    const double x = std::max(v / d + 1.0, 1e-7);
    double s = std::log(x) / kPMFrequency;
    // Keeps the slope below 0, and with it the divisor of the new depth away from 0. At s = -1e-5
    // the formula returns s itself, so the result does not jump there. For v = 50 and d = 100, x
    // is 1.5, s ends near -1e-5 and the depth becomes about -859.
    if (s > -1e-5)
        s = -1e-5 * std::exp(-s - 1e-5);
    *slope = static_cast<float>(s);
    *depth = static_cast<float>(v / (std::exp(kPMFrequency * s) - 1.0));
    return true;
}

double CEpRCurveModel::PMOf(float slope, float depth)
{
    // A slope of 0 gives 0, and an ever steeper negative slope approaches -depth. Depth 100 with
    // slope -0.0001155 gives about -50.
    return depth * (std::exp(kPMFrequency * slope) - 1.0);
}

double CEpRCurveModel::Semitones(double hz)
{
    // A frequency of 0 or below has no usable logarithm. The substitute, about -3.4e36, is finite,
    // and YOf puts it on the bottom row.
    return hz > 0.0 ? kSemitoneScale * std::log(hz / 440.0) : -3.4028234663852886e+38 * 0.01;
}

double CEpRCurveModel::Hertz(double semitones)
{
    // 12 semitones are 1200 cents, a factor of 2, and give 880 Hz.
    return 440.0 * std::pow(2.0, semitones * 100.0 / 1200.0);
}

const char* CEpRCurveModel::NoteName(double s)
{
    static const char* const kNames[] = {"A",       "A# / Bb", "B", "C",       "C# / Db", "D",
                                         "D# / Eb", "E",       "F", "F# / Gb", "G",       "G# / Ab"};
    // The limit keeps the conversion to long in range even where long has 32 bits.
    if (!std::isfinite(s) || std::fabs(s) > 1e9)
        return kNames[0];
    // Adds whole octaves until s is positive, so that adding 0.5 and truncating rounds to the
    // nearest note. -3 becomes 9, which is F# / Gb.
    if (s < 0.0)
        s += 12.0 * std::trunc(1.0 - s / 12.0);
    long index = static_cast<long>(std::trunc(s + 0.5)) % 12;
    if (index < 0)
        index += 12;
    return kNames[index];
}

std::string CEpRCurveModel::Readout(double x, double y, const std::string& xUnit, const Near& near,
                                    double hoverTime) const
{
    std::string text = Number("%.4f", x) + " " + xUnit + ", ";
    const double duration = track_ ? track_->GetDuration() : 0.0;
    // The position is the share of the track's duration, so it is given only when x is a time and
    // the duration is not 0.
    if (xUnit == "sec" && duration > 0.0)
        text += Number("%.4f", x / duration) + " position,";
    text += "/n";
    // y comes in the unit of the current mode; the other unit is computed from it, and the note
    // name needs semitones in both modes.
    if (quantity_ == kResonanceFrequency) {
        const double s = alternative_ ? Semitones(y) : y;
        const double h = alternative_ ? y : Hertz(y);
        text += Number("%.4f", s) + " Semitones, " + Number("%.1f", h) + " Hz, NOTE " + NoteName(s);
    } else if (quantity_ == kResonanceAmplitude) {
        text += Number("%.4f", y) + " dB" + (alternative_ ? " relative to excitation" : " absolute");
    } else {
        text += Number("%.4f", y);
        // The quantities after kExcitationPM have no unit, so their number stands alone.
        if (quantity_ <= kExcitationPM)
            text += std::string(" ") + Unit();
    }
    if (!track_ || !near.Found() || !PerResonance())
        return text;
    // FrameAt adds half a frame period; taking it off first makes the lookup happen at hoverTime
    // itself.
    const CSmsFrame* frame = FrameAt(hoverTime - FramePeriod() / 2.0);
    if (!frame)
        return text;
    const SmsEpRRow& epr = frame->GetEpRRow(row_);
    const CResonance* r = nullptr;
    const char* label = "";
    // near may stem from a different frame, so the entry is tested against this one before its
    // pointer is used. If it is not held here, the line is left out.
    if (near.resonance >= 0 && frame->HasResonance(row_, near.resonance)) {
        r = epr.resonances[static_cast<std::size_t>(near.resonance)].get();
        label = "Near resonance (A,F,Bw)=(";
    } else if (near.resonance < 0 && frame->HasExcitationResonance(row_, near.excitationResonance)) {
        r = epr.excitationResonances[static_cast<std::size_t>(near.excitationResonance)].get();
        label = "Near excitation resonance (A,F,Bw)=(";
    }
    if (r) {
        char values[128];
        std::snprintf(values, sizeof values, "%.2f,%.0f,%.0f)", r->GetAmplitudeDb(), r->GetFrequency(),
                      r->GetBandwidth());
        text += std::string("/n") + label + values;
    }
    return text;
}
