// The model under the FFT spectrum window: the short-time spectrum of a sound at one position with
// the window's settings (window type, size, zero padding, stored window tables, cepstrum), its phase,
// the band filter bank fed with it, and a cache of the settings it was computed with. Beside it the
// spectra at neighbouring positions (stability markers, phase-slope trajectories), the two-way-mismatch
// candidate list and errors of the pitch detector, and the phase export. The window owns one model;
// the model borrows the sound.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/BandFilterBank.h"
#include "analysis/PeakStability.h"
#include "analysis/PhaseSlopes.h"
#include "analysis/SpectralProcessor.h"

class CPitchDetector;
class CSmsAnalysisParams;
class CSmsAnalyzer;
class CSmsFrame;
class CSmsTrack;
class CSound;
struct SmsFrameSlot;

// One spectrum of the window: power per bin (or the cepstrum), the packed complex spectrum
// [Re 0, Re n, Re 1, Im 1, ...] and the phase per bin (n + 1 values; empty in cepstrum mode).
struct FftSpectrumRecord {
    int binCount = 0;
    std::vector<float> power;           // binCount + 1 values; power[0] = Re 0 squared
    std::vector<float> complexSpectrum; // 2 binCount values
    std::vector<float> phase;           // binCount + 1 values, or empty
    void Clear();
};

// The analysis settings of the window.
struct FftSettings {
    static constexpr int kWindowTypeCount = 14;
    static constexpr int kMinWindowSize = 31;
    static constexpr int kMaxWindowSize = 65535;

    int8_t windowType = 10;
    double position = 0.5; // fraction 0..1 of the sound's length
    int windowSize = 2049;
    float zeroPadding = 2.0f;
    int useWindowTable = 0;
    int showCepstrum = 0;
};

// The two parts and the total of the two-way-mismatch error of one candidate fundamental.
struct PitchErrorValues {
    float measuredToPredicted = 0.0f;
    float predictedToMeasured = 0.0f;
    float total = 0.0f;
};

class CFftSpectrumModel {
public:
    // Kinds of Recompute's result.
    static constexpr int kNoSound = 0;
    static constexpr int kComputed = 1;        // only the zero padding (or nothing) changed
    static constexpr int kSettingsChanged = 2; // position, window type or size changed: sync the controls
    // The offset of the neighbouring spectra of the stability markers: 400 samples at 44.1 kHz.
    static constexpr double kStabilityOffsetSeconds = 400.0 / 44100.0;
    // The frames the overlays take from a track: component mask and denormalisation set.
    static constexpr unsigned kOverlayFrameMask = 0x7F00FB7;
    static constexpr unsigned kOverlayDenormalizeSet = 0x3F;

    CFftSpectrumModel();
    ~CFftSpectrumModel();
    CFftSpectrumModel(const CFftSpectrumModel&) = delete;
    CFftSpectrumModel& operator=(const CFftSpectrumModel&) = delete;

    // The sound analysed (borrowed; null for none). The analyser takes the sound's rate (22050
    // without one). The cache is not touched: the caller recomputes.
    void SetSound(CSound* sound);
    CSound* GetSound() const { return sound_; }
    int GetSampleRate() const { return rate_; }
    // A sound with samples: the drawings and the linked position need one.
    bool HasSamples() const;
    // The position in seconds: sample count x position / rate.
    double PositionSeconds() const;
    // position = seconds / duration, clamped to [0, 1]; false (nothing changed) without samples.
    bool SetPositionSeconds(double seconds);

    FftSettings settings;

