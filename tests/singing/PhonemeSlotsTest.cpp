// Phoneme slots of a note on the demo singer: inserting slots (bounded by the 25-slot array), the onset
// of an unvoiced-to-voiced articulation in whole frames, and the Gaussian random stream.
#include <gtest/gtest.h>

#include <cmath>

#include "singing/PerformanceModel.h"

#include "DemoSinger.h"

namespace {

constexpr double kFrame = 512.0 / 44100.0;

} // namespace

class PhonemeSlots : public singingtest::DemoSinger {
protected:
    void SetUp() override
    {
        singingtest::DemoSinger::SetUp();
        model_.dictionary = db_->GetDictionary();
        model_.singerDB = db_.get();
    }
    CPerformanceModel model_;
};

TEST_F(PhonemeSlots, InsertShiftsLaterSlotsAndStopsAtAFullArray)
{
    PhonemeSlot slots[CPerformanceModel::kUnitArraySize];
    const int a = Unit("a"), m = Unit("m"), sil = Unit("Sil");
    EXPECT_EQ(model_.InsertPhonemeSlot(slots, 0, a, a, 0.0), 1);
    slots[0].onsetPosition = 0.25f;
    EXPECT_EQ(model_.InsertPhonemeSlot(slots, 0, m, a, 0.08), 2);
    EXPECT_EQ(model_.InsertPhonemeSlot(slots, 0, -1, -1, -1.0), 3);
    EXPECT_EQ(slots[0].fromUnit, sil);
    EXPECT_EQ(slots[0].toUnit, sil);
    EXPECT_DOUBLE_EQ(slots[0].templateLength, kFrame);
    EXPECT_EQ(slots[0].stationary, 1);
    EXPECT_EQ(slots[0].vowel, 0);
    EXPECT_EQ(slots[1].fromUnit, m);
    EXPECT_EQ(slots[1].stationary, 0);
    EXPECT_EQ(slots[1].vowel, 0);
    EXPECT_DOUBLE_EQ(slots[1].templateLength, 0.08);
    EXPECT_EQ(slots[2].fromUnit, a);
    EXPECT_EQ(slots[2].vowel, 1);
    EXPECT_EQ(slots[2].stationary, 1);
    EXPECT_FLOAT_EQ(slots[0].onsetPosition, 0.25f) << "onset positions stay in place";
    EXPECT_EQ(slots[3].fromUnit, -1);

    int inserted = 3;
    while (model_.InsertPhonemeSlot(slots, 0, m, m, 0.05) > 0)
        ++inserted;
    EXPECT_EQ(inserted, CPerformanceModel::kUnitArraySize - 1) << "the end marker keeps its place";
    EXPECT_EQ(slots[CPerformanceModel::kUnitArraySize - 1].fromUnit, -1);
    EXPECT_EQ(model_.InsertPhonemeSlot(slots, 25, m, m, 0.05), -1);
    EXPECT_EQ(model_.InsertPhonemeSlot(slots, -1, m, m, 0.05), -1);
}

TEST_F(PhonemeSlots, UnvoicedOnsetsShrinkInWholeFramesVoicedPartFirst)
{
    const int s = Unit("s"), m = Unit("m"), a = Unit("a");
    const float pitch = -1900.0f;
    const double e = model_.GetArticulationOnset(s, a, pitch);
    const double h = model_.GetArticulationLength(s, a, pitch);
    ASSERT_GE(e, kFrame);
    ASSERT_GT(h - e, 2 * kFrame);
    const int onsetFrames = static_cast<int>(e / kFrame);
    struct Case {
        int availableFrames;
        int onsetFrames;
    };
    // Room for all: the onset's whole frames; the voiced part gives way down to one frame, then the onset.
    for (const Case& c : {Case{1000, onsetFrames}, Case{onsetFrames + 1, onsetFrames},
                          Case{onsetFrames, onsetFrames - 1}, Case{1, 0}, Case{0, 0}})
        EXPECT_DOUBLE_EQ(model_.GetConsonantOnsetLength(s, a, c.availableFrames * kFrame + 1e-9, pitch),
                         c.onsetFrames * kFrame)
            << c.availableFrames;
    // The frame count whose onset is k frames: k + 1 (one voiced frame after it); an onset longer than the
    // template's has no frame count and is scaled.
    EXPECT_DOUBLE_EQ(model_.FitOnsetToFrames(s, a, onsetFrames * kFrame + 1e-9, pitch), (onsetFrames + 1) * kFrame);
    const double longer = (onsetFrames + 3) * kFrame + 1e-9;
    EXPECT_NEAR(model_.FitOnsetToFrames(s, a, longer, pitch), ((h - e) / h + 1.0) * longer, 1e-12);
    EXPECT_DOUBLE_EQ(model_.GetOnsetComplement(s, a, 1.0, pitch), 1.0 - onsetFrames * kFrame);

    // A voiced consonant scales its onset with the length.
    const double ev = model_.GetArticulationOnset(m, a, pitch);
    const double hv = model_.GetArticulationLength(m, a, pitch);
    EXPECT_NEAR(model_.GetConsonantOnsetLength(m, a, 0.2, pitch), ev / hv * 0.2, 1e-12);
    EXPECT_NEAR(model_.FitOnsetToFrames(m, a, 0.05, pitch), hv / ev * 0.05, 1e-12);
    // No template for the pair: nothing to scale.
    EXPECT_EQ(model_.GetConsonantOnsetLength(a, Unit("t"), 0.2, pitch), 0.0);
}

TEST(GaussianDeviate, StandardNormalPairsFromTheUniformStream)
{
    int seed = -3;
    double sum = 0.0, squares = 0.0;
    const int n = 40000;
    for (int i = 0; i < n; ++i) {
        const double x = CPerformanceModel::GaussianDeviate(&seed);
        ASSERT_TRUE(std::isfinite(x));
        sum += x;
        squares += x * x;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.02);
    EXPECT_NEAR(squares / n, 1.0, 0.03);
    // A negative seed starts a fresh pair; the same seed gives the same values.
    int first = -11, second = -11;
    const float a1 = CPerformanceModel::GaussianDeviate(&first);
    const float a2 = CPerformanceModel::GaussianDeviate(&first);
    const float b1 = CPerformanceModel::GaussianDeviate(&second);
    const float b2 = CPerformanceModel::GaussianDeviate(&second);
    EXPECT_EQ(a1, b1);
    EXPECT_EQ(a2, b2);
    EXPECT_NE(a1, a2);
}
