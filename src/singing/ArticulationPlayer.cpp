/*
 * Plays the recorded transition between two phonemes, stretched or squeezed to a requested length.
 * SelectTemplate comes first: it finds the lower and upper PhU for a pitch and loads them through
 * a small cache. RenderFrame then maps a position to template time, copies the frame found there,
 * moves its pitch and, when asked, measures the residual. Mapping, pitch and residual work on the
 * one entry that Played picks. The last mapping is remembered, so that a residual-only call after
 * a full one can reuse it.
 */
#include "singing/ArticulationPlayer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "recognition/PhoneticDictionary.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

using namespace templateplay;

namespace {

constexpr unsigned kCopyMask = CSmsFrame::kSineBits | CSmsFrame::SpectralShape | CSmsFrame::Level; // 0x487
constexpr unsigned kEpRRow0 = CSmsFrame::Resonances0 | CSmsFrame::Excitation0 | CSmsFrame::ShapeResidual0;

// Without a dictionary or an entry the phoneme counts as voiced.
int Unvoiced(const CSingerDB* db, int unit)
{
    const CPhoneticDictionary* dictionary = db ? db->GetDictionary() : nullptr;
    const PhoneticUnit* entry = dictionary && unit >= 0 ? dictionary->GetUnit(unit) : nullptr;
    return entry && entry->unvoiced ? 1 : 0;
}

bool HasSines(const CSmsFrame* frame)
{
    return frame && frame->GetFrequencies() && frame->GetMagnitudes() && frame->GetSineCount() > 0;
}

// The squeeze rule of one part: the share of the part that is played (from its end for the first part,
// from its start for the second).
double PlayedShare(double stretch, int frames)
{
    // A part that is kept or stretched plays in full.
    if (stretch >= 0.99999999)
        return 1.0;
    // Of 40 frames at a stretch of 0.5, 20 are played, a share of 0.5.
    if (static_cast<int>(frames * stretch) > 5)
        return stretch;
    // At least five frames are kept where the part has them: 40 frames at 0.1 would leave 4, so
    // the share becomes 5 / 40 = 0.125. A part of three frames plays whole.
    return frames > 0 ? std::min(frames, 5) / static_cast<double>(frames) : 1.0;
}

// The pitch (cents) of a template end: the median of the pitched frames among the five at that end, so
// that one frame whose pitch the analysis missed does not move the whole articulation; -FLT_MAX when
// none of them has a pitch.
double EndPitch(const CSmsRegion* region, bool atEnd)
{
    std::vector<double> pitches;
    const int n = region ? region->GetFrameCount() : 0;
    for (int k = 0; k < std::min(n, 5); ++k) {
        const CSmsFrame* frame = region->GetFrame(atEnd ? n - 1 - k : k);
        if (frame->GetPitch() > 0.0f)
            pitches.push_back(Cents(frame));
    }
    if (pitches.empty())
        return -FLT_MAX;
    // Pitches of 100, 110 and 900 cents give 110; an even number gives the mean of the middle two.
    std::sort(pitches.begin(), pitches.end());
    const size_t m = pitches.size();
    return m % 2 ? pitches[m / 2] : (pitches[m / 2 - 1] + pitches[m / 2]) / 2.0;
}

} // namespace

CArticulationPlayer::CArticulationPlayer()
{
    // Allocated once at full size, so that RenderFrame can write the differences without
    // allocating.
    continuation_.AllocateSines(kMaxHarmonics, CSmsFrame::SineFrequencies | CSmsFrame::SineMagnitudes, 1);
}

CArticulationPlayer::~CArticulationPlayer() = default;

// Returns the cached entry of the PhU or loads a new one. A hit does not move its entry, so the
// one loaded first is the first to go. Entries are held by pointer and keep their address while
// others come and go.
CArticulationPlayer::Entry* CArticulationPlayer::Lookup(CPhU* phu, const Entry* keep)
{
    for (auto& entry : cache_)
        if (entry->phu == phu)
            return entry.get();
    if (static_cast<int>(cache_.size()) >= kCacheSize) {
        // The oldest entry goes, but never the one the same selection just took.
        auto oldest = cache_.begin();
        if (oldest->get() == keep)
            ++oldest;
        cache_.erase(oldest);
    }
    auto entry = std::make_unique<Entry>();
    entry->phu = phu;
    entry->region = phu->LoadEpRRegion(1);
    // The second part is the region that follows the selected one.
    entry->second = phu->LoadModelRegion(0, phu->selectedRegion + 1, 1);
    entry->track = phu->LoadEpRTrack(0);
    entry->recording = phu->LoadSound();
    // An index past the last region gives the last one again: that is no second part.
    if (entry->track && phu->selectedRegion + 1 >= entry->track->GetRegionCount())
        entry->second.reset();
    cache_.push_back(std::move(entry));
    return cache_.back().get();
}

