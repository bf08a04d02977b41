// One segment of a track, the "RGN " chunk: a run of SMS frames that belong together (an attack, a
// steady vowel, a consonant, a silence) with its kind, phonetic label, markers, curves and the
// statistics accumulated as frames arrive. A region is a frame list whose frame times are relative
// to the region's start. Tracks own their regions; a region owns its frames, envelopes, model-space
// path and features record.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/Chunk.h"
#include "core/Envelope.h"
#include "platform/Geometry.h"
#include "smsmodel/FrameList.h"

class CCodebook;

namespace platform {
class Painter;
}

// Region-level descriptors of the sung note a region holds.
struct RegionFeatures {
    float AvgPitch = 0.0f;      // cents re 440 Hz
    float PitchInterval = 0.0f; // cents
    double Duration = 0.0;      // seconds
    float PitchSlope = 0.0f;    // cents per second
    float EnergySlope = 0.0f;   // dB per second
};

// Pens of the vibrato drawing: the fitted model curve and the score curve.
struct VibratoPens {
    platform::Colour model;
    int modelWidth = 1;
    platform::Colour score;
    int scoreWidth = 1;
};

// The frame operations by which CSmsRegion::EstimateEpRModel finishes a re-seeded frame; the defaults
// run CSmsFrame's own fitting. Tests put a recorder in their place.
struct EpRFrameSteps {
    virtual ~EpRFrameSteps() = default;
    virtual void RefineEpRModel(CSmsFrame& frame, char row, float nyquist);
    virtual void PlaceResonancesOnFormants(CSmsFrame& frame, char row, float nyquist);
    virtual void FitExcitation(CSmsFrame& frame, char row, float nyquist, int keepModel, int refreshMagnitudes,
                               int dropShapeResidual);
    virtual void RefitExcitationResonance(CSmsFrame& frame, char row, float nyquist, int index, int fit,
                                          float bandHz);
    virtual void SortResonances(CSmsFrame& frame);
    virtual void EstimateSpectralShapeResidual(CSmsFrame& frame, char row, float nyquist);
};

class CSmsRegion : public CFrameList, public CChunk {
public:
    static constexpr int kTag = ChunkTag("RGN ");
    static constexpr int kMaxMarkers = 10;
    static constexpr int kMaxShapePeaks = 10;
    static constexpr int kEnvelopeCount = 5;

    // Region kinds.
    static constexpr int kVoicedAttack = 0;
    static constexpr int kVoicedSteadyState = 1;
    static constexpr int kVoicedRelease = 2;
    static constexpr int kVoicedArticulation = 3;
    static constexpr int kUnvoicedFricative = 4;
    static constexpr int kUnvoicedPlosive = 5;
    static constexpr int kSilence = 6;
    static constexpr int kNoKind = 7;

    // Region flags: the optional parts present.
    static constexpr uint8_t kHasStatistics = 0x01;
    static constexpr uint8_t kHasPhoneticUnit = 0x02;
    static constexpr uint8_t kHasLyricNote = 0x04;
    static constexpr uint8_t kHasPath = 0x08;
    static constexpr uint8_t kHasMarkers = 0x10;
    static constexpr uint8_t kHasFeatures = 0x20;
    static constexpr uint8_t kHasFrames = 0x80; // frames stored in the region's own record

    // Statistics options.
    static constexpr uint8_t kShapeStatistics = 0x1;
    static constexpr uint8_t kShapePeakStatistics = 0x2;
    static constexpr uint8_t kFeatureStatistics = 0x4;

    // Envelope mask bit of the optional envelope (bits 0 to 4 are the embedded envelopes).
    static constexpr uint8_t kOptionalEnvelopeBit = 0x20;
    static constexpr uint32_t kAllStatistics = 0x1FFF;

    // Region features by their numbers among the expression features; -1 names all of them.
    static constexpr int kAvgPitch = 93;
    static constexpr int kPitchInterval = 94;
    static constexpr int kDuration = 95;
    static constexpr int kNotePitchInterval = 96; // never computed
    static constexpr int kPitchSlope = 97;
    static constexpr int kEnergySlope = 98;
    static constexpr int kAllRegionFeatures = -1;

    // Statistics, each stored when its bit of the statistics mask is set.
    struct Statistics {
        int32_t carried = 0;                  // bit 0: an integer statistic kept as read
        float pitch = 0.0f;                   // bit 1: mean pitch, cents re 440 Hz
        float pitchError = 0.0f;              // bit 2: mean of feature scalar 9
        float level = 0.0f;                   // bit 3: mean of feature scalar 6 (waveform level, dB)
        float harmonicDeviation = 0.0f;       // bit 4: mean of feature scalar 8
        float zeroCrossingRate = 0.0f;        // bit 5: mean of feature scalar 1
        float residualRatio = 0.0f;           // bit 6: mean of feature scalar 5
        float bandRatio = 0.0f;               // bit 7: mean of feature scalar 7
        double steadyStart = -1.0;            // bit 8: start of the steady part, region time
        double steadyEnd = -1.0;              // bit 9: end of the steady part
        std::array<float, 20> cepstrum{};     // bit 10: feature words 91 to 110
        std::array<float, 40> bandEnergies{}; // bit 11: feature words 11 to 50, dB
        std::array<float, 7> scores{};        // bit 12: the classification scores
    };

