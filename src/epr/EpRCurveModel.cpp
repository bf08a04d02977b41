#include "epr/EpRCurveModel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "platform/Sync.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

constexpr double kSemitoneScale = 1731.2340490668694 * 0.01; // 1200 / ln 2, in semitones
constexpr double kPMFrequency = 6000.0;

// "%.4f" (or the given format) cut to at most 15 characters.
std::string Number(const char* format, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return std::string(text).substr(0, 15);
}

// Appends one run point, keeping per pixel column only the first, lowest, highest and last rows: the
// polyline through them covers the same pixels as the one through every point of the column.
void AddPoint(std::vector<platform::Point>& points, platform::Point p)
{
    const std::size_t n = points.size();
    std::size_t first = n;
    while (first > 0 && n - first < 4 && points[first - 1].x == p.x)
        --first;
    if (n - first < 4) {
        points.push_back(p);
        return;
    }
    platform::Point& lo = points[first + 1];
    platform::Point& hi = points[first + 2];
    const int last = points[n - 1].y;
    const int low = std::min({lo.y, hi.y, last}), high = std::max({lo.y, hi.y, last});
    lo.y = low;
    hi.y = high;
    points[n - 1] = p;
}

} // namespace

double CEpRCurveModel::View::ValuePerPixel() const
{
    return std::fabs(visibleBottom - visibleTop) / height;
}

int CEpRCurveModel::View::XOf(double t) const
{
    return left + static_cast<int>((t - visibleStart) / secondsPerPixel);
}

int CEpRCurveModel::View::YOf(double v) const
{
    const double low = std::min(visibleTop, visibleBottom);
    const double clamped = std::max(v, low);
    return static_cast<int>(top + height - 1 - (clamped - visibleBottom) * (height - 1) / (visibleTop - visibleBottom));
}

