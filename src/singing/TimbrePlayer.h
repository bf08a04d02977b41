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
