// The region-kind scores of a frame: a small fuzzy rule set over the membership weights of the
// frame's descriptors.
#include <algorithm>
#include <array>

#include "smsmodel/SmsFrame.h"

namespace {

// Turns the frame's features into seven scores. ComputeClassification makes sure a record exists,
// lets the Fuzzify methods fill one shared, zeroed array of membership weights, and passes it to
// ComputeClassificationScores, which writes into the record. The order of the scores matters:
// index 3 subtracts 0 and 2, and indexes 4 and 5 subtract 6, so those must be finished first.
float Clamp01(double v)
{
    return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

} // namespace

void CSmsFrame::ComputeClassificationScores(const float* m, float pitch, int residualRatioComputed, float* s)
{
    // Each score is stored as a float, and later rules read the stored value.
    s[6] = static_cast<float>(0.9 * m[0] + 0.1 * (m[6] + m[15]));
    // At a weight of 1 the divisor is 4, so 0.8 falls to 0.2.
    if (m[3] > 0)
        s[6] = static_cast<float>(s[6] / (1 + 3.0 * m[3]));

    s[1] = pitch > 0 ? static_cast<float>(0.4 * m[3] + 0.3 * m[10] + 0.2 * m[13] + 0.1 * m[16]) : 0.0f;

    s[0] =
        static_cast<float>(0.8 * (m[26] + 0.2 * m[25] - m[22]) + 0.05 * (m[0] + m[1] + m[20] + m[21]) + 0.05 * m[11]);
    if (pitch == 0)
        s[0] = static_cast<float>(s[0] * 0.3333333333333333);
    if (s[0] < 0)
        s[0] = 0.0f;

    s[2] = static_cast<float>(0.6 * (m[22] + 0.5 * m[23] - m[26]) + 0.2 * (m[0] + m[1]) + 0.25 * (m[20] + m[21]) +
                              0.05 * m[11]);
    if (pitch == 0)
        s[2] = static_cast<float>(s[2] * 0.2);
    s[2] = Clamp01(s[2]);

    s[3] = static_cast<float>(m[7] + 0.25 * m[8] - s[0] - s[2]);
    // The cut comes before the clamp, so 0.5 becomes 0.1 and a negative difference still ends at
    // 0.
    if (m[0] + m[1] > 0.6)
        s[3] = static_cast<float>(s[3] * 0.2);
    s[3] = Clamp01(s[3]);

    s[4] = Clamp01(0.75 * (m[6] + 0.3 * m[5] + m[14] + m[15]) - s[6]);

    double plosive;
    if (pitch > 0 && residualRatioComputed)
        plosive = 0.3 * m[5] + 0.5 * m[18] + 0.2 * (m[13] + 0.5 * m[14]) + 0.05 * (m[22] + m[26]) + 0.1 * m[12] - s[6];
    else if (pitch > 0)
        plosive = 0.5 * (m[13] + 0.5 * m[14] + m[5]) + 0.05 * (m[22] + m[26]) + 0.1 * m[12] - s[6];
    else
        plosive = 0.3 * m[5] + 0.7 * (m[13] + 0.5 * m[14]) + 0.1 * (m[22] + m[26]) - s[6];
    s[5] = static_cast<float>(plosive);
    // A weight of 0.8 halves the score and a tiny positive one divides by about 1.2, while exactly
    // 0 skips the division.
    if (m[0] != 0)
        s[5] = static_cast<float>(s[5] / (m[0] + 1.2));
    s[5] = Clamp01(s[5]);
}

int CSmsFrame::ComputeClassification(float nyquist)
{
    const SmsFrameFeatures* features = GetFeatures();
    if (!features)
        return 0;
    if (!(flags_ & Classification)) {
        Allocate(SmsFrameAllocRequest{Classification});
        // A record kept from an earlier Clear would carry an old kind.
        if (SmsFrameClassification* record = GetClassification())
            *record = SmsFrameClassification{};
    }
    SmsFrameClassification* record = GetClassification();
    // The result of Allocate is not looked at; a failure shows up here as a missing record.
    if (!record)
        return 0;
    std::array<float, kMembershipCount> m{};
    FuzzifyWaveformLevel(m.data());
    FuzzifyZeroCrossingRate(m.data());
    FuzzifyCrossingProduct(m.data());
    FuzzifyWord9(m.data());
    FuzzifyWord7(m.data());
    FuzzifyWord5(m.data());
    FuzzifyHarmonicity(m.data(), nyquist);
    FuzzifyWord10(m.data());
    // A ratio of -1 counts as not computed and sends pitched frames to the formula without m[18].
    const int residualRatioComputed = features->value[SmsFrameFeatures::kResidualToInputRatio] != -1.0f;
    ComputeClassificationScores(m.data(), GetPitch(), residualRatioComputed, record->score.data());
    return 0;
}
