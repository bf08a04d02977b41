/*
 * Turns new samples of a low-passed ring into one pitch value per call. Scan finds the extrema,
 * and AddMaximum prunes small ones as it files each maximum in the 30-slot history, newest in slot
 * 29. TrackPeriods then walks the maxima of the next stretch of time, GainAt scales them and
 * Accept decides which are pulses, updating threshold, period and pitch. CheckVoicing runs last
 * and can wipe that result, after which DetectPitch limits, stores and averages it. Scanning must
 * come before tracking, because the walk reads the history that the scan fills.
 */
#include "analysis/PulseTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "analysis/AnalysisParamIds.h"
#include "analysis/FrameMeasures.h"
#include "analysis/FrameSlot.h"
#include "analysis/RingCorrelation.h"
#include "core/SmsAnalysisParams.h"
#include "core/Units.h"

namespace {

// Amplitudes compare as single-precision magnitudes.
float Size(double swing)
{
    return std::fabs(static_cast<float>(swing));
}

} // namespace

// Only the pointers are stored, so the parameter set and the low-passed ring must outlive the
// tracker and stay at the same address.
CPulseTracker::CPulseTracker(const CSmsAnalysisParams* params, const float* inputRing, const double* lowPassedRing,
                             int ringSize, int samplingRate)
    : params_(params), inputRing_(inputRing), lowPassed_(lowPassedRing), ringSize_(ringSize), rate_(samplingRate)
{
}

// Reads the parameter at time_, so DetectPitch has to set time_ before the first call.
float CPulseTracker::Param(unsigned id) const
{
    return params_->GetValue(id, static_cast<float>(time_));
}

// Positive when y is later than x. In a ring of 1000, from 990 to 10 gives -980, which wraps to
// 20. Distances beyond half the ring come out with the wrong sign, so compared positions must lie
// closer than that.
int CPulseTracker::RingDistance(int x, int y) const
{
    int d = y - x;
    if (d > ringSize_ / 2)
        d -= ringSize_;
    else if (d < -ringSize_ / 2)
        d += ringSize_;
    return d;
}

// With threshold and slope at 0, the next maximum with a positive scaled size becomes a pulse.
// lastPulse_ = -1 means there is no earlier pulse to measure from. The pitch history, its mean and
// its deviation survive, so they still influence later voicing decisions.
void CPulseTracker::Reset()
{
    threshold_ = 0.0f;
    slope_ = 0.0;
    gain_ = 1.0f;
    savedGain_ = 1.0f;
    acceptedThreshold_ = 1.0f;
    period_.fill(0.0f);
    consistency_ = 0;
    pitch_ = 0.0f;
    lastPulse_ = -1;
}

// ---------------------------------------------------------------------------------------------------------
// Per-frame entry
// ---------------------------------------------------------------------------------------------------------

