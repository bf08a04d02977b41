/*
 * Finds the template regions for a note request, measures spectra from the templates' recordings,
 * and supplies small operations on frames and regions. SelectByPitch compares a request with the
 * stored one, looks up a pair of PhUs when they differ, and hands the pair to SetPair, which keeps
 * the loaded regions until the pair changes. MeasureResidual keeps no state: it turns the samples
 * around one frame into dB magnitudes and phases in the caller's frame and can then pick harmonics
 * from the peaks. A partial at frequency 0 counts as missing, and the level and ratio helpers rely
 * on that mark.
 */
#include "singing/TemplatePlayer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/SpectralPeak.h"
#include "analysis/SpectralProcessor.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/VoiceDB.h"
#include "singing/BinTrig.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/Sound.h"

namespace {

// About 90.3 dB; subtracting it puts a power of 32768 squared at 0 dB.
const double kFullScaleDb = 20.0 * std::log10(32768.0);

} // namespace

CTemplatePlayer::~CTemplatePlayer() = default;

// A null id matches nothing, although StoreRequest keeps it as an empty string, so a request
// without an id is looked up each time.
bool CTemplatePlayer::SameRequest(const char* id, int first, int second, float key) const
{
    return id && templateId_ == id && first == firstUnit_ && second == secondUnit_ &&
           std::fabs(static_cast<double>(key) - requestedKey_) <= kKeyTolerance;
}

void CTemplatePlayer::StoreRequest(const char* id, int first, int second, float key)
{
    templateId_ = id ? id : "";
    firstUnit_ = first;
    secondUnit_ = second;
    requestedKey_ = key;
}

CVoiceDB* CTemplatePlayer::GetVoiceDB() const
{
    return singerDB ? singerDB->GetVoiceDB() : nullptr;
}

void CTemplatePlayer::SetPair(CPhU* lower, CPhU* upper, const RegionLoader& load)
{
    // An unchanged pair is still loaded again when its lower EpR region is missing, which gives a
    // failed load another chance.
    if (lower == lower_ && upper == upper_ && (lowerEpR_ || !lower))
        return;
    // Region pointers handed out earlier by the getters dangle from here on.
    lowerEpR_.reset();
    lowerResidual_.reset();
    upperEpR_.reset();
    upperResidual_.reset();
    lower_ = lower;
    upper_ = upper;
    if (lower)
        load(lower, &lowerEpR_, &lowerResidual_);
    if (upper)
        load(upper, &upperEpR_, &upperResidual_);
}

void CTemplatePlayer::LoadSelectedRegions(CPhU* phu, std::unique_ptr<CSmsRegion>* epr,
                                          std::unique_ptr<CSmsRegion>* residual)
{
    *epr = phu->LoadEpRRegion(1);
    *residual = phu->LoadResidualRegion(1);
}

int CTemplatePlayer::SelectByPitch(const char* id, int unitId, float pitch, PairLookup lookup)
{
    if (SameRequest(id, unitId, -1, pitch))
        return 0;
    // Stored before the lookup, so a request that finds nothing is remembered too and not searched
    // again.
    StoreRequest(id, unitId, -1, pitch);
    CPhU* lower = nullptr;
    CPhU* upper = nullptr;
    // Without a voice database the fractions stay 0 and the null pair makes SetPair drop the old
    // regions. The return value is 0 then as well, so callers must test the PhUs or regions.
    fraction_ = fraction2_ = 0.0f;
    if (CVoiceDB* voice = GetVoiceDB())
        (voice->*lookup)(id, unitId, pitch, &lower, &upper, &fraction_, &fraction2_);
    SetPair(lower, upper, LoadSelectedRegions);
    return 0;
}

