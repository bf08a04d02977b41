// The articulation player: picks the recorded transition between two phonemes nearest a pitch (the two
// regions of a PhU's EpR track before and after the junction point), keeps the last 19 samples in
// memory, and for each output frame maps the frame's position in the wanted articulation length to a
// time in the recording (stretching, or squeezing by skipping the far ends), then writes the
// sinusoids, shape, level, the EpR model at the ends, the pitch and optionally a residual (and
// harmonics) measured from the recording into the output frame.
#pragma once

#include <memory>
#include <vector>

#include "singing/TemplatePlayer.h"
#include "smsmodel/SmsFrame.h"

class CSmsTrack;
class CSound;
class CSpectralProcessor;

class CArticulationPlayer : public CTemplatePlayer {
public:
    static constexpr int kCacheSize = 19;
    static constexpr float kUpperChoice = 0.75f;
    // Flags read by RenderFrame.
    static constexpr unsigned kPitch = 0x1, kResidual = 0x40, kMap = 0x200;
    static constexpr const char* kMissingText =
        "You are trying to use an articulation that it is not included in the Database";

    // What RenderFrame is asked; pitches in cents re 440 Hz.
    struct Request {
        float beginPitch = 0.0f;
        float endPitch = 0.0f;
        unsigned flags = 0;
        double position = 0.0; // 0..1 across the wanted articulation
        double duration = 0.0; // seconds
        CSmsFrame* out = nullptr;
        const CSmsFrame* startFrame = nullptr; // wanted start pitch, or null
        const CSmsFrame* endFrame = nullptr;
        float* pitchAccumulator = nullptr;
        int* inFirstPart = nullptr;
        float compensationSwitch = -FLT_MAX;
        CSmsFrame* holdFrame = nullptr;
        double junction = -1.0; // share of the first part, -1: the recording's
        CSpectralProcessor* analyser = nullptr;
    };

    CArticulationPlayer();
    ~CArticulationPlayer() override;

    // The samples for the phoneme pair at the pitch, from the cache or loaded into it. readFrames 0 is
    // read as 1 (frames are always read). Returns 0.
    int SelectTemplate(const char* id, int beginPhoneme, int endPhoneme, float pitch, int readFrames);
    // 0, or 1 when no articulation is selected (with the message, once per rendering).
    int RenderFrame(const Request& request);

    // Frame period in seconds; the engine sets its own.
    double hop = 256.0 / 22050.0;
    // Template-time tracking: the template time advanced since the previous frame (-1 unknown).
    int trackingEnabled = 1;
    double previousTemplateTime = -1.0;
    double templateStep = -1.0;

    // The per-partial frequency and magnitude deltas (400 entries) of the last frame, valid when the
    // articulation is stretched by more than 20 percent.
    const CSmsFrame& GetContinuation() const { return continuation_; }
    int IsContinuationValid() const { return continuationValid_; }
    // Frame counts of the sample in use (selected and second region).
    int GetFirstPartFrames() const;
    int GetSecondPartFrames() const;
    int GetCacheCount() const { return static_cast<int>(cache_.size()); }
    bool IsCached(const CPhU* phu) const;
    // The sample RenderFrame plays (lower, or upper from a fraction of 0.75).
    CPhU* GetPlayedPhU() const;
    // The template time and part of the last mapping.
    double GetTemplateTime() const { return lastTemplateTime_; }
    int GetPart() const { return lastPart_; }

private:
    struct Entry {
        CPhU* phu = nullptr;
        std::unique_ptr<CSmsRegion> region;
        std::unique_ptr<CSmsRegion> second;
        std::unique_ptr<CSmsTrack> track;
        std::unique_ptr<CSound> recording;
    };
    Entry* Lookup(CPhU* phu, const Entry* keep);
    const Entry* Played() const;
    // The template time and frame pair of a position; false without frames.
    struct Mapping {
        double t = 0.0;
        double xPrime = 0.0;
        int part = 0;
        const CSmsFrame* F = nullptr;
        const CSmsFrame* N = nullptr;
        float f = 0.0f;
    };
    Mapping Map(const Entry& entry, double position, double T, double junction) const;
    void ApplyPitch(const Request& request, const Entry& entry, const Mapping& m) const;
    // templatePitch 0: no harmonics are picked.
    void MeasureResidual(const Request& request, const Entry& entry, const Mapping& m, float templatePitch) const;

    std::vector<std::unique_ptr<Entry>> cache_;
    Entry* lowerEntry_ = nullptr;
    Entry* upperEntry_ = nullptr;
    int beginUnvoiced_ = 0;
    int endUnvoiced_ = 0;
    CSmsFrame continuation_;
    int continuationValid_ = 0;
    double lastTemplateTime_ = 0.0;
    double lastDuration_ = -1.0;
    double lastPosition_ = -1.0;
    int lastPart_ = 0;
    float lastTemplatePitch_ = -FLT_MAX;
    bool newSelection_ = true;
};