bool CArticulationPlayer::IsCached(const CPhU* phu) const
{
    return std::any_of(cache_.begin(), cache_.end(), [phu](const auto& e) { return e->phu == phu; });
}

int CArticulationPlayer::SelectTemplate(const char* id, int beginPhoneme, int endPhoneme, float pitch,
                                        int /*readFrames*/)
{
    if (SameRequest(id, beginPhoneme, endPhoneme, pitch))
        return 0;
    StoreRequest(id, beginPhoneme, endPhoneme, pitch);
    // Stops RenderFrame from reusing a mapping made on the former template, even when position and
    // duration are the same.
    newSelection_ = true;
    CPhU* lower = nullptr;
    CPhU* upper = nullptr;
    fraction_ = fraction2_ = 0.0f;
    if (CVoiceDB* voice = GetVoiceDB())
        voice->FindArticulation(beginPhoneme, endPhoneme, pitch, &lower, &upper, &fraction_, &fraction2_, nullptr);
    beginUnvoiced_ = Unvoiced(singerDB, beginPhoneme);
    endUnvoiced_ = Unvoiced(singerDB, endPhoneme);
    lowerEntry_ = lower ? Lookup(lower, nullptr) : nullptr;
    // Both entry pointers are replaced in this call, since the lookups may have evicted the
    // entries of the former selection.
    upperEntry_ = nullptr;
    if (upper)
        upperEntry_ = upper == lower ? lowerEntry_ : Lookup(upper, lowerEntry_);
    lower_ = lower;
    upper_ = upper;
    return 0;
}

// One template is played as it is, with no blending of the two. The upper one needs a large enough
// fraction and a loaded region; otherwise the lower one is used, which may be null.
const CArticulationPlayer::Entry* CArticulationPlayer::Played() const
{
    if (fraction_ >= kUpperChoice && upperEntry_ && upperEntry_->region)
        return upperEntry_;
    return lowerEntry_;
}

CPhU* CArticulationPlayer::GetPlayedPhU() const
{
    const Entry* entry = Played();
    return entry ? entry->phu : nullptr;
}

int CArticulationPlayer::GetFirstPartFrames() const
{
    const Entry* entry = Played();
    return entry && entry->region ? entry->region->GetFrameCount() : 0;
}

int CArticulationPlayer::GetSecondPartFrames() const
{
    const Entry* entry = Played();
    return entry && entry->second ? entry->second->GetFrameCount() : 0;
}