int CTemplatePlayer::MeasureResidual(const ResidualSource& source, CSpectralProcessor* analyser, CSmsFrame* out)
{
    if (!source.recording || !analyser || !out || !(source.hop > 0.0))
        return 1;
    const int rate = source.recording->GetSampleRate();
    const int p0 = static_cast<int>(rate * source.regionStart + 0.5);
    // The small offset keeps a time that is a multiple of the hop from being truncated to the
    // frame before. The index then stops at the last whole frame: with a hop of 0.01 s and a
    // duration of 0.05 s, time 0.07 gives 7, limited to 4. A region shorter than one hop would
    // give -1 and is raised to 0.
    int j = static_cast<int>((source.time + 1e-8) / source.hop);
    j = std::min(j, static_cast<int>((source.regionDuration + 1e-8) / source.hop) - 1);
    j = std::max(j, 0);
    const int windowSize = analyser->GetWindowLength();
    if (windowSize < 2)
        return 1;
    std::vector<short> samples(static_cast<size_t>(windowSize) + 1);
    // Centres the window on the frame's position. With frame size 256, window 1024, j 2 and p0
    // 10000, reading starts at 10000 and the centre is 10512. The hop picked j but the analyser's
    // frame size places it, so both must describe the same step.
    const int start = j * analyser->GetFrameSize() - windowSize / 2 + p0;
    if (source.recording->GetSoundData(samples.data(), windowSize + 1, start) != 0)
        return 1;
    float* power = nullptr;
    float* packed = nullptr;
    int bins = 0;
    if (analyser->ComputeSpectrumFrom16Bit(samples.data(), windowSize + 1, analyser->GetWindowType(), -200.0f, &power,
                                           nullptr, &bins, 2, &packed, 2.0f, 0, 0) != 0 ||
        bins < 1) {
        // The analyser may have allocated either array before failing; delete[] accepts the null
        // ones.
        delete[] power;
        delete[] packed;
        return 1;
    }
    std::unique_ptr<float[]> ownedPower(power), ownedPacked(packed);
    // One value more than bins, because both 0 Hz and the Nyquist frequency are stored.
    const int size = bins + 1;
    out->AllocateResidual(size, CSmsFrame::kResidualBits, 0);
    float* magnitudes = out->GetResidualMagnitudes();
    float* phases = out->GetResidualPhases();
    // Zero has no logarithm, so it becomes -FLT_MAX instead of minus infinity. A magnitude of
    // 3276.8 gives -20 dB.
    const auto toDb = [](double magnitude) {
        return magnitude > 0.0 ? static_cast<float>(20.0 * std::log10(magnitude / 32768.0)) : -FLT_MAX;
    };
    for (int k = 0; k < size; ++k) {
        // The two end bins are purely real and share the first two packed values, so their phase
        // can only be 0 or pi, given by the sign.
        if (k == 0 || k == bins) {
            const float value = k == 0 ? packed[0] : packed[1];
            magnitudes[k] = toDb(std::fabs(value));
            phases[k] = value < 0.0f ? static_cast<float>(M_PI) : 0.0f;
        } else {
            // 20 log10(sqrt(power) / 32768) without the square root.
            magnitudes[k] = power[k] > 0.0f ? static_cast<float>(10.0 * std::log10(power[k]) - kFullScaleDb) : -FLT_MAX;
        }
    }
    if (bins > 1)
        singing::PackedPhaseAngles(packed + 2, phases + 1, bins - 1);

    const double f0 = source.harmonicsPitchHz;
    // The residual alone is already a success, and partials that out brought along are left
    // untouched.
    if (!(f0 > 0.0) || out->GetFrequencies())
        return 0;
    std::vector<SpectralPeak> peaks(SpectralPeak::kMaxPeaks);
    SpectralPeak* list = peaks.data();
    int peakCount = 0;
    FindSpectralPeaks(packed, power, bins, &list, &peakCount, static_cast<float>(rate), 1, 0.0f, 0.0);
    // Harmonics that fit below the Nyquist frequency: at a rate of 22050 and a pitch of 200 Hz,
    // 55.1 is cut to 55.
    const int count = std::clamp(static_cast<int>(rate / 2.0 / f0), 0, kMaxHarmonics);
    if (count < 1)
        return 0;
    out->AllocateSines(count, CSmsFrame::kSineBits, 0);
    float* f = out->GetFrequencies();
    float* m = out->GetMagnitudes();
    float* ph = out->GetPhases();
    // Peaks in rising frequency (as the finder gives them) end each harmonic's search at its band's top.
    bool rising = true;
    for (int p = 1; p < peakCount && rising; ++p)
        rising = list[p - 1].frequency <= list[p].frequency;
    int from = 0;
    for (int k = 0; k < count; ++k) {
        int best = -1;
        for (int p = from; p < peakCount; ++p) {
            const double pf = list[p].frequency;
            if (rising && pf >= (k + 1.5) * f0)
                break;
            // Index k stands for harmonic k + 1, whose band reaches half a pitch to each side: at
            // 200 Hz, k 1 takes 300 up to but not including 500 Hz. The half-open band gives a
            // peak on a border to one harmonic only.
            if (pf < (k + 0.5) * f0 || pf >= (k + 1.5) * f0 || !(list[p].magnitude > -10000.0f))
                continue;
            if (best < 0 || list[p].magnitude > list[best].magnitude)
                best = p;
        }
        if (best < 0) {
            f[k] = 0.0f;
            m[k] = CSmsFrame::kNoPeak;
            ph[k] = 0.0f;
            continue;
        }
        f[k] = static_cast<float>(list[best].frequency / f0);
        m[k] = list[best].magnitude;
        ph[k] = list[best].phase;
        // Bands rise with k, so peaks before the chosen one need no second look.
        from = best;
    }
    return 0;
}