double CEpRCurveModel::Top() const
{
    switch (quantity_) {
    case kResonanceFrequency:
        return alternative_ ? (track_ ? track_->GetNyquistFrequency() : 22050.0) : 96.0;
    case kResonanceAmplitude:
        return alternative_ ? 70.0 : 0.0;
    case kExcitationSlope:
        return 0.0005;
    case kExcitationSlopeDepth:
        return 100.0;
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
    const double period = track_ ? track_->GetFramePeriod() : 0.0;
    return period > 0.0 ? period : kDefaultFramePeriod;
}

double CEpRCurveModel::Excitation(const CSmsFrame& frame, double frequency) const
{
    if (!frame.HasExcitation(row_))
        return 0.0;
    return frame.GetEpRRow(row_).excitationGain + frame.GetExcitationSlopeCurve(row_, static_cast<float>(frequency));
}

bool CEpRCurveModel::ValueOf(const CSmsFrame& frame, int list, int index, double* value) const
{
    if (PerResonance()) {
        const bool excitation = list == kExcitationResonances;
        if (excitation ? !frame.HasExcitationResonance(row_, index) : !frame.HasResonance(row_, index))
            return false;
        const SmsEpRRow& epr = frame.GetEpRRow(row_);
        const CResonance& r = excitation ? *epr.excitationResonances[static_cast<std::size_t>(index)]
                                         : *epr.resonances[static_cast<std::size_t>(index)];
        if (quantity_ == kResonanceFrequency) {
            *value = alternative_ ? r.GetFrequency() : Semitones(r.GetFrequency());
        } else {
            *value = r.GetAmplitudeDb();
            if (!alternative_)
                *value += Excitation(frame, r.GetFrequency());
        }
        return true;
    }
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
    if (track_->GetRegionIndexAtTime(view.visibleStart, &first) != 0 ||
        track_->GetRegionIndexAtTime(view.VisibleEnd(), &last) != 0)
        return done;
    // The open run of each entry (list, index); empty when the last pair did not hold it.
    const int slots = PerResonance() ? SmsEpRRow::kMaxResonances + SmsEpRRow::kMaxExcitationResonances : 1;
    std::vector<Polyline> open(static_cast<std::size_t>(slots));
    for (int s = 0; s < slots; ++s) {
        Polyline& p = open[static_cast<std::size_t>(s)];
        if (!PerResonance()) {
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
    auto close = [&](Polyline& p) {
        if (p.points.size() >= 2)
            done.push_back(p);
        p.points.clear();
    };
    auto point = [&](const CSmsFrame& frame, double start, const Polyline& p, platform::Point* out) {
        double v = 0.0;
        if (!ValueOf(frame, p.list, p.index, &v))
            return false;
        *out = {view.XOf(start + frame.GetTime()), view.YOf(v)};
        return true;
    };
    // Each frame's point of each entry is computed once and kept for the segment to the next frame.
    std::vector<platform::Point> before(static_cast<std::size_t>(slots));
    std::vector<char> hasBefore(static_cast<std::size_t>(slots), 0);
    for (int r = first; r <= last; ++r) {
        const CSmsRegion* region = track_->GetRegion(r);
        if (!region)
            continue;
        const double start = track_->GetRegionStart(r);
        // The frames from the last one at or before the visible start to the first one at or after its end.
        const int n = region->GetFrameCount();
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
        const int from = r == first ? std::max(firstAtOrAfter(view.visibleStart) - 1, 0) : 0;
        const int to = r == last ? std::min(firstAtOrAfter(view.VisibleEnd()) + 1, n) : n;
        for (int k = from; k < to; ++k) {
            const CSmsFrame* current = region->GetFrame(k);
            if (!current)
                continue;
            const bool firstFrame = r == first && k == from;
            for (std::size_t s = 0; s < open.size(); ++s) {
                Polyline& p = open[s];
                platform::Point b;
                const bool has = point(*current, start, p, &b);
                if (!firstFrame) {
                    if (hasBefore[s] && has) {
                        if (p.points.empty())
                            p.points.push_back(before[s]);
                        AddPoint(p.points, b);
                    } else {
                        close(p);
                    }
                }
                before[s] = b;
                hasBefore[s] = has;
            }
        }
    }
    for (Polyline& p : open)
        close(p);
    return done;
}

CEpRCurveModel::Near CEpRCurveModel::Nearest(double t, double m, double valuePerPixel) const
{
    Near near;
    const CSmsFrame* frame = FrameAt(t);
    if (!frame || !PerResonance() || !(valuePerPixel > 0.0))
        return near;
    double best = 1e30;
    int index = -1;
    bool excitation = false;
    for (int list : {kResonances, kExcitationResonances}) {
        for (int k = 0; k < SmsEpRRow::kMaxResonances; ++k) {
            double v = 0.0;
            if (!ValueOf(*frame, list, k, &v))
                break;
            const double d = (m - v) / valuePerPixel;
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
        f.mask |= static_cast<int32_t>(hoarse ? kHoarsenessMaskBit : kBreathinessMaskBit);
        return true;
    }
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
    const int lo = lastX < 0 ? x : std::min(lastX, x);
    const int hi = lastX < 0 ? x : std::max(lastX, x);
    const double visibleEnd = view.VisibleEnd();
    const double t0 = std::clamp(view.TimeAt(lo), view.visibleStart, visibleEnd);
    const double t1 = std::clamp(view.TimeAt(hi), t0, visibleEnd);
    const double step = FramePeriod();
    int written = 0;
    const CSmsFrame* lastFrame = nullptr;
    platform::Lock lock(track_->GetLock());
    for (double t = t0; t <= t1 + 1e-12; t += step) {
        CSmsFrame* frame = FrameAt(t);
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
    const double x = std::max(v / d + 1.0, 1e-7);
    double s = std::log(x) / kPMFrequency;
    if (s > -1e-5)
        s = -1e-5 * std::exp(-s - 1e-5);
    *slope = static_cast<float>(s);
    *depth = static_cast<float>(v / (std::exp(kPMFrequency * s) - 1.0));
    return true;
}

double CEpRCurveModel::PMOf(float slope, float depth)
{
    return depth * (std::exp(kPMFrequency * slope) - 1.0);
}

double CEpRCurveModel::Semitones(double hz)
{
    return hz > 0.0 ? kSemitoneScale * std::log(hz / 440.0) : -3.4028234663852886e+38 * 0.01;
}

double CEpRCurveModel::Hertz(double semitones)
{
    return 440.0 * std::pow(2.0, semitones * 100.0 / 1200.0);
}

const char* CEpRCurveModel::NoteName(double s)
{
    static const char* const kNames[] = {"A",       "A# / Bb", "B", "C",       "C# / Db", "D",
                                         "D# / Eb", "E",       "F", "F# / Gb", "G",       "G# / Ab"};
    if (!std::isfinite(s) || std::fabs(s) > 1e9)
        return kNames[0];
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
    if (xUnit == "sec" && duration > 0.0)
        text += Number("%.4f", x / duration) + " position,";
    text += "/n";
    if (quantity_ == kResonanceFrequency) {
        const double s = alternative_ ? Semitones(y) : y;
        const double h = alternative_ ? y : Hertz(y);
        text += Number("%.4f", s) + " Semitones, " + Number("%.1f", h) + " Hz, NOTE " + NoteName(s);
    } else if (quantity_ == kResonanceAmplitude) {
        text += Number("%.4f", y) + " dB" + (alternative_ ? " relative to excitation" : " absolute");
    } else {
        text += Number("%.4f", y);
        if (quantity_ <= kExcitationPM)
            text += std::string(" ") + Unit();
    }
    if (!track_ || !near.Found() || !PerResonance())
        return text;
    const CSmsFrame* frame = FrameAt(hoverTime - FramePeriod() / 2.0);
    if (!frame)
        return text;
    const SmsEpRRow& epr = frame->GetEpRRow(row_);
    const CResonance* r = nullptr;
    const char* label = "";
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