// Turns position x in the output (0..1) into a time in the template. With parts 0.2 and 0.3 long,
// a is 0.4; a junction of 0.6 and x = 0.8 in a long note lie halfway through the second part, so
// xPrime is 0.7 and t is 0.35.
CArticulationPlayer::Mapping CArticulationPlayer::Map(const Entry& entry, double x, double T, double junction) const
{
    Mapping m;
    const CSmsRegion* first = entry.region.get();
    const CSmsRegion* second = entry.second.get();
    const double D1 = first->GetDuration();
    const double D2 = second ? second->GetDuration() : 0.0;
    // A template without length gives the default mapping; written this way, the test also catches
    // NaN.
    if (!(D1 + D2 > 0.0))
        return m;
    const double a = D1 / (D1 + D2);
    // A junction of -1 keeps the template's own proportion between the parts.
    const double r = junction == -1.0 ? a : junction;
    if (x < r) {
        const double q1 = static_cast<int>(T / hop * r + 0.5);
        const double s1 = D1 > 0.0 ? q1 * hop / D1 : 1.0;
        const double w = PlayedShare(s1, first->GetFrameCount());
        // A squeezed first part loses its beginning and the second its end, so the frames around
        // the junction survive. With a = r = 0.4 and w = 0.5, x = 0.2 gives 0.4 * (0.5 + 0.25) =
        // 0.3.
        m.xPrime = a * ((1.0 - w) + w * (x / r));
    } else {
        const double q2 = static_cast<int>(T / hop * (1.0 - r) + 0.5);
        const double s2 = D2 > 0.0 ? q2 * hop / D2 : 1.0;
        const double w = PlayedShare(s2, second ? second->GetFrameCount() : 0);
        const double v = r < 1.0 ? (x - r) / (1.0 - r) : 0.0;
        m.xPrime = a + (1.0 - a) * w * v;
    }
    m.t = (D1 + D2) * m.xPrime;
    CSmsFrame* F = nullptr;
    CSmsFrame* N = nullptr;
    float f = 0.0f;
    if (m.t <= D1 || !second || second->GetFrameCount() == 0) {
        m.part = 0;
        first->GetFramePairAtTime(m.t, &F, &N, &f);
        const CSmsFrame* lastOfFirst = LastFrame(first);
        // Past the last frame of the first part, interpolation runs on to the first frame of the
        // second. With that last frame at 0.19 and D1 = 0.2, t = 0.195 gives f = 0.5. The final
        // condition keeps the divisor above zero.
        if (F && F == lastOfFirst && m.t > F->GetTime() && second && second->GetFrameCount() > 0 && D1 > F->GetTime()) {
            N = second->GetFrame(0);
            f = static_cast<float>(std::min(1.0, (m.t - F->GetTime()) / (D1 - F->GetTime())));
        }
    } else {
        m.part = 1;
        // The second region counts time from its own start.
        second->GetFramePairAtTime(m.t - D1, &F, &N, &f);
    }
    m.F = F;
    m.N = N;
    m.f = f;
    return m;
}

