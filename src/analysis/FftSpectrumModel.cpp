/*
 * Computes the spectrum or cepstrum of one windowed stretch of a borrowed sound and derives
 * further views from it. Recompute corrects the settings, fills spectrum_ and remembers the
 * settings used; the band bank, peak stability, pitch errors, current slopes and phase export all
 * read that record. Stability and slope trajectories run the same ComputeSpectrum at nearby
 * positions into records of their own, leaving spectrum_ alone. An empty phase array is the common
 * sign that a record failed or holds a cepstrum. PreparePitchErrors must run before PitchErrorAt,
 * as it loads the detector's peaks.
 */
#include "analysis/FftSpectrumModel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "analysis/AnalysisParamIds.h"
#include "analysis/FrameSlot.h"
#include "analysis/PitchDetector.h"
#include "analysis/SmsAnalyzer.h"
#include "core/SmsAnalysisParams.h"
#include "platform/FileWrites.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

namespace {

constexpr int kDefaultRate = 22050;
constexpr float kCepstrumFloor = 1e-30f; // keeps log2 finite for silent bins

// The phases of bins 1..n-1 of a packed spectrum: atan2 to about 2e-7 rad (Cephes's atanf polynomial
// after a reduction to [0, tan(pi / 8)]), written without branches so the loop vectorises.
void PackedPhases(const float* packed, float* phase, int n)
{
    constexpr float kQuarter = static_cast<float>(M_PI / 4.0), kHalf = static_cast<float>(M_PI / 2.0);
    constexpr float kPi = static_cast<float>(M_PI);
    // Starts at 1 because the first two packed values are the two real bins, the lowest and the
    // highest, whose phases ComputeSpectrum sets itself.
    for (int k = 1; k < n; ++k) {
        const float x = packed[2 * k], y = packed[2 * k + 1];
        const float ax = std::fabs(x), ay = std::fabs(y);
        const float high = ax > ay ? ax : ay, low = ax > ay ? ay : ax;
        // The ratio lies in 0..1; a silent bin divides by 1 and gets phase 0 instead of NaN.
        const float a = low / (high > 0.0f ? high : 1.0f);
        const bool reduced = a > 0.41421356237309503f;
        // Uses atan(a) = pi/4 + atan((a - 1) / (a + 1)) to keep the polynomial's argument small; a
        // = 1 gives t = 0 and exactly pi/4.
        const float shifted = (a - 1.0f) / (a + 1.0f);
        const float t = reduced ? shifted : a;
        const float z = t * t;
        float r =
            (reduced ? kQuarter : 0.0f) +
            (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z * t + t;
        // Unfolds the angle to the full circle, and the order counts: first swap the axes, then
        // mirror for negative x, then take the sign of y. For x = -1, y = 1 the angle pi/4 becomes
        // 3 pi/4.
        r = ay > ax ? kHalf - r : r;
        r = x < 0.0f ? kPi - r : r;
        phase[k] = std::copysign(r, y);
    }
}

short Saturate(double v)
{
    // Clamped before the cast, since converting an out-of-range double to short is undefined;
    // 40000 gives 32767.
    return static_cast<short>(std::clamp(v, static_cast<double>(SHRT_MIN), static_cast<double>(SHRT_MAX)));
}

} // namespace

void FftSpectrumRecord::Clear()
{
    binCount = 0;
    power.clear();
    complexSpectrum.clear();
    phase.clear();
}

CFftSpectrumModel::CFftSpectrumModel()
    : params_(std::make_unique<CSmsAnalysisParams>()), slot_(std::make_unique<SmsFrameSlot>()),
      engine_(std::make_unique<CSpectralProcessor>(1, kBlackmanHarris92Window, 2.0f, 50, 0))
{
    MakeAnalyser();
}

CFftSpectrumModel::~CFftSpectrumModel() = default;

// Needs params_ to exist and to outlive both objects, which are given its raw pointer. The
// analyser takes the rate when constructed, so a change of rate means a new one.
void CFftSpectrumModel::MakeAnalyser()
{
    analyzer_ = std::make_unique<CSmsAnalyzer>(rate_, params_.get());
    detector_ = std::make_unique<CPitchDetector>(params_.get());
}

void CFftSpectrumModel::SetSound(CSound* sound)
{
    // Borrowed, so the caller keeps the sound alive while it is set here. spectrum_ is not touched
    // and still shows the earlier sound until Recompute.
    sound_ = sound;
    const int rate = sound && sound->GetSampleRate() > 0 ? sound->GetSampleRate() : kDefaultRate;
    if (rate != rate_) {
        rate_ = rate;
        MakeAnalyser();
    }
}

// Also guards the divisions by sample count and sample rate in the methods that call it.
bool CFftSpectrumModel::HasSamples() const
{
    return sound_ && sound_->GetSampleCount() > 0 && sound_->GetSampleRate() > 0;
}

// The position is a fraction of the sound: 0.25 of 44100 samples at 22050 Hz is 0.5 s.
double CFftSpectrumModel::PositionSeconds() const
{
    return HasSamples() ? sound_->GetSampleCount() * settings.position / sound_->GetSampleRate() : 0.0;
}

bool CFftSpectrumModel::SetPositionSeconds(double seconds)
{
    if (!HasSamples() || !std::isfinite(seconds))
        return false;
    // The inverse of PositionSeconds: 3 s in a 2 s sound is held at 1.0. It changes the setting
    // without recomputing.
    const double duration = static_cast<double>(sound_->GetSampleCount()) / sound_->GetSampleRate();
    settings.position = std::clamp(seconds / duration, 0.0, 1.0);
    return true;
}

bool CFftSpectrumModel::IsCurrent() const
{
    // Exact comparison works because Recompute stores the very values it used. The window table
    // and cepstrum switches are not compared.
    return settings.windowType == lastWindowType_ && settings.position == lastPosition_ &&
           settings.windowSize == lastWindowSize_ && settings.zeroPadding == lastZeroPadding_;
}

// The smallest power of two above (windowSize - 1) * zeroPadding - 1, up to the engine's maximum:
// 1024 with padding 2 gives 2045 and so 2048, while 1026 gives 2049 and so 4096. Returns 0 when
// there is nothing to transform; the negated test catches NaN too.
int CFftSpectrumModel::FftSizeFor(int windowSize, float zeroPadding)
{
    const double padded = (windowSize - 1) * static_cast<double>(zeroPadding) - 1.0;
    if (!(padded >= 1.0))
        return 0;
    // Limited while still a double, so a huge padding cannot overflow the int.
    const int limit = static_cast<int>(std::min(std::trunc(padded), double{CSpectralProcessor::kMaxFftSize}));
    int size = 2;
    while (size <= limit && size < CSpectralProcessor::kMaxFftSize)
        size *= 2;
    return size;
}

int CFftSpectrumModel::Recompute()
{
    if (!HasSamples())
        return kNoSound;
    FftSettings& s = settings;
    // Corrections are written back into settings, so the caller sees the values really used. NaN
    // needs its own test because clamp would let it through.
    s.position = std::isfinite(s.position) ? std::clamp(s.position, 0.0, 1.0) : 0.0;
    if (s.windowType < 0 || s.windowType >= FftSettings::kWindowTypeCount)
        s.windowType = 1;
    s.windowSize = std::clamp(s.windowSize, FftSettings::kMinWindowSize, FftSettings::kMaxWindowSize);
    if (!(s.zeroPadding > 0.0f) || !std::isfinite(s.zeroPadding))
        s.zeroPadding = 2.0f;
    // Must be worked out before the last values are overwritten. A change of zero padding alone
    // recomputes but still returns kComputed.
    const bool changed =
        s.position != lastPosition_ || s.windowType != lastWindowType_ || s.windowSize != lastWindowSize_;
    ComputeSpectrum(s.position, s.windowSize, &spectrum_);
    lastPosition_ = s.position;
    lastWindowType_ = s.windowType;
    lastWindowSize_ = s.windowSize;
    lastZeroPadding_ = s.zeroPadding;
    bankCurrent_ = false;
    return changed ? kSettingsChanged : kComputed;
}

// The engine's window from its latest transform, or null when its length is not that of the last
// Recompute. The memory belongs to the engine.
const float* CFftSpectrumModel::WindowValues() const
{
    int length = 0;
    const float* values = engine_->GetSpectrumWindow(&length);
    return length > 0 && length == lastWindowSize_ ? values : nullptr;
}

// Analyses on demand, once after a Recompute or a new top frequency, so the cost falls on callers
// that ask for the bank.
CBandFilterBank& CFftSpectrumModel::Bank()
{
    if (!bankCurrent_ && spectrum_.binCount >= 2)
        bank_.Analyze(spectrum_.power.data(), spectrum_.binCount, nullptr, /*isDb=*/0);
    bankCurrent_ = true;
    return bank_;
}

void CFftSpectrumModel::SetBankTopFrequency(float hz)
{
    if (bank_.GetTopFrequency() == hz)
        return;
    bank_.SetTopFrequency(hz);
    bankCurrent_ = false;
}

// Returns 1 without a record, a sound or sample data, and 0 otherwise, even when the record stays
// empty because the sizes do not suit; callers check the record's contents. The position may lie
// outside 0..1, as the stability and slope methods step past the ends.
int CFftSpectrumModel::ComputeSpectrum(double position, int windowSize, FftSpectrumRecord* out)
{
    if (!out)
        return 1;
    out->Clear();
    if (!HasSamples())
        return 1;
    const int n = std::clamp(windowSize, FftSettings::kMinWindowSize, FftSettings::kMaxWindowSize);
    const int fftSize = FftSizeFor(n, settings.zeroPadding);
    if (fftSize < 2)
        return 0;
    const int bins = fftSize / 2;
    // Centres the window on the position: 44100 samples at 0.5 with n = 1024 start at 21538, and
    // position 0 starts at -512. The limits below keep the cast defined and leave room to add n
    // without overflow.
    const double first = std::trunc(sound_->GetSampleCount() * position - n / 2);
    const int start = static_cast<int>(std::clamp(first, double{INT_MIN / 2}, double{INT_MAX / 2}));
    SoundSamples block;
    sound_->GetSoundData(&block, n, start);
    if (!block.Data())
        return 1;

    out->power.resize(static_cast<std::size_t>(bins) + 1);
    out->complexSpectrum.resize(static_cast<std::size_t>(fftSize));
    float* power = out->power.data();
    float* packed = out->complexSpectrum.data();
    int binCount = 0;
    engine_->ComputeSpectrumFrom16Bit(block.Data(), n, settings.windowType, -200.0f, &power, nullptr, &binCount,
                                      /*kind=*/2, &packed, settings.zeroPadding, settings.useWindowTable,
                                      /*smooth=*/0);
    // The indexing below relies on FftSizeFor and the engine agreeing on the size, so a different
    // count empties the record.
    if (binCount != bins) {
        out->Clear();
        return 0;
    }
    // The engine keeps the two real bins as magnitudes; the window shows them as powers.
    power[0] = packed[0] * packed[0];
    power[bins] = packed[1] * packed[1];
    out->binCount = bins;

    if (!settings.showCepstrum) {
        out->phase.resize(static_cast<std::size_t>(bins) + 1);
        // A real bin has no imaginary part, so its phase is 0 or pi by its sign.
        out->phase[0] = packed[0] < 0.0f ? static_cast<float>(M_PI) : 0.0f;
        out->phase[static_cast<std::size_t>(bins)] = packed[1] < 0.0f ? static_cast<float>(M_PI) : 0.0f;
        PackedPhases(packed, out->phase.data(), bins);
        return 0;
    }

    // The real cepstrum: the magnitudes of the transform of the log2 magnitude spectrum.
    if (bins < 4) {
        out->Clear();
        return 0;
    }
    std::vector<float> logMagnitude(static_cast<std::size_t>(bins));
    for (int k = 0; k < bins; ++k)
        logMagnitude[static_cast<std::size_t>(k)] = std::log2(std::sqrt(std::max(power[k], kCepstrumFloor)));
    // RealFft counts its array from 1, hence the pointer one before the data. It works in place
    // and leaves the two real results in the first two values.
    engine_->RealFft(logMagnitude.data() - 1, bins / 2, 1);
    const int half = bins / 2;
    out->power.assign(static_cast<std::size_t>(half) + 1, 0.0f);
    out->power[0] = std::fabs(logMagnitude[0]);
    out->power[static_cast<std::size_t>(half)] = std::fabs(logMagnitude[1]);
    for (int k = 1; k < half; ++k) {
        const float re = logMagnitude[static_cast<std::size_t>(2 * k)];
        const float im = logMagnitude[static_cast<std::size_t>(2 * k + 1)];
        out->power[static_cast<std::size_t>(k)] = std::sqrt(re * re + im * im);
    }
    // A 2048-point transform has 1024 bins and so a cepstrum of 512, with 513 values in power.
    // phase stays empty, and complexSpectrum still holds the ordinary spectrum.
    out->binCount = half;
    return 0;
}

int CFftSpectrumModel::ComputeStability(std::vector<StablePeak>* out)
{
    out->clear();
    if (!HasSamples() || settings.showCepstrum || spectrum_.phase.empty())
        return 0;
    // The time offset as a fraction of the sound. Both neighbours are placed around lastPosition_,
    // not settings.position, so they flank the spectrum actually held even if the setting has
    // moved since.
    const double d = rate_ * kStabilityOffsetSeconds / sound_->GetSampleCount();
    ComputeSpectrum(lastPosition_ - d, lastWindowSize_, &before_);
    ComputeSpectrum(lastPosition_ + d, lastWindowSize_, &after_);
    // An empty neighbour is passed as null pointers with a count of 0.
    auto view = [](const FftSpectrumRecord& r) {
        return StabilitySpectrum{r.power.empty() ? nullptr : r.power.data(), r.phase.empty() ? nullptr : r.phase.data(),
                                 r.binCount};
    };
    *out = CPeakStability::Compute(view(before_), view(spectrum_), view(after_), rate_ / 2.0);
    return static_cast<int>(out->size());
}

float CFftSpectrumModel::DefaultLowestPitch() const
{
    return params_->GetValue(AnalysisParam::LowestPitch, 0.0f);
}

int CFftSpectrumModel::PreparePitchErrors(float lowest)
{
    SmsFrameSlot& slot = *slot_;
    const FftSpectrumRecord& r = spectrum_;
    slot.spectrumSize = r.binCount;
    slot.peakCount = 0;
    // Copies binCount + 1 values, including the topmost bin.
    std::copy(r.power.begin(), r.power.end(), slot.power.begin());
    const std::size_t packed = std::min(r.complexSpectrum.size(), static_cast<std::size_t>(2 * r.binCount));
    // Clears the two values past the bins as well, so nothing from an earlier, longer spectrum
    // remains. The copy is limited because in cepstrum view complexSpectrum is longer than 2 *
    // binCount.
    std::fill(slot.packed.begin(), slot.packed.begin() + static_cast<std::ptrdiff_t>(2 * r.binCount + 2), 0.0f);
    std::copy_n(r.complexSpectrum.begin(), packed, slot.packed.begin());
    analyzer_->FindPeaks(&slot, 0.0, 0.0);
    // Changes the lowest pitch alone and passes the other two limits back as they are. The limits
    // are set before the peaks are collected.
    detector_->SetPitchLimits(lowest, detector_->GetDefaultPitch(), detector_->GetHighestPitch());
    const int count = detector_->CollectPeaks(&slot);
    detector_->SortPeaksByMagnitude();
    return count;
}

PitchErrorValues CFftSpectrumModel::PitchErrorAt(float f0)
{
    PitchErrorValues v;
    int loudest = 0;
    const float magnitude = detector_->FindLoudestPeak(&loudest);
    // The floor of 0.01 keeps a zero or negative pitch out of the error calculation, which fills
    // in candidate.error for the total.
    PitchCandidate candidate{std::max(f0, 0.01f), 0.0f};
    detector_->ComputeCandidateError(&candidate, magnitude, &v.measuredToPredicted, &v.predictedToMeasured);
    v.total = candidate.error;
    return v;
}

int CFftSpectrumModel::FetchFrame(const CSmsTrack& track, double t, CSmsFrame* out)
{
    const double nyquist = track.GetNyquistFrequency();
    // Samples per frame at the track's own rate: a Nyquist frequency of 22050 and a period of 0.01
    // s give 441. Rounding avoids 440 when the product falls just short.
    const int hop = static_cast<int>(std::lround(2.0 * nyquist * track.GetFramePeriod()));
    const unsigned denormalize = kOverlayDenormalizeSet;
    return track.GetFrameAtTime(t, out, kOverlayFrameMask, &denormalize, hop, static_cast<int>(2.0 * nyquist), 1.0f,
                                nullptr, 1);
}

namespace {

// The frame holds sinusoids with magnitudes and frequencies.
bool HasPartials(const CSmsFrame& f)
{
    return f.GetSineCount() > 0 && f.GetMagnitudes() && f.GetFrequencies();
}

} // namespace

int CFftSpectrumModel::ComputeSlopeTrajectories(const CSmsTrack& track, SlopeTrajectories* out)
{
    *out = SlopeTrajectories();
    const double hop = track.GetFramePeriod();
    if (!HasSamples() || !(hop > 0.0) || settings.showCepstrum)
        return 0;
    const double t = PositionSeconds();
    // Steps back to the frame grid: t = 0.123 with a hop of 0.01 gives 0.12, and the neighbouring
    // frames are counted from there.
    const double tq = std::trunc(t / hop) * hop;
    const double halfRate = rate_ / 2.0;
    int drawn = 0;
    for (int k = SlopeTrajectories::kFirstFrame; k < SlopeTrajectories::kFirstFrame + SlopeTrajectories::kFrames; ++k) {
        const double tk = tq + k * hop;
        CSmsFrame frame;
        FetchFrame(track, tk, &frame);
        if (!HasPartials(frame))
            continue;
        // Moves the window by whole samples from the last computed position: 0.01 s at 22050 Hz is
        // 220.5, cut to 220, then divided by the sample count.
        const double position = lastPosition_ + std::trunc((tk - t) * rate_) / sound_->GetSampleCount();
        ComputeSpectrum(position, lastWindowSize_, &scratch_);
        if (scratch_.phase.empty())
            continue;
        std::array<SlopeBand, CPhaseSlopes::kBandCount> bands{};
        const float* f = frame.GetFrequencies();
        for (int i = 0; i < frame.GetSineCount(); ++i) {
            if (!(f[i] > 0.0f))
                continue;
            const double s = CPhaseSlopes::Slope(scratch_.power.data(), scratch_.phase.data(), scratch_.binCount, f[i],
                                                 halfRate, /*currentFrame=*/false);
            bands[static_cast<std::size_t>(CPhaseSlopes::BandOf(f[i]))].Add(s);
        }
        const auto index = static_cast<std::size_t>(k - SlopeTrajectories::kFirstFrame);
        // Set once both the frame and its spectrum are usable; skipped frames stay marked absent
        // and are left out of the returned count.
        out->present[index] = true;
        for (int m = 0; m < CPhaseSlopes::kBandCount; ++m)
            out->mean[index][static_cast<std::size_t>(m)] = bands[static_cast<std::size_t>(m)].Mean();
        ++drawn;
    }
    return drawn;
}

// Reads the held spectrum, so frameB should belong to the position of the last Recompute. Partials
// without a positive frequency or marked kNoPeak are left out of the list, the band means and the
// returned count.
int CFftSpectrumModel::ComputeCurrentSlopes(const CSmsFrame& frameB, CurrentFrameSlopes* out) const
{
    *out = CurrentFrameSlopes();
    const FftSpectrumRecord& r = spectrum_;
    if (!HasPartials(frameB) || r.phase.empty())
        return 0;
    const float* f = frameB.GetFrequencies();
    const float* m = frameB.GetMagnitudes();
    for (int i = 0; i < frameB.GetSineCount(); ++i) {
        if (!(f[i] > 0.0f) || m[i] == CSmsFrame::kNoPeak)
            continue;
        const double s =
            CPhaseSlopes::Slope(r.power.data(), r.phase.data(), r.binCount, f[i], rate_ / 2.0, /*currentFrame=*/true);
        out->partials.push_back({f[i], s});
        out->bands[static_cast<std::size_t>(CPhaseSlopes::BandOf(f[i]))].Add(s);
    }
    return static_cast<int>(out->partials.size());
}

// Unwraps the phases, cuts them to whole radians, removes the mean and scales by 10. Phases 1, 3,
// -3 unwrap to 1, 3, 3.28 and become 1, 3, 3; the mean is 2.33, so the samples are -10, 0, 0.
std::vector<short> CFftSpectrumModel::PhaseExportSamples(const float* phase, int n)
{
    std::vector<short> samples;
    if (!phase || n <= 0)
        return samples;
    samples.resize(static_cast<std::size_t>(n));
    double offset = 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            // A step of more than half a turn is taken as a wrap, and the offset carries the
            // correction to all later values.
            const double d = static_cast<double>(phase[i]) - phase[i - 1];
            if (d > M_PI)
                offset -= 2.0 * M_PI;
            else if (d < -M_PI)
                offset += 2.0 * M_PI;
        }
        const short v = Saturate(std::trunc(offset + phase[i]));
        samples[static_cast<std::size_t>(i)] = v;
        sum += v;
    }
    const float mean = static_cast<float>(sum / n);
    for (short& s : samples)
        s = Saturate(10.0 * std::trunc(s - mean));
    return samples;
}