    // True when the spectrum was computed with the current window type, position, size and padding.
    bool IsCurrent() const;
    // Clamps the settings, computes the spectrum, its phase and the filter bank at the position and
    // records the settings. kNoSound without a sound (nothing done), kSettingsChanged when position,
    // window type or size differ from the last computation, else kComputed.
    int Recompute();
    // The spectrum of windowSize samples centred at position (fraction of the sound) with the
    // current window type, padding, table flag and cepstrum mode. The record is emptied first; it
    // stays empty when the FFT size would fall below 2. 0; 1 without a sound.
    int ComputeSpectrum(double position, int windowSize, FftSpectrumRecord* out);
    // The FFT size the engine makes for a window size and padding (0 when below 2).
    static int FftSizeFor(int windowSize, float zeroPadding);
    const FftSpectrumRecord& Spectrum() const { return spectrum_; }
    int LastWindowType() const { return lastWindowType_; }
    double LastPosition() const { return lastPosition_; }
    int LastWindowSize() const { return lastWindowSize_; }
    float LastZeroPadding() const { return lastZeroPadding_; }
    // The analysis-window values of the last spectrum (LastWindowSize() values), or null when no
    // spectrum has been computed with the current window size.
    const float* WindowValues() const;

    // The band filter bank, fed with the spectrum when a reader first asks after a computation (the
    // bank costs far more than the spectrum; only the band pane and its overlay read it).
    CBandFilterBank& Bank();
    // Sets the bank's top frequency; a change makes the bank analyse the spectrum again.
    void SetBankTopFrequency(float hz);

    // Stability markers: the spectra 400/44100 s before and after the position and the confidence
    // of each peak of the spectrum. Empty in cepstrum mode (no phases). Returns the peak count.
    int ComputeStability(std::vector<StablePeak>* out);

    // The pitch-error pane: picks the peaks of the spectrum with the analysis parameters, builds the
    // detector's candidate list (lowest pitch in Hz) and sorts it. Returns the candidate count.
    int PreparePitchErrors(float lowest);
    PitchErrorValues PitchErrorAt(float f0);
    // The peaks picked by the last PreparePitchErrors and the detector's candidates.
    const SmsFrameSlot& PeakSlot() const { return *slot_; }
    const CPitchDetector& Detector() const { return *detector_; }
    // The lowest pitch of the model's own analysis parameters at time 0.
    float DefaultLowestPitch() const;

    // Frames of a track at a time for the overlays (interpolated, all the components they draw).
    static int FetchFrame(const CSmsTrack& track, double t, CSmsFrame* out);
    // The phase-slope trajectories over the 20 frames around the position (the track's frames).
    int ComputeSlopeTrajectories(const CSmsTrack& track, SlopeTrajectories* out);
    // The slopes of frame B's partials in the spectrum at the position and their band means.
    int ComputeCurrentSlopes(const CSmsFrame& frameB, CurrentFrameSlopes* out) const;

    // The unwrapped phase of n bins in whole radians, mean removed, times 10, saturated to 16 bits.
    static std::vector<short> PhaseExportSamples(const float* phase, int n);
    // Writes the spectrum's phase as a one-channel 44.1 kHz sound file (format by extension). 0; 1 and
    // a message when there is no phase (cepstrum mode or no spectrum) or the file cannot be written
    // (no file is left behind then).
    int SavePhaseData(const std::string& path, std::string* message) const;

private:
    void MakeAnalyser();

    CSound* sound_ = nullptr;
    int rate_ = 22050;
    std::unique_ptr<CSmsAnalysisParams> params_;
    std::unique_ptr<CSmsAnalyzer> analyzer_;
    std::unique_ptr<CPitchDetector> detector_;
    std::unique_ptr<SmsFrameSlot> slot_;
    std::unique_ptr<CSpectralProcessor> engine_;
    CBandFilterBank bank_;
    bool bankCurrent_ = false;
    FftSpectrumRecord spectrum_;
    FftSpectrumRecord before_, after_, scratch_; // neighbouring spectra, kept for their storage
    std::vector<short> samples_;                 // the copying path's buffer
    int8_t lastWindowType_ = 0;
    double lastPosition_ = 1.0;
    int lastWindowSize_ = 0;
    float lastZeroPadding_ = 0.0f;
};