// Returns 1 only when there is no template to play. A null output frame returns 0 and leaves the
// remembered mapping as it was.
int CArticulationPlayer::RenderFrame(const Request& request)
{
    continuationValid_ = 0;
    const Entry* entry = Played();
    if (!entry || !entry->region) {
        messages_.Report(kMissingText);
        return 1;
    }
    CSmsFrame* out = request.out;
    if (!out)
        return 0;
    // Rounded to whole hops: 0.234 with a hop of 0.01 becomes 0.23. The comparison with
    // lastDuration_ relies on this rounded value.
    const double T = static_cast<int>(request.duration / hop + 0.5) * hop;
    const double D1 = entry->region->GetDuration();
    const double D2 = entry->second ? entry->second->GetDuration() : 0.0;
    Mapping m;
    const bool full = (request.flags & kMap) != 0;
    if (!full && !newSelection_ && request.position == lastPosition_ && T == lastDuration_) {
        // Time and part are all that the residual measurement takes from the mapping.
        m.t = lastTemplateTime_;
        m.part = lastPart_;
    } else {
        // A residual-only call without the full call before it maps the position itself.
        m = Map(*entry, request.position, T, request.junction);
    }
    const CSmsFrame* templateFirst = FirstFrame(entry->region.get());
    const CSmsFrame* templateLast = entry->second && entry->second->GetFrameCount() > 0
                                        ? LastFrame(entry->second.get())
                                        : LastFrame(entry->region.get());
    if (full && m.F) {
        m.F->CopyTo(out, kCopyMask, 1);
        // The gain field carries the template's pitch in cents, taken before ApplyPitch moves the
        // output.
        out->SetWaveformGain(Cents(m.F));
        // The EpR row is copied only at the two ends of the template.
        if (m.F == templateFirst || m.F == templateLast)
            m.F->CopyTo(out, kEpRRow0, 0);
        // Differences are prepared only when the output is more than 1.2 times the template's
        // length, as with 0.5 stretched beyond 0.6.
        if ((D1 + D2) * 1.2 < T && HasSines(m.N) && HasSines(m.F) && HasSines(out)) {
            continuationValid_ = 1;
            float* df = continuation_.GetFrequencies();
            float* dm = continuation_.GetMagnitudes();
            // Cleared first, so harmonics beyond n or absent from one of the frames contribute
            // nothing.
            std::fill_n(df, kMaxHarmonics, 0.0f);
            std::fill_n(dm, kMaxHarmonics, 0.0f);
            const int n = std::min({m.N->GetSineCount(), m.F->GetSineCount(), out->GetSineCount(), kMaxHarmonics});
            const float *nf = m.N->GetFrequencies(), *ff = m.F->GetFrequencies(), *of = out->GetFrequencies();
            const float *nm = m.N->GetMagnitudes(), *fm = m.F->GetMagnitudes();
            for (int i = 0; i < n; ++i)
                if (nf[i] > 0.0f && ff[i] > 0.0f && of[i] > 0.0f) {
                    // The output holds F itself; the way towards N is kept apart. From 200 to 210
                    // at f = 0.25 the difference is 2.5.
                    df[i] = (nf[i] - ff[i]) * m.f;
                    dm[i] = (nm[i] - fm[i]) * m.f;
                }
        }
        if (request.flags & kPitch)
            ApplyPitch(request, *entry, m);
        if (trackingEnabled) {
            // The first frame has no predecessor and counts as one hop. A time that runs backwards
            // has D1 added: from 0.19 to 0.01 with D1 = 0.2 the step is 0.02.
            if (previousTemplateTime < 0.0)
                templateStep = hop;
            else
                templateStep =
                    m.F->GetTime() - previousTemplateTime + (m.F->GetTime() < previousTemplateTime ? D1 : 0.0);
            previousTemplateTime = m.F->GetTime();
        }
    }
    // When the mapping was reused, the pitch of the last mapped frame stands.
    if (m.F)
        lastTemplatePitch_ = m.F->GetPitch() > 0.0f ? Cents(m.F) : -FLT_MAX;
    const float templatePitch = lastTemplatePitch_;
    const bool templatePitchSet = templatePitch > -FLT_MAX;
    // Only an output longer than the template needs a held frame; it gets the moved pitch, with
    // the template's pitch in the gain field.
    if (request.holdFrame && D1 + D2 < T && out->GetPitch() > 0.0f) {
        SetPitchCents(request.holdFrame, out->GetPitchInCents());
        request.holdFrame->SetWaveformGain(templatePitch);
    }
    lastTemplateTime_ = m.t;
    lastPart_ = m.part;
    lastPosition_ = request.position;
    lastDuration_ = T;
    newSelection_ = false;

    if (request.flags & kResidual) {
        MeasureResidual(request, *entry, m, templatePitchSet ? templatePitch : 0.0f);
        // Sums, over the residual calls, how far in cents the output lies from the template.
        if (request.pitchAccumulator && templatePitchSet && out->GetPitch() > 0.0f)
            *request.pitchAccumulator += out->GetPitchInCents() - templatePitch;
    }
    if (request.inFirstPart)
        *request.inFirstPart = m.part == 0 ? 1 : 0;
    // A switch value of -FLT_MAX turns the compensation off.
    if (templatePitchSet && request.compensationSwitch > -FLT_MAX && out->GetPitch() > 0.0f) {
        // The gain is 6 per octave of transposition: 1200 cents up gives 6, and 600 down gives -3.
        const double g = 6.0 * (out->GetPitchInCents() - templatePitch) * 0.0008333333333333334;
        if (full) {
            double current = g;
            const float* f = out->GetFrequencies();
            float* mag = out->GetMagnitudes();
            // Frequencies held as ratios must be multiplied by the pitch before they can be
            // compared with 2000.
            const double scale = HoldsHarmonicRatios(out) ? out->GetPitch() : 1.0;
            if (f && mag)
                for (int k = 0; k < out->GetSineCount(); ++k) {
                    if (!(f[k] > 0.0f))
                        continue;
                    mag[k] += static_cast<float>(current);
                    // Each sine above 2000 weakens the gain for those after it: from 6 it goes to
                    // 5.1, then 4.335. What remains at the end goes to the excitation gain.
                    if (f[k] * scale > 2000.0)
                        current *= 0.85;
                }
            if (out->HasExcitation(0))
                out->GetEpRRow(0).excitationGain += static_cast<float>(current);
        }
        if (request.flags & kResidual)
            if (float* r = out->GetResidualMagnitudes())
                for (int k = 0; k < out->GetResidualSize(); ++k)
                    r[k] += static_cast<float>(g);
    }
    return 0;
}