    // A resonance-peak candidate of the averaged spectral shape.
    struct ShapePeak {
        float frequency = 0.0f; // Hz
        float level = 0.0f;     // dB
        float density = 0.0f;
    };

    // A point of the region's path through the model space.
    struct PathPoint {
        double x = 0.0;
        double y = 0.0;
    };

    CSmsRegion();
    ~CSmsRegion() override;

    // The registered factory of "RGN ".
    static std::unique_ptr<CChunk> CreateObject();
    // "VOICED ATTACK" .. "SILENCE" for kinds 0 to 6; null for any other kind.
    static const char* GetKindName(int kind);

    // Accumulates the frame's statistics, then inserts it by its time. Returns 0.
    int AddFrame(std::unique_ptr<CSmsFrame> frame) override;

    // The "RGN " record body; 1 without a file. Reading gives kChunkBadRecord when a count in the
    // body does not fit the bytes left or an embedded record is not of its kind.
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;
    // The frame block: the count, then each frame's "FRM " record with regionStart added to its time.
    // Writing stamps each frame with the context's track counter; a stub is read from the frame file
    // first, a frame holding content is written as it stands. With the context's disk-cache flag the
    // frames become stubs of the file written (read back: stay stubs of the file read).
    int WriteFrames(CChunkFile* file, double regionStart);
    int ReadFrames(CChunkFile* file, double regionStart);
    // The count of the frame block last read or written (0 when there is none).
    int ReadFrameCount(CChunkFile* file);
    // Reads frame `index` (-2 = the last) of the frame block into frame. Returns 0.
    int ReadFrameFromFile(CChunkFile* file, int index, CSmsFrame* frame);
    // From the frame block: the frame at or before t, the next frame (the first frame for both when
    // t precedes every frame, the last for both when no frame is later) and the fraction between
    // them, both read into new frames. Returns 0, or 1 when the block holds no frame.
    int ReadFramesAroundTime(CChunkFile* file, double t, std::unique_ptr<CSmsFrame>* before,
                             std::unique_ptr<CSmsFrame>* after, float* fraction);

    // dest takes this region's parts (kind, lyric note, path and accumulators excepted) and, with
    // withFrames, deep copies of the frames (stubs read in full). Returns 0.
    int CopyTo(CSmsRegion* dest, int withFrames) const;
    // Adds the frames of other after this region's end, as copies or (copy 0) taken over. Both regions
    // hold their frames in memory. Returns 0.
    int AppendFramesFrom(CSmsRegion* other, int copy);

    // Appends a marker (at most 10, unsorted). Removing takes out one marker; a bad index does nothing.
    void AddMarker(double t);
    void RemoveMarker(int index);

    // Statistics; all return 0.
    int ResetStatistics();
    // Running means over the frames, `index` frames accumulated before (statistics option bit 2).
    int AccumulateFeatures(const CSmsFrame* frame, int index);
    // The frame's spectral-shape points into the shape accumulator (option bit 0).
    int AccumulateSpectralShape(const CSmsFrame* frame);
    // The vertices of the strict maxima of the frame's spectral shape into the peak accumulator.
    int AccumulateShapePeaks(const CSmsFrame* frame);
    int AccumulateShapePeaksIfEnabled(const CSmsFrame* frame);
    // Envelope 0 = the accumulated spectral shape in 60 Hz bands every 30 Hz (option bit 0).
    int ComputeShapeAverage(float nyquist);
    // Resonance-peak candidates from the density of shape maxima (option bit 1).
    int ComputeShapePeaks(float nyquist);
    // Statistics bits 8 and 9 from the frame times and the level drop at the region's end.
    int ComputeSteadyPart();
    // The codebook indices of every frame (CSmsFrame::ComputeVQIndices, then Clear(clearMask): by
    // default all other components dropped); nothing for a null set. Returns 0.
    int ComputeVQIndices(const CCodebook* codebooks, unsigned clearMask = 0x0FFEFFFF);

    // The bandwidths of the inner frames' resonances and excitation resonances of an EpR row (0 or 1)
    // become the linear interpolation of the first and last frame's, over the resonances every frame
    // has; then each inner frame's shape residual of that row is estimated again. Needs more than two
    // frames, in memory. Returns 0.
    int InterpolateResonanceBandwidths(int row, float nyquist);

