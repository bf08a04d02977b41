// The analyser's time-domain pitch estimator: it finds one pulse per period in the low-passed input,
// keeps the extrema of that signal in a short history merged and pruned by amplitude and spacing
// rules, walks their maxima up to the frame time with a decaying threshold, a gain and a period
// predictor, and turns the distance between accepted pulses into the pitch of the frame. Its delay is
// 0 frames. Owned by the analyser; the parameter set and both rings are the analyser's.
#pragma once

#include <array>

class CSmsAnalysisParams;
struct SmsFrameSlot;

class CPulseTracker {
public:
    static constexpr int kExtremumCount = 30;
    static constexpr int kPitchHistory = 10;
    static constexpr int kPeriodHistory = 30;

    // One extremum of the low-passed signal: its ring position, half its value, and that less the
    // half value of the extremum before it (positive for maxima, negative for minima).
    struct Extremum {
        int position = 0;
        double half = 0.0;
        double swing = 0.0;
    };

    // The input ring is kept but not read; the low-passed ring (ringSize doubles) is read from the
    // scan position up to each call's write index.
    CPulseTracker(const CSmsAnalysisParams* params, const float* inputRing, const double* lowPassedRing, int ringSize,
                  int samplingRate);
    CPulseTracker(const CPulseTracker&) = delete;
    CPulseTracker& operator=(const CPulseTracker&) = delete;

    // One frame: scans the samples received up to writeIndex (ring index after the newest sample;
    // inputTime is the time of the samples received so far), picks pulses up to 128 samples past the
    // frame time and writes the pitch of the frame in slots[0] (0 when none). The caller's current
    // pitch *pitch receives it, or DefaultPitch when it is 0. Returns 0.
    int DetectPitch(SmsFrameSlot** slots, float* pitch, double frameTime, int writeIndex, double inputTime);
    // The peak picker: walks the maxima of the history over the next advance samples.
    void TrackPeriods(SmsFrameSlot* slot, int advance);
    // Forgets the pulses, periods, threshold and gain (the extremum history and positions stay).
    void Reset();
    // y - x wrapped once into -R/2 .. R/2.
    int RingDistance(int x, int y) const;

    int GetLookAhead() const { return 0; }
    float GetPitch() const { return pitch_; }
    float GetPeriod() const { return period_[kPeriodHistory - 1]; }
    float GetPreviousPeriod() const { return period_[kPeriodHistory - 2]; }
    int GetLastPulse() const { return lastPulse_; }
    int GetConsistencyCount() const { return consistency_; }
    float GetMeanPitch() const { return meanPitch_; }
    float GetRelativeDeviation() const { return relativeDeviation_; }
    float GetThreshold() const { return threshold_; }
    const Extremum& GetExtremum(int slot) const { return extrema_[static_cast<unsigned>(slot)]; }

private:
    void Scan(int writeIndex);
    void AddMaximum(int position, double value);
    void Append(int position, double half, double swing);
    void ShiftNewer(int first, int last, int places);
    void ShiftOlder(int first, int last, int places);
    void MergeMinima(int j, int k);
    void PushPeriod(float newPeriod);
    float GainAt(int k);
    void Accept(int k, float gain);
    void CheckVoicing(const SmsFrameSlot* slot);
    float Param(unsigned id) const;

    const CSmsAnalysisParams* params_;
    const float* inputRing_;
    const double* lowPassed_;
    int ringSize_;
    int rate_;
    SmsFrameSlot** slots_ = nullptr;
    int scanPosition_ = 0;
    int trackingPosition_ = 0;
    double time_ = 0.0;
    float lowest_ = 0.0f;
    float highest_ = 0.0f;
    float pitch_ = 0.0f;
    float lastPitch_ = 0.0f;
    float meanPitch_ = 0.0f;
    float relativeDeviation_ = 0.0f;
    std::array<float, kPitchHistory> pitchHistory_{};
    std::array<Extremum, kExtremumCount> extrema_{};
    bool maximumPlateau_ = false;
    bool minimumPlateau_ = false;
    float threshold_ = 0.0f;
    double slope_ = 0.0; // per second
    double decayTime_ = 0.02;
    float gain_ = 1.0f;
    float savedGain_ = 1.0f;
    float acceptedThreshold_ = 1.0f;
    std::array<float, kPeriodHistory> period_{};
    int lastPulse_ = -1;
    int consistency_ = 0;
};