int CPulseTracker::DetectPitch(SmsFrameSlot** slots, float* pitch, double frameTime, int writeIndex, double inputTime)
{
    // On bad input nothing is scanned and neither the frame nor *pitch is written. The return
    // value is the same 0 as on success.
    if (!slots || !lowPassed_ || ringSize_ < 2 || rate_ <= 0 || writeIndex < 0 || writeIndex >= ringSize_)
        return 0;
    slots_ = slots;
    time_ = frameTime;
    lowest_ = Param(AnalysisParam::LowestPitch);
    highest_ = Param(AnalysisParam::HighestPitch);

    Scan(writeIndex);

    // Pulses are picked up to 128 samples past the frame centre.
    long centre = std::lround(static_cast<double>(writeIndex) - (inputTime - frameTime) * rate_ + 128.0);
    // With writeIndex 100, a lag of 0.05 s and 8000 samples per second, centre is 100 - 400 + 128
    // = -172, so one ring length is added. A single wrap is enough only while the lag is shorter
    // than the ring.
    if (centre < 0)
        centre += ringSize_;
    long advance = centre - trackingPosition_;
    if (advance < 0)
        advance += ringSize_;
    // When the lag is under 128 samples, centre can lie past the ring's end; the modulo brings the
    // advance back into one turn.
    TrackPeriods(slots[0], static_cast<int>(advance % ringSize_));

    // A frame without a new pulse keeps the pitch of the last one, so the limits are applied on
    // each call. A pitch of 0 means unvoiced and is not raised to the lowest pitch.
    if (pitch_ > highest_)
        pitch_ = highest_;
    if (pitch_ > 0.0f && pitch_ < lowest_)
        pitch_ = lowest_;
    if (CSmsFrame* frame = FrameInFlight(slots[0])) {
        frame->AllocatePitch(0);
        frame->SetStoredPitch(pitch_);
    }
    lastPitch_ = pitch_;

    // Statistics of the pitches of two to six calls back.
    float sum = 0.0f;
    int voiced = 0;
    for (int i = 4; i <= 8; ++i) {
        if (pitchHistory_[static_cast<unsigned>(i)] > 0.0f) {
            sum += pitchHistory_[static_cast<unsigned>(i)];
            ++voiced;
        }
    }
    // Without a voiced entry the old mean and deviation stay, which also avoids dividing by 0.
    // Pitches 100, 100, 120, 0, 100 give a mean of 105, a summed spread of 30 and a relative
    // deviation of 30 / 4 / 105, about 0.07.
    if (voiced > 0) {
        meanPitch_ = sum / static_cast<float>(voiced);
        float spread = 0.0f;
        for (int i = 4; i <= 8; ++i)
            if (pitchHistory_[static_cast<unsigned>(i)] > 0.0f)
                spread += std::fabs(pitchHistory_[static_cast<unsigned>(i)] - meanPitch_);
        relativeDeviation_ = spread / static_cast<float>(voiced) / meanPitch_;
    }
    // Rotated only after the statistics: index 9 then still held the previous call's pitch, which
    // makes 4 to 8 the calls six to two back.
    std::rotate(pitchHistory_.begin(), pitchHistory_.begin() + 1, pitchHistory_.end());
    pitchHistory_.back() = pitch_;

    if (pitch)
        *pitch = pitch_ > 0.0f ? pitch_ : Param(AnalysisParam::DefaultPitch);
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Extrema of the low-passed signal
// ---------------------------------------------------------------------------------------------------------

void CPulseTracker::Scan(int writeIndex)
{
    // Equal indices mean no new samples, so a whole ring's worth arriving between two calls would
    // go unnoticed.
    int n = writeIndex - scanPosition_;
    if (n < 0)
        n += ringSize_;
    const double* x = lowPassed_;
    const int R = ringSize_;
    // F is the sample under test and E its successor. Starting one before the scan position lets
    // the last sample of the previous call be judged now that its successor has arrived.
    int F = (scanPosition_ - 1 + R) % R;
    for (int i = 0; i < n; ++i) {
        const int G = (F - 1 + R) % R;
        const int E = (F + 1) % R;
        const double xg = x[G], xf = x[F], xe = x[E];
        // A flat top counts only if the signal falls after it. For 1, 3, 3, 2 the maximum is filed
        // at the first 3; in a longer run it is filed at the last sample but one. A rise after the
        // flat part ends it without a maximum.
        if (maximumPlateau_) {
            if (xe != xf)
                maximumPlateau_ = false;
            if (xe < xf)
                AddMaximum(G, xf);
        } else if (xg < xf) {
            if (xf > xe)
                AddMaximum(F, xf);
            else if (xf == xe)
                maximumPlateau_ = true;
        }
        // Minima mirror the maxima but are appended unpruned. AddMaximum later merges or drops
        // them together with the small maxima beside them.
        if (minimumPlateau_) {
            if (xe != xf)
                minimumPlateau_ = false;
            if (xe > xf)
                Append(G, xf / 2.0, xf / 2.0 - extrema_[kExtremumCount - 1].half);
        } else if (xg > xf) {
            if (xf < xe)
                Append(F, xf / 2.0, xf / 2.0 - extrema_[kExtremumCount - 1].half);
            else if (xf == xe)
                minimumPlateau_ = true;
        }
        F = E;
    }
    scanPosition_ = writeIndex;
}

// The oldest extremum falls out of slot 0 and the new one takes the last slot.
void CPulseTracker::Append(int position, double half, double swing)
{
    ShiftOlder(1, kExtremumCount - 1, 1);
    extrema_[kExtremumCount - 1] = Extremum{position, half, swing};
}

// Slots first..last move places towards the newest end; the slots they leave keep their values.
void CPulseTracker::ShiftNewer(int first, int last, int places)
{
    // Runs from the newest slot down, so that overlapping moves do not overwrite slots still to be
    // copied.
    for (int i = last; i >= first; --i)
        extrema_[static_cast<unsigned>(i + places)] = extrema_[static_cast<unsigned>(i)];
}

// Slots first..last move places towards the oldest end.
void CPulseTracker::ShiftOlder(int first, int last, int places)
{
    for (int i = first; i <= last; ++i)
        extrema_[static_cast<unsigned>(i - places)] = extrema_[static_cast<unsigned>(i)];
}

// Slot j becomes the midpoint of both positions with the lower of the two values, and its swing is
// recomputed from slot j - 1, so j must be at least 1. Slot k is left alone; the caller must shift
// it and the maximum between them out of the history.
void CPulseTracker::MergeMinima(int j, int k)
{
    Extremum& a = extrema_[static_cast<unsigned>(j)];
    const Extremum& b = extrema_[static_cast<unsigned>(k)];
    a.position = WrapRingIndex(a.position + RingDistance(a.position, b.position) / 2, ringSize_);
    a.half = std::min(a.half, b.half);
    a.swing = a.half - extrema_[static_cast<unsigned>(j - 1)].half;
}

// Expects a minimum in slot 29, with maxima in the even slots before it and minima in the odd
// ones. Each branch files or drops the new maximum so that the two kinds keep alternating.
void CPulseTracker::AddMaximum(int c, double v)
{
    auto& e = extrema_;
    const double s = v / 2.0 - e[29].half;
    auto D = [&](int k) { return RingDistance(e[static_cast<unsigned>(k)].position, c); };
    // These distances are taken before a branch moves the slots and are used again in the last
    // test, whereas A reads the slots as they stand when it is called.
    const int D24 = D(24), D25 = D(25), D26 = D(26), D28 = D(28);
    const int L = RingDistance(e[22].position, e[26].position);
    const int L2 = RingDistance(e[21].position, e[25].position);
    const int D27to29 = RingDistance(e[27].position, e[29].position);
    const float P = period_[kPeriodHistory - 1];
    // Once four periods have agreed, pruning is limited to maxima closer than 0.7 of a period to
    // the one before. With a period of 100 samples, one 80 samples later is kept as a possible
    // pulse.
    const bool gate = consistency_ < 4 || D28 < 0.7f * P;
    const float S = Size(s);
    auto A = [&](int k) { return Size(e[static_cast<unsigned>(k)].swing); };
    const double rate = rate_;

    // Overwrites slot 29 without shifting, so the minimum there must already have been moved or
    // merged.
    auto writeCandidate = [&](double swing) { e[29] = Extremum{c, v / 2.0, swing}; };
    // Matches large, small, large, small, large. The two calls below trade one tolerance for the
    // other: small maxima up to 0.9 of the large ones need large ones within 0.93 to 1.1 of each
    // other, while those under 0.8 allow 0.85 to 1.2.
    auto twoBack = [&](float small, float lo, float hi) {
        return A(28) < small * S && A(28) < small * A(26) && lo * A(26) < S && S < hi * A(26) &&
               A(24) < small * A(26) && A(24) < small * A(22) && lo * A(22) < A(26) && A(26) < hi * A(22);
    };

    if (D28 < 0.0014 * rate && S < 0.9f * A(28)) {
        // Ripple just after a larger maximum: the minimum before it goes, the ripple is not kept.
        ShiftNewer(0, 28, 1);
    } else if (0.006 * rate < D24 && D24 < 0.02 * rate && A(28) < 0.5f * S && A(28) < 0.5f * A(24) &&
               A(26) < 0.5f * S && A(26) < 0.5f * A(24) && A(27) < A(29) && A(25) < A(29)) {
        // Two small maxima since the last large one: the three minima become one.
        const double low = std::min({e[25].half, e[27].half, e[29].half});
        e[25] = Extremum{e[29].position, low, low - e[24].half};
        // The merged minimum moves from slot 25 to 28, overwriting both small maxima and the other
        // minima, directly before the new maximum.
        ShiftNewer(0, 25, 3);
        writeCandidate(s);
    } else if ((twoBack(0.9f, 0.93f, 1.1f) || twoBack(0.8f, 0.85f, 1.2f)) && 0.7f * L < D26 && D26 < 1.35f * L &&
               gate) {
        // A small maximum two back between two regular ones.
        MergeMinima(23, 25);
        // The older part moves up one slot and the newer part down one, which squeezes out the
        // small maximum of slot 24 and the minimum of slot 25 and frees slot 29.
        ShiftNewer(0, 23, 1);
        ShiftOlder(26, 29, 1);
        writeCandidate(v / 2.0 - e[28].half);
    } else if (A(28) < 0.6f * S && A(28) < 0.6f * A(26) && 0.8f * A(26) < S && S < 1.3f * A(26) && gate) {
        // A small maximum just before.
        MergeMinima(27, 29);
        ShiftNewer(0, 28, 1);
        // The swing is measured from the merged minimum, now in slot 28, which can be lower than
        // the one s was computed from.
        writeCandidate(v / 2.0 - e[28].half);
    } else if (S < 0.25f * A(28) && gate) {
        // A tiny maximum is dropped along with the minimum before it. The previous maximum is
        // newest again, so the next minimum follows it directly.
        ShiftNewer(0, 28, 1);
    } else {
        Append(c, v / 2.0, s);
    }

    // Every other maximum an extra one.
    if (A(27) < 0.8f * A(29) && A(27) < 0.8f * A(25) && 0.85f * A(25) < A(29) && A(29) < 1.2f * A(25) &&
        A(23) < 0.8f * A(25) && A(23) < 0.8f * A(21) && 0.85f * A(21) < A(25) && A(25) < 1.2f * A(21) &&
        0.7f * L2 < D25 && D25 < 1.35f * L2 && (consistency_ <= 3 || D27to29 < 0.7f * P)) {
        // The older pair goes first: its merge and shift leave slots 25 to 28 untouched for the
        // second merge, and the second shift then carries the older result along. In the reverse
        // order these slot numbers would no longer fit.
        MergeMinima(22, 24);
        ShiftNewer(0, 22, 2);
        MergeMinima(26, 28);
        ShiftNewer(0, 26, 2);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Peak picking
// ---------------------------------------------------------------------------------------------------------

void CPulseTracker::PushPeriod(float newPeriod)
{
    std::rotate(period_.begin(), period_.begin() + 1, period_.end());
    period_.back() = newPeriod;
}

// The gain of maximum k: normalised by the maximum nearest the predicted pulse, or by the largest
// maximum around it.
float CPulseTracker::GainAt(int k)
{
    const auto& e = extrema_;
    const int R = ringSize_;
    const int P = static_cast<int>(period_[kPeriodHistory - 1]);
    const int Pp = static_cast<int>(period_[kPeriodHistory - 2]);
    const int pos = e[static_cast<unsigned>(k)].position;
    // Prediction needs an earlier pulse and two similar periods. With P = 100, a previous period
    // of 110 passes and one of 140 does not.
    if (lastPulse_ >= 0 && P > 0 && Pp > 0 && 0.8f * P < Pp && Pp < 1.3f * P) {
        const int expected = (lastPulse_ + (P + Pp) / 2) % R;
        const int d = std::abs(RingDistance(pos, expected));
        if (d < 0.0015 * rate_) {
            double swing = e[static_cast<unsigned>(k)].swing;
            int best = d;
            // Later maxima replace the choice as long as they come no farther from the expected
            // place; the first one farther away ends the search.
            for (int j = k + 1; j < kExtremumCount; ++j) {
                if (e[static_cast<unsigned>(j)].swing <= 0.0)
                    continue;
                const int dj = std::abs(RingDistance(e[static_cast<unsigned>(j)].position, expected));
                if (dj > best)
                    break;
                best = dj;
                swing = e[static_cast<unsigned>(j)].swing;
            }
            // A swing of 9000 gives a gain of 5. Swings of 1 or less keep the saved gain, so that
            // noise is not blown up.
            if (swing > 1.0) {
                savedGain_ = static_cast<float>(std::min(45000.0 / swing, 800.0));
                return savedGain_;
            }
            return savedGain_;
        }
        // Maxima well before the expected pulse reuse the saved gain. Normalising them by their
        // own neighbourhood would lift minor maxima between pulses to pulse size.
        if (RingDistance(expected, pos) < 0)
            return savedGain_;
    }
    // Around the slot, alternately older and newer, the largest of up to four maxima.
    double largest = 1.0;
    int seen = 0;
    int steps = 0;
    // Both walks start at slot k, so k itself takes two of the four counts.
    int older = k, newer = k;
    bool olderOn = true, newerOn = true;
    const double reach = 0.005 * rate_;
    auto look = [&](int slot) {
        const double swing = e[static_cast<unsigned>(slot)].swing;
        if (swing > 0.0) {
            ++seen;
            // A neighbour must exceed the largest so far by 30 percent to replace it, so
            // near-equal maxima leave the gain unchanged.
            if (swing > 1.3 * largest)
                largest = swing;
        }
    };
    while (seen < 4 && steps < 30 && (olderOn || newerOn)) {
        if (olderOn) {
            if (older >= 0 && RingDistance(e[static_cast<unsigned>(older)].position, pos) <= reach) {
                look(older);
                --older;
            } else {
                olderOn = false;
            }
            ++steps;
        }
        if (seen >= 4 || steps >= 30)
            break;
        if (newerOn) {
            if (newer < kExtremumCount && RingDistance(pos, e[static_cast<unsigned>(newer)].position) <= reach) {
                look(newer);
                ++newer;
            } else {
                newerOn = false;
            }
            ++steps;
        }
    }
    savedGain_ = largest < 30000.0 ? static_cast<float>(std::min(30000.0 / largest, 400.0)) : 1.0f;
    return savedGain_;
}

// Decides whether maximum k completes a pulse. With more than three agreeing periods it first
// tries the predicted place; otherwise, or if that settles nothing, the scaled size must exceed
// the decaying threshold.
void CPulseTracker::Accept(int k, float gain)
{
    const auto& e = extrema_;
    const int R = ringSize_;
    const double swing = e[static_cast<unsigned>(k)].swing;
    // Scaled sizes share the threshold's range, capped at 30000: gain 5 and swing 9000 give 45000,
    // cut to 30000.
    const float O = std::min(gain * std::trunc(static_cast<float>(swing)), 30000.0f);
    bool accepted = false;
    bool predictedDone = false;
    if (consistency_ > 3) {
        threshold_ += static_cast<float>(slope_ / rate_);
        const float P = period_[kPeriodHistory - 1];
        const float Pp = period_[kPeriodHistory - 2];
        const int a = static_cast<int>((P + Pp) / 2.0f);
        const int expected = WrapRingIndex(lastPulse_ + a, R);
        const int r = RingDistance(e[static_cast<unsigned>(k)].position, expected);
        // Waits for the first maximum at or past the expected place, because only then are the
        // candidates on both sides known.
        if (r <= 0) {
            const int before = k < 2 ? k : k - 2;
            const int q = RingDistance(e[static_cast<unsigned>(before)].position, expected);
            const int half = a / 2;
            int j = -1;
            // The nearer candidate wins. With a mean period of 100 and a pulse expected at 500,
            // maxima at 490 and 520 give 490; with 440 and 520 the earlier one is over half a
            // period off, so 520 is taken.
            if (r < half)
                j = (q >= half || std::abs(r) < std::abs(q)) ? k : before;
            else
                j = q < half ? before : -1;
            if (j >= 0) {
                const int pos = e[static_cast<unsigned>(j)].position;
                threshold_ = 30000.0f;
                slope_ = -30000.0 / decayTime_;
                // The chosen pulse lies before k, so the decay between them is made up here: 40
                // samples at 8000 per second take off 7500. The constant is 30000 / 0.02 and has
                // to change together with decayTime_.
                if (j != k)
                    threshold_ -=
                        static_cast<float>(1500000.0 * RingDistance(pos, e[static_cast<unsigned>(k)].position) / rate_);
                acceptedThreshold_ = threshold_;
                const float old = period_[kPeriodHistory - 1];
                int d = pos - lastPulse_;
                if (d < 0)
                    d += R;
                const float df = static_cast<float>(d);
                float next;
                // A steady track resists outliers: with an old period of 100, a distance of 150
                // moves it only to 105, while 110 is averaged to 105. A less settled track follows
                // faster, and 110 gives 106.
                if (consistency_ > 10 && relativeDeviation_ < 0.1f) {
                    const float ratio = df / old;
                    next = (ratio < 0.75f || ratio > 1.3f) ? 0.9f * old + 0.1f * df : (df + old) / 2.0f;
                } else {
                    next = 0.6f * df + 0.4f * old;
                }
                PushPeriod(next);
                lastPulse_ = pos;
                accepted = true;
                predictedDone = true;
            } else {
                consistency_ = 2;
            }
        }
    }
    if (!predictedDone && O > threshold_) {
        // A maximum above the decaying threshold is a pulse.
        threshold_ = O;
        acceptedThreshold_ = std::max(O, 1.0f);
        // The threshold falls in a straight line to 0 within decayTime_. From 30000, a maximum 5
        // ms later must exceed 22500.
        slope_ = -O / decayTime_;
        const int pos = e[static_cast<unsigned>(k)].position;
        // A first pulse has no distance, so a period of 0 is stored. That keeps the agreement
        // count at 0 until two real periods exist, though the second pulse already yields a pitch.
        int d = 0;
        if (lastPulse_ >= 0) {
            d = pos - lastPulse_;
            if (d < 0)
                d += R;
        }
        PushPeriod(static_cast<float>(d));
        lastPulse_ = pos;
        accepted = true;
    }
    // The linear decay can run below 0 during long gaps between pulses.
    threshold_ = std::max(threshold_, 0.0f);
    if (!accepted)
        return;
    const int Pc = static_cast<int>(period_[kPeriodHistory - 1]);
    const int Pp = static_cast<int>(period_[kPeriodHistory - 2]);
    if (Pc < 1 || Pp <= 0)
        consistency_ = 0;
    else if (consistency_ < 4)
        consistency_ = (0.9f * Pc < Pp && Pp < 1.2f * Pc) ? consistency_ + 1 : 0;
    else
        consistency_ = (0.7f * Pc < Pp && Pp < 1.4f * Pc) ? consistency_ + 1 : 0;
    if (lastPulse_ >= 0 && Pc >= 1)
        pitch_ = static_cast<float>(rate_) / static_cast<float>(Pc);
}

// Covers the stretch from the old tracking position to advance samples later. The threshold decays
// by the distance between slots, so its value is current when each maximum is judged.
void CPulseTracker::TrackPeriods(SmsFrameSlot* slot, int advance)
{
    const auto& e = extrema_;
    const int R = ringSize_;
    const int X = trackingPosition_;
    const int next = WrapRingIndex(X + advance, R);
    trackingPosition_ = next;
    auto notBefore = [&](int k, int at) {
        return e[static_cast<unsigned>(k)].swing > 0.0 && RingDistance(e[static_cast<unsigned>(k)].position, at) < 1;
    };
    int i = -1;
    for (int k = 0; k < kExtremumCount && i < 0; ++k)
        if (notBefore(k, X))
            i = k;
    int from = X; // where the threshold last decayed to
    if (i >= 0) {
        int m = i;
        for (int k = 0; k < kExtremumCount; ++k) {
            if (notBefore(k, next)) {
                // Maxima sit two slots apart, so this is the last one before the end of the
                // stretch, but never earlier than the first one found.
                m = std::max(k - 2, i);
                break;
            }
        }
        const int toFirst = RingDistance(X, e[static_cast<unsigned>(i)].position);
        if (toFirst > 0)
            threshold_ += static_cast<float>(slope_ * toFirst / rate_);
        for (int k = i; k <= m; ++k) {
            if (RingDistance(next, e[static_cast<unsigned>(k)].position) > 0)
                break;
            // Minima only carry the decay forward. A maximum below 1 still updates the gain but is
            // not offered as a pulse, since its truncated size would be 0.
            if (e[static_cast<unsigned>(k)].swing > 0.0) {
                gain_ = GainAt(k);
                if (e[static_cast<unsigned>(k)].swing >= 1.0)
                    Accept(k, gain_);
            }
            if (k < m)
                threshold_ += static_cast<float>(
                    slope_ *
                    RingDistance(e[static_cast<unsigned>(k)].position, e[static_cast<unsigned>(k + 1)].position) /
                    rate_);
        }
        from = e[static_cast<unsigned>(m)].position;
    }
    const int rest = RingDistance(from, next);
    if (rest > 0)
        threshold_ += static_cast<float>(slope_ * rest / rate_);

    // Runs after the walk, so a reset here also discards a pitch found in this very call.
    CheckVoicing(slot);
}

// Resets the tracker when the frame looks unvoiced. The mean pitch and deviation used here are
// those of the previous call, as DetectPitch updates them afterwards.
void CPulseTracker::CheckVoicing(const SmsFrameSlot* slot)
{
    const FrameWaveformMeasures w = FrameWaveformMeasures::Of(slot ? slot->frame.get() : nullptr);
    // A level jump or an unsteady pitch restarts the count of agreeing periods.
    if (w.levelChange > 3.0f || relativeDeviation_ > 0.2f)
        consistency_ = 0;

    if (Param(AnalysisParam::PitchDetection) == 0.0f || !slot || slot->peakCount <= 0) {
        Reset();
        return;
    }
    const float consonantZc = Param(AnalysisParam::ConsonantZeroCrossing);
    if (w.present && consonantZc > 0.0f) {
        const float silenceZc = Param(AnalysisParam::SilenceZeroCrossing);
        const float silenceLevel = Param(AnalysisParam::SilenceEnergy);
        // Three separate signs of an unvoiced frame: very many zero crossings, a raised count at
        // low level, or a level so low that the count does not matter. A silence parameter of 0
        // switches off the tests that use it.
        if (w.zeroCrossingRate > 1.5f * consonantZc ||
            (silenceZc > 0.0f && silenceLevel > 0.0f && w.zeroCrossingRate > silenceZc && w.level < silenceLevel) ||
            (silenceLevel > 0.0f && w.level < 0.4f * silenceLevel)) {
            Reset();
            return;
        }
    }
    // Read at time 0, unlike the parameters above, which follow the frame time.
    if (params_->GetValue(AnalysisParam::UseHarmonicHighLowEnergyRatio, 0.0f) == 0.0f)
        return;
    if (w.bandRatio > 0.5f) {
        Reset();
        return;
    }
    double low = 0.0, high = 0.0;
    int lowCount = 0, highCount = 0;
    for (int i = 0; i < slot->peakCount; ++i) {
        const SpectralPeak& p = slot->peaks[static_cast<unsigned>(i)];
        // Peaks between 1000 and 5000 Hz count for neither band. Decibels are converted first, so
        // the means are of linear amplitudes.
        if (p.frequency <= 1000.0f) {
            low += DbToAmplitude(p.magnitude);
            ++lowCount;
        } else if (p.frequency >= 5000.0f) {
            high += DbToAmplitude(p.magnitude);
            ++highCount;
        }
    }
    // With one band empty there is no ratio to judge, and the pitch stands.
    if (lowCount == 0 || highCount == 0)
        return;
    low /= lowCount;
    high /= highCount;
    const double ratio = high / low;
    bool keep;
    // With low = 200, a high mean of 30 gives 0.15 and passes; 40 gives 0.2 and passes only with a
    // reasonably steady pitch. Weaker low bands need a well-established, steadier track, and at 30
    // or below the pitch is dropped.
    if (low >= 100.0)
        keep = ratio <= 0.17 || (meanPitch_ > 0.0f && relativeDeviation_ <= 0.3f);
    else
        keep = low > 30.0 && consistency_ > 5 && meanPitch_ > 0.0f && relativeDeviation_ < 0.1f;
    if (!keep)
        Reset();
}