    // ---- The EpR model over the region, in place (row 0 or 1; nyquist places frequencies on the shape
    // envelopes' 0..1 axis). Each reports through the progress sink and returns 0; unvoiced frames are left
    // alone unless stated. Every index into a frame's lists is bounded by that frame's own counts.
    // Re-seeds frames 1 .. N-1 (note attack, category 4: N-2 down to 0) from the model frame by the seeding
    // of the voice-database category (low byte: 1 stationary, 3 vibrato, 6 note release, 4 note attack, 2
    // articulation and 5 note to note between anchor frames, anything else from the previous frame), then
    // fits each again. steps, when given, replaces the frame fitting.
    int EstimateEpRModel(int row, float nyquist, int category);
    int EstimateEpRModel(int row, float nyquist, int category, EpRFrameSteps& steps);
    // Refits the resonance amplitudes keeping every centre frequency and bandwidth, and the first excitation
    // resonance keeping its amplitude.
    int RefitResonanceAmplitudes(int row, float nyquist);
    // The shape residual of every voiced frame again.
    int EstimateResidualSpectralShape(int row, float nyquist);
    // Fits every resonance amplitude afresh to the frame's spectral shape (built in a copy when absent).
    int EstimateResonanceAmplitudes(int row, float nyquist);
    // Row 0 of every frame becomes the stationary layout: bandwidths by frequency, resonances from the fifth
    // on every 1000 Hz from 4000 Hz, all at -50 dB, raised toward the partials of voiced frames.
    int EstimateEpRStationaryModel(float nyquist);
    // Frames with more than index resonances keep the first index of them, their shape residual faded out
    // above the last one kept; index 1 or less does nothing.
    int DeleteResonancesFrom(int row, float nyquist, int index);
    // Two passes of 3-, 4- and 5-frame averages on absolute amplitudes: the excitation and every resonance
    // within each run of voiced frames, or only the resonances over the whole region.
    int SmoothEpRModel(int row, float nyquist);
    int SmoothEpRResonances(int row, float nyquist);
    // Every parameter track (pitch, excitation, resonances) becomes its deviation from a running block
    // average put back on its first value, faded toward its mean over the first 15 frames.
    int ComputeEpRDeltaOverAverage(int row, float nyquist);

    // Recomputes one region feature (93 .. 98) or all of them (-1) over frames first .. last (-1: the
    // last frame), both clamped to the region; stubs are read for it and released afterwards. The
    // features record is created zero-filled when absent; a region without frames is left as it is.
    void UpdateRegionFeatures(double framePeriod, int first, int last, int which);
    // One feature over an already clamped range; any other number does nothing.
    void ComputeRegionFeature(double framePeriod, int first, int last, int which);
    // Fits a vibrato around each frame begin .. end - 1 to the detrended pitch deviation of the frames'
    // expression blocks and writes the vibrato likelihood, depth (cents) and rate (Hz) into the blocks
    // of the frames that have a pitch. With a painter, the model curve and the score curve are drawn,
    // (t, v) mapped to (x0 + trunc((t - t0) / secondsPerPixel), trunc(y0 - (v - valueOffset) *
    // pixelsPerUnit)); pens, when given, are selected for each curve. Does nothing unless every frame
    // of the region holds its expression blocks.
    void AnalyseVibrato(double framePeriod, int begin, int end, platform::Painter* painter, const VibratoPens* pens,
                        int x0, double t0, double secondsPerPixel, int y0, double valueOffset, double pixelsPerUnit);

    // Fixed call points of the region classifier and the stationary player.
    int EmptyStatisticsHook() { return 0; }
    void EmptyHook() {}