// Moves the template's pitch contour to the wanted pitch by subtracting a template reference and
// adding the target's. An unpitched frame, or a template end without any pitch, leaves the
// output's pitch alone.
void CArticulationPlayer::ApplyPitch(const Request& request, const Entry& entry, const Mapping& m) const
{
    CSmsFrame* out = request.out;
    const CSmsFrame* F = m.F;
    const CSmsFrame* first = FirstFrame(entry.region.get());
    const CSmsFrame* last = entry.second && entry.second->GetFrameCount() > 0 ? LastFrame(entry.second.get())
                                                                              : LastFrame(entry.region.get());
    const CSmsFrame* S = request.startFrame ? request.startFrame : first;
    const CSmsFrame* E = request.endFrame ? request.endFrame : last;
    const CSmsRegion* lastRegion =
        entry.second && entry.second->GetFrameCount() > 0 ? entry.second.get() : entry.region.get();
    const double firstP = EndPitch(entry.region.get(), false);
    const double lastP = EndPitch(lastRegion, true);
    if (!F || !(F->GetPitch() > 0.0f) || !first || !last || firstP <= -FLT_MAX || lastP <= -FLT_MAX)
        return;
    const double fp = Cents(F);
    const double bp = request.beginPitch, ep = request.endPitch;
    const int bu = beginUnvoiced_, eu = endUnvoiced_;
    const double x = m.xPrime;
    double pitch = fp;
    // The requested pitches are used as a pair only when neither neighbouring frame is given; zero
    // means not set.
    const bool noFrames = !request.startFrame && !request.endFrame;
    if (noFrames && bp != 0.0 && ep != 0.0) {
        if (bu == 0 && eu == 1) {
            // Towards an unvoiced phoneme the contour is tied to the end pitch; the opposite case
            // below ties it to the begin pitch.
            pitch = fp - lastP + ep;
        } else if (bu == 1 && eu == 0) {
            pitch = fp - firstP + bp;
        } else {
            double p = fp;
            if (m.f > 0.0f && m.N && m.N->GetPitch() > 0.0f)
                p = Lerp(fp, Cents(m.N), m.f);
            // The mean of the template's ends is shifted onto the mean of the requested pitches.
            pitch = p - (lastP + firstP) / 2.0 + (bp + ep) / 2.0;
            // The outer quarters are drawn towards the requested pitches: at x = 0 the result is
            // exactly bp, at 0.125 it is halfway there.
            if (x < 0.25)
                pitch += (0.25 - x) * (bp - pitch) * 4.0;
            else if (x > 0.75)
                pitch += (x - 0.75) * (ep - pitch) * 4.0;
        }
    } else if (request.startFrame && request.endFrame && bu == eu && S->GetPitch() > 0.0f && E->GetPitch() > 0.0f) {
        // Swaps the straight line between the template's ends for the one between the neighbours.
        // With ends 5000 and 5200, neighbours 5100 and 5500, x = 0.5 and fp = 5120, the result is
        // 5120 - 5100 + 5300 = 5320.
        pitch = fp - (firstP + (lastP - firstP) * x) + (Cents(S) + (Cents(E) - Cents(S)) * x);
    } else if ((bu == 0 && eu == 1) || !request.startFrame) {
        const double end = !request.endFrame && ep != 0.0 ? ep : Cents(E);
        pitch = fp - lastP + end;
    } else if (S->GetPitch() > 0.0f) {
        pitch = fp - firstP + Cents(S);
    }
    SetPitchCents(out, static_cast<float>(pitch));
}

void CArticulationPlayer::MeasureResidual(const Request& request, const Entry& entry, const Mapping& m,
                                          float templatePitch) const
{
    if (!entry.track || !entry.recording || !request.analyser)
        return;
    // Part 0 is the selected region of the track and part 1 the one after it.
    const int k = m.part + entry.phu->selectedRegion;
    const CSmsRegion* region = entry.track->GetRegion(k);
    if (!region)
        return;
    ResidualSource source;
    source.recording = entry.recording.get();
    source.regionStart = entry.track->GetRegionStart(k);
    source.regionDuration = region->GetDuration();
    // Time is counted within the region: t = 0.35 after a first part of 0.2 is 0.15.
    source.time = m.part == 0 ? m.t : m.t - entry.region->GetDuration();
    source.hop = hop;
    // RenderFrame passes 0 when there is no template pitch. Cents are counted from 440 Hz, so
    // -1200 gives 220 Hz.
    if (templatePitch != 0.0f)
        source.harmonicsPitchHz = 440.0f * std::pow(2.0f, templatePitch / 1200.0f);
    CTemplatePlayer::MeasureResidual(source, request.analyser, request.out);
}
