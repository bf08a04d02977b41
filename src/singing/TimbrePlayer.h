// The timbre player: the EpR voice model of a voiced phoneme at any pitch and dynamics, taken from the
// timbre database of the singer database it is given. The engine owns one for its whole life; the plot
// windows make one for a single request. The singer database is borrowed and set by the owner.
#pragma once

#include <memory>

#include "smsmodel/SmsFrame.h"

class CEnvelope;
class CSingerDB;
class CSmsRegion;

class CTimbrePlayer {
public:
    CTimbrePlayer();
    ~CTimbrePlayer();
    CTimbrePlayer(const CTimbrePlayer&) = delete;
    CTimbrePlayer& operator=(const CTimbrePlayer&) = delete;

    // Fills out's pitch (cents), feature record and EpR row 0 with the unit's timbre at pitchCents, without
    // touching its time. dynamics is 0..1 (0.6 neutral); fourthKey is only part of the cache key; the three
    // reserved arguments are not read. adjust 1 applies the singer gain offset and the dynamics adjustment
    // (from the soft and loud regions when lowerDynamicsRegion is given, else by rule). 0, or 1 when the
    // unit has no timbre model (out then gets only the fallback gain when adjust is set).
    int GetFrame(int unit, float pitchCents, float dynamics, float fourthKey, CSmsFrame* out, int reserved1,
                 float nyquist, int reserved2, int adjust, CSmsRegion* lowerDynamicsRegion,
                 CSmsRegion* upperDynamicsRegion);

    // Excitation gain in dB the curve gives at a dynamics value (used when a unit has no timbre model).
    float GetFallbackGain(float dynamics) const;

    // The frequency (Hz) at position 1 of a singer database's template spectral shapes: the Nyquist
    // frequency of its analysis, 22050 without a database.
    static float TemplateNyquist(const CSingerDB* db);

    // The spectral shape of a soft or loud dynamics template at distance d (0..1) along its region: the
    // frame pair at (duration - hop) x d, read in Hz over the shape's span 0..nyquist. Borrows the region's
    // frames, so it must not outlive the region.
    class DynamicsShape {
    public:
        DynamicsShape(CSmsRegion* region, double d, float nyquist);
        // The interpolated shape level (dB) at hz; 0 where the region has no frame or shape.
        double At(double hz) const;

    private:
        CSmsFrame* frame_ = nullptr;
        CSmsFrame* next_ = nullptr;
        float fraction_ = 0.0f;
        double nyquist_;
    };

    // Set by the owner before any request; never changed by the player.
    CSingerDB* singerDB = nullptr;

private:
    // The components a request hands out: pitch, feature record and EpR row 0.
    static constexpr unsigned kOutputMask = CSmsFrame::Pitch | CSmsFrame::Features | CSmsFrame::Resonances0 |
                                            CSmsFrame::Excitation0 | CSmsFrame::ShapeResidual0;

    // A unit without a timbre model: the curve's gain when adjust is set, no resonances, features or pitch.
    int ApplyFallback(float dynamics, CSmsFrame* out, int adjust) const;
    void AdjustFromRegions(float dynamics, CSmsRegion* lowerRegion, CSmsRegion* upperRegion);
    void AdjustByRule(float dynamics);

    int cachedUnit_ = -1;
    float cachedPitch_;
    float cachedDynamics_ = -1.0f;
    float cachedFourthKey_ = -1.0f;
    // The cached request found no timbre model (it is served by the fallback again).
    bool cachedMissing_ = false;
    CSmsFrame result_;
    std::unique_ptr<CEnvelope> gainCurve_;
};