    int GetKind() const { return kind_; }
    void SetKind(int kind) { kind_ = static_cast<int8_t>(kind); }
    uint8_t GetRegionFlags() const { return flags_; }
    void SetRegionFlags(uint8_t flags) { flags_ = flags; }
    uint32_t GetStatisticsMask() const { return statisticsMask_; }
    void SetStatisticsMask(uint32_t mask) { statisticsMask_ = mask; }
    Statistics& GetStatistics() { return statistics_; }
    const Statistics& GetStatistics() const { return statistics_; }
    // Phonetic unit label (255 = none); the second unit of an articulation is never stored.
    uint8_t GetPhoneticUnit() const { return phoneticUnit_; }
    void SetPhoneticUnit(uint8_t unit) { phoneticUnit_ = unit; }
    uint8_t GetSecondPhoneticUnit() const { return secondPhoneticUnit_; }
    void SetSecondPhoneticUnit(uint8_t unit) { secondPhoneticUnit_ = unit; }
    // Index into the track's lyric-note list; -1 = none.
    int GetLyricNoteIndex() const { return lyricNoteIndex_; }
    void SetLyricNoteIndex(int index) { lyricNoteIndex_ = index; }
    // The path through the model space, its points spread evenly over the region's duration.
    const std::vector<PathPoint>& GetModelSpacePath() const { return path_; }
    void SetModelSpacePath(std::vector<PathPoint> path) { path_ = std::move(path); }
    int GetMarkerCount() const { return markerCount_; }
    double GetMarker(int index) const { return index >= 0 && index < markerCount_ ? markers_[index] : 0.0; }
    // Null until features are computed or read.
    RegionFeatures* GetRegionFeatures() const { return features_.get(); }
    // The two integers stored with the region features.
    int GetFeatureValue(int which) const { return featureValues_[which ? 1 : 0]; }
    void SetFeatureValue(int which, int value) { featureValues_[which ? 1 : 0] = value; }
    uint8_t GetEnvelopeMask() const { return envelopeMask_; }
    void SetEnvelopeMask(uint8_t mask) { envelopeMask_ = mask; }
    // Envelopes 0 to 4; envelope 0 is the averaged spectral shape.
    CEnvelope* GetEnvelope(int index) { return index >= 0 && index < kEnvelopeCount ? &envelopes_[index] : nullptr; }
    const CEnvelope* GetEnvelope(int index) const
    {
        return index >= 0 && index < kEnvelopeCount ? &envelopes_[index] : nullptr;
    }
    // The optional envelope exists exactly when envelope mask bit 5 is set.
    CEnvelope* GetOptionalEnvelope() const { return optionalEnvelope_.get(); }
    void SetOptionalEnvelope(std::unique_ptr<CEnvelope> envelope);
    // The points AccumulateSpectralShape gave since ResetStatistics.
    const CEnvelope& GetShapeAccumulator();
    const CEnvelope& GetPeakAccumulator() const { return peakAccumulator_; }
    const CEnvelope& GetPeakDensity() const { return peakDensity_; }
    int GetShapePeakCount() const { return shapePeakCount_; }
    const ShapePeak& GetShapePeak(int index) const { return shapePeaks_[index]; }
    float GetMaxLevel() const { return maxLevel_; }
    uint8_t GetStatisticsOptions() const { return statisticsOptions_; }
    void SetStatisticsOptions(uint8_t options) { statisticsOptions_ = options; }
    // Scratch value of the track matcher; never stored.
    float GetMatchUsage() const { return matchUsage_; }
    void SetMatchUsage(float usage) { matchUsage_ = usage; }
    // The note's excitation gain set by hand (dB); kept in memory only.
    float GetNoteEGain() const { return noteEGain_; }
    void SetNoteEGain(float gain) { noteEGain_ = gain; }
    // File position of the frame count of the frame block last read or written; 0 = none.
    int GetFrameBlockOffset() const { return frameBlockOffset_; }

private:
    // The frame's pitch in cents when it has one (its pitch component, and a value above the
    // no-pitch value).
    static bool GetValidPitchInCents(const CSmsFrame* frame, float* cents);
    // The accumulators' configuration: contiguous float points, linear, -20000 .. 20000.
    static void ConfigureAccumulator(CEnvelope* envelope);
    int ReadStatistics(CChunkFile* file);
    int WriteStatistics(CChunkFile* file) const;
    // Reads the frame block from the current position; the records' times and positions.
    struct BlockEntry {
        int offset;
        double time;
    };
    int ScanFrameBlock(CChunkFile* file, std::vector<BlockEntry>* entries) const;

    int frameBlockOffset_ = 0;
    int8_t kind_ = kNoKind;
    uint8_t flags_ = kHasStatistics;
    uint32_t statisticsMask_ = kAllStatistics;
    Statistics statistics_;
    uint8_t phoneticUnit_ = 255;
    uint8_t secondPhoneticUnit_ = 255;
    int lyricNoteIndex_ = -1;
    std::vector<PathPoint> path_;
    int markerCount_ = 0;
    std::array<double, kMaxMarkers> markers_{};
    std::unique_ptr<RegionFeatures> features_;
    std::array<int32_t, 2> featureValues_{};
    uint8_t envelopeMask_ = 0;
    std::array<CEnvelope, kEnvelopeCount> envelopes_;
    std::unique_ptr<CEnvelope> optionalEnvelope_;
    CEnvelope shapeAccumulator_;
    // Points accumulated but not yet merged into shapeAccumulator_.
    std::vector<double> pendingShapeX_;
    std::vector<float> pendingShapeY_;
    CEnvelope peakAccumulator_;
    CEnvelope peakDensity_;
    int shapePeakCount_ = 0;
    std::array<ShapePeak, kMaxShapePeaks> shapePeaks_{};
    float maxLevel_ = -FLT_MAX;
    uint8_t statisticsOptions_ = kFeatureStatistics;
    float matchUsage_ = 0.0f;
    float noteEGain_ = 0.0f;
};