// Returns 0 when the target is in place and 1 on failure; message may be null. Bins 0 to binCount
// - 1 are written, without the topmost one.
int CFftSpectrumModel::SavePhaseData(const std::string& path, std::string* message) const
{
    const FftSpectrumRecord& r = spectrum_;
    if (r.phase.empty() || r.binCount <= 0) {
        if (message)
            *message =
                settings.showCepstrum ? "The cepstrum has no phase data to save." : "There is no phase data to save.";
        return 1;
    }
    const std::vector<short> samples = PhaseExportSamples(r.phase.data(), r.binCount);
    // Written beside the target first, so a failed write leaves no partial file.
    const std::filesystem::path target(path);
    std::filesystem::path temporary = target;
    // phase.wav is first written as ~phase.wav in the same folder, so putting it in place needs no
    // move between file systems.
    temporary.replace_filename("~" + target.filename().string());
    bool ok = false;
    {
        CSound sound(temporary.string().c_str());
        sound.SetSampleRate(44100);
        sound.SetChannels(1);
        if (sound.OpenForWriting() == 0) {
            ok = sound.AppendSamples(samples.data(), static_cast<int>(samples.size())) == 0;
            // CloseFile stands first so that it runs even after a failed append, and its own
            // failure counts too. The sound object is gone before the file is moved.
            ok = sound.CloseFile() == 0 && ok;
        }
    }
    // A failed write skips the move; either failure removes the temporary file.
    if (!ok || !platform::files::PutInPlace(temporary.string(), target.string())) {
        platform::files::Remove(temporary.string());
        if (message)
            *message = "Cannot write the phase data to " + path + ".";
        return 1;
    }
    return 0;
}
