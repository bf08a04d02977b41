// One resonance of the EpR voice model: centre frequency, amplitude and bandwidth, with its response
// read from the constant resonance tables. Frames own their resonances (in their EpR rows) and store
// them inside their own chunk body; the "RESO" record itself has an empty body.
#pragma once

#include <limits>
#include <memory>

#include "core/Chunk.h"

class CResonance : public CChunk {
public:
    static constexpr double kMinBandwidth = 20.0;
    static constexpr double kMaxBandwidth = 1500.0;

    // 1000 Hz, -20 dB, 200 Hz.
    CResonance();
    ~CResonance() override;

    // Stores the three values together; the bandwidth is clamped to 20..1500 Hz and the linear
    // amplitude derived (0 for an amplitude at or below -FLT_MAX).
    void Set(double frequencyHz, double amplitudeDb, double bandwidthHz);
    void SetFrequency(double hz);
    void SetAmplitudeDb(double db);
    void SetBandwidth(double hz);

    double GetFrequency() const { return frequency_; }
    double GetAmplitudeDb() const { return amplitude_; }
    double GetLinearAmplitude() const { return linearAmplitude_; }
    double GetBandwidth() const { return bandwidth_; }

    // Level in dB of the resonance at a frequency: one bilinear table lookup; -FLT_MAX where the
    // response is 0.
    double GetResponseDb(double frequencyHz) const;
    // The linear amplitude (10^(dB/20) x 32768) times the table's magnitude at the frequency: the
    // value GetResponseDb takes the level of.
    double GetLinearResponse(double frequencyHz) const;
    // The linear response as above and the phase (radians) of the phase table at the frequency, with
    // the same weights; the phase is 0 below the centre frequency. Either output may be null.
    void GetResponse(double frequencyHz, double* linear, double* phase) const;
    // GetLinearResponse for searches that read one frequency many times while the bandwidth or the
    // amplitude moves: the two table rows' values are kept in cache and read again only when the
    // distance from the centre or the row pair changes. Same value as GetLinearResponse.
    struct ReadCache {
        double distance = std::numeric_limits<double>::quiet_NaN();
        int rowOffset = -1;
        double lower = 0.0;
        double upper = 0.0;
    };
    double GetLinearResponse(double frequencyHz, ReadCache* cache) const;

    // result = the resonance between this (x = 0) and other (x = 1): frequency linear in cents,
    // amplitude and bandwidth linear. Returns 0; does nothing when other or result is null.
    int Interpolate(const CResonance* other, CResonance* result, float x) const;
    // dest takes the three values. Returns 0; does nothing for a null dest.
    int CopyTo(CResonance* dest) const;

    // The record has no body.
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;

private:
    double frequency_ = 0.0;
    double amplitude_ = std::numeric_limits<double>::quiet_NaN(); // until the first Set
    double linearAmplitude_ = 0.0;
    double bandwidth_ = 0.0;
    // The table row pair of the bandwidth and the fraction between them, kept with the bandwidth.
    int rowOffset_ = 0;
    double rowFraction_ = 0.0;
};

// The "RESO" factory of the tag registry: a new default resonance.
std::unique_ptr<CChunk> CreateResonance();