namespace templateplay {

float Cents(const CSmsFrame* frame)
{
    return frame ? frame->GetPitchInCents() : -FLT_MAX;
}

const CSmsFrame* FirstFrame(const CSmsRegion* region)
{
    return region && region->GetFrameCount() > 0 ? region->GetFrame(0) : nullptr;
}

const CSmsFrame* LastFrame(const CSmsRegion* region)
{
    return region && region->GetFrameCount() > 0 ? region->GetFrame(region->GetFrameCount() - 1) : nullptr;
}

float Gain(const CSmsFrame* frame)
{
    return frame ? frame->GetEpRRow(0).excitationGain : 0.0f;
}

float Slope(const CSmsFrame* frame)
{
    return frame ? frame->GetEpRRow(0).excitationSlope : 0.0f;
}

float SlopeDepth(const CSmsFrame* frame)
{
    return frame ? frame->GetEpRRow(0).excitationSlopeDepth : 0.0f;
}

void SetPitchCents(CSmsFrame* out, float cents)
{
    out->AllocatePitch(0);
    out->SetStoredPitch(cents);
    out->SetFlags(out->GetFlags() | CSmsFrame::Pitch | CSmsFrame::PitchInCents);
}

bool HoldsHarmonicRatios(const CSmsFrame* frame)
{
    const float* f = frame ? frame->GetFrequencies() : nullptr;
    if (!f)
        return false;
    // The first partial above 0 decides for the whole frame. At k 0 the limit is 5, so 1.01 is a
    // ratio and 220 is in Hz; at k 9 the limit is 50. A frame with no partial above 0 counts as
    // holding ratios.
    for (int k = 0; k < frame->GetSineCount(); ++k)
        if (f[k] > 0.0f)
            return f[k] < 5.0f * (k + 1);
    return true;
}

void ToHarmonicRatios(CSmsFrame* frame)
{
    const float pitch = frame ? frame->GetPitch() : 0.0f;
    float* f = frame ? frame->GetFrequencies() : nullptr;
    // The ratio test makes a second call harmless; without it the partials would be divided by the
    // pitch twice. For example, 440 Hz at a pitch of 220 becomes 2.
    if (!f || !(pitch > 0.0f) || HoldsHarmonicRatios(frame))
        return;
    for (int k = 0; k < frame->GetSineCount(); ++k)
        f[k] = f[k] > 0.0f ? f[k] / pitch : 0.0f;
}

// All three outputs are written even on failure, and the frames still belong to the region.
bool PairAt(const CSmsRegion* region, double t, const CSmsFrame** frame, const CSmsFrame** next, float* fraction)
{
    CSmsFrame* f = nullptr;
    CSmsFrame* n = nullptr;
    *fraction = 0.0f;
    if (region)
        region->GetFramePairAtTime(t, &f, &n, fraction);
    *frame = f;
    *next = n;
    return f && n;
}

// Both frames must be non-null once either flag is set, so call PairAt first. A frame without a
// feature record counts as 0: values 2 and none at fraction 0.25 give 1.5.
void SetFeatureEntries(unsigned flags, const CSmsFrame* frame, const CSmsFrame* next, float fraction, CSmsFrame* out)
{
    for (const auto& [bit, entry] : {std::pair<unsigned, int>{0x80u, 136}, {0x100u, 137}}) {
        if (!(flags & bit))
            continue;
        const SmsFrameFeatures* a = frame->GetFeatures();
        const SmsFrameFeatures* b = next->GetFeatures();
        const double va = a ? a->value[static_cast<size_t>(entry)] : 0.0;
        const double vb = b ? b->value[static_cast<size_t>(entry)] : 0.0;
        out->CreateFeatures(0);
        out->GetFeatures()->value[static_cast<size_t>(entry)] = static_cast<float>(Lerp(va, vb, fraction));
    }
}

void AddLevel(CSmsFrame* out, float v)
{
    if (out->GetFlags() & CSmsFrame::ResidualLevel)
        out->SetResidualLevel(out->GetResidualLevel() + v);
    // Empty bins at -FLT_MAX stay there, since a step of some dB is lost in float rounding.
    if (float* r = out->GetResidualMagnitudes())
        for (int k = 0; k < out->GetResidualSize(); ++k)
            r[k] += v;
    const float* f = out->GetFrequencies();
    float* m = out->GetMagnitudes();
    // Missing partials keep their kNoPeak magnitude, which a shift would turn into an ordinary
    // level.
    if (f && m)
        for (int k = 0; k < out->GetSineCount(); ++k)
            if (f[k] > 0.0f)
                m[k] += v;
}

} // namespace templateplay
