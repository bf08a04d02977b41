/*
 * Exercises CPhonemeModel, which indexes the regions of a template track by phoneme and row and
 * builds a frame for a key by mixing the two template frames around it. Most tests build a small
 * track with MakeTemplateTrack, hand its ownership to the model and compare the result with the
 * track's own frames. The key is a pitch, or a hoarseness for phonemes the dictionary marks as
 * unvoiced. Gain offsets, slope flags and transform parameters are then checked on top of that
 * lookup, and finally loading from a file.
 */
#include <cfloat>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/ChunkRegistry.h"
#include "core/CoreChunks.h"
#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsModelChunks.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/TempDir.h"
#include "support/TemplateTrack.h"
#include "support/UnitDictionary.h"
#include "synthesis/SynthesisParamIds.h"

using testsupport::MakeTemplateTrack;
using testsupport::TemplateRegionSpec;

namespace {

// Regions of this kind serve row 0 of the index; attacks and unvoiced fricatives serve row 1.
constexpr int kSteady = CSmsRegion::kVoicedSteadyState;
constexpr int kAttack = CSmsRegion::kVoicedAttack;

// Every value of one EpR row of two frames is equal (bit for bit).
void ExpectRowsEqual(const CSmsFrame& a, const CSmsFrame& b, char row)
{
    // Names the row in failure messages. The cast matters, because a char of value 0 would be
    // printed as a control character.
    SCOPED_TRACE(testing::Message() << "row " << int(row));
    const SmsEpRRow& x = a.GetEpRRow(row);
    const SmsEpRRow& y = b.GetEpRRow(row);
    // Must hold before the loop, which indexes both rows by the count of the first. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(x.resonanceCount, y.resonanceCount);
    for (int j = 0; j < x.resonanceCount; ++j) {
        EXPECT_EQ(x.resonances[j]->GetFrequency(), y.resonances[j]->GetFrequency());
        EXPECT_EQ(x.resonances[j]->GetAmplitudeDb(), y.resonances[j]->GetAmplitudeDb());
        EXPECT_EQ(x.resonances[j]->GetBandwidth(), y.resonances[j]->GetBandwidth());
    }
    EXPECT_EQ(x.excitationGain, y.excitationGain);
    EXPECT_EQ(x.excitationSlope, y.excitationSlope);
    EXPECT_EQ(x.excitationSlopeDepth, y.excitationSlopeDepth);
    ASSERT_EQ(x.shapeResidual != nullptr, y.shapeResidual != nullptr);
    // A residual can be allocated while its flag is clear; its points are then not compared. The
    // flag is read from the first frame alone.
    if (x.shapeResidual && (a.GetFlags() & CSmsFrame::ShapeResidualBit(row))) {
        ASSERT_EQ(x.shapeResidual->GetPointCount(), y.shapeResidual->GetPointCount());
        for (int k = 0; k < x.shapeResidual->GetPointCount(); ++k) {
            EXPECT_EQ(x.shapeResidual->GetPoints()[k].x, y.shapeResidual->GetPoints()[k].x);
            EXPECT_EQ(x.shapeResidual->GetPoints()[k].y, y.shapeResidual->GetPoints()[k].y);
        }
    }
}

class PhonemeModelTest : public ::testing::Test {
protected:
    // Runs before each test; creating a model by its tag in the last test depends on it.
    void SetUp() override
    {
        RegisterCoreChunks();
        RegisterSmsModelChunks();
        RegisterSingerDBChunks();
    }
};

TEST_F(PhonemeModelTest, TheIndexTakesTheFirstRegionOfEachPhonemeAndRowAndSkipsUnlabelledOnes)
{
    // Indexes are positions in this list, counted from 0 and including the unlabelled region, so
    // phoneme 3 starts at 1. After release() the model owns the track.
    CPhonemeModel model(MakeTemplateTrack({{-1, kSteady, {100}},
                                           {3, kSteady, {100, 200}},
                                           {3, kSteady, {150}},
                                           {3, kAttack, {120}},
                                           {5, CSmsRegion::kUnvoicedFricative, {0.5f}}})
                            .release(),
                        /*owned=*/1);
    // Phoneme 3 has steady regions at 1 and 2, and the first wins. Its attack at 3 goes to row 1
    // and does not compete with them.
    EXPECT_EQ(model.GetTemplateIndex(0, 3), 1);
    EXPECT_EQ(model.GetTemplateIndex(1, 3), 3);
    EXPECT_EQ(model.GetTemplateIndex(1, 5), 4);
    EXPECT_EQ(model.HasTemplate(0, 5), 0);
    // 255 is what -1 becomes in an unsigned byte, so a label cut to a byte would show up here.
    EXPECT_EQ(model.HasTemplate(0, 255), 0); // the unlabelled region (-1) is nowhere
    EXPECT_EQ(model.HasTemplate(1, 255), 0);
    EXPECT_EQ(model.HasTemplate(0, 256), 0);
    EXPECT_EQ(model.HasTemplate(0, -1), 0);
    EXPECT_EQ(model.GetRate(), 22050.0f);

    CPhonemeModel empty;
    // Without templates the calls report 4, while the rate and the lookup still give usable
    // answers.
    EXPECT_EQ(empty.RebuildIndex(), 4);
    EXPECT_EQ(empty.SetTemplates(nullptr, 1), 4);
    EXPECT_EQ(empty.GetRate(), 22050.0f);
    EXPECT_EQ(empty.HasTemplate(0, 3), 0);
}

TEST_F(PhonemeModelTest, TheBracketCopiesTheEndsAndInterpolatesBetweenKeys)
{
    auto owned = MakeTemplateTrack({{2, kSteady, {100, 200, 300}}});
    // The raw pointer stays valid after release() for as long as the model lives; the frames are
    // compared by address below.
    CSmsTrack* track = owned.get();
    CPhonemeModel model(owned.release(), 1);
    const CSmsRegion* region = track->GetRegion(0);

    // The fraction is (key - lower) / (upper - lower), held between 0 and 1: key 150 between 100
    // and 200 gives 0.5. A key equal to an inner frame stays in the pair below it with fraction 1,
    // so 200 gives frames 0 and 1. From the last key upwards both ends are the last frame.
    struct Case {
        float key;
        int lower, upper;
        float fraction;
    } cases[] = {{50, 0, 1, 0.0f},  {100, 0, 1, 0.0f}, {150, 0, 1, 0.5f}, {200, 0, 1, 1.0f},
                 {250, 1, 2, 0.5f}, {300, 2, 2, 1.0f}, {400, 2, 2, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Left unset on purpose of the check below: the null and 0 for row 1 have to be written by
        // the call.
        CSmsFrame *lower0, *lower1, *upper0, *upper1;
        float f0, f1;
        model.FindTemplateFrames(c.key, 2, &lower0, &lower1, &upper0, &upper1, &f0, &f1);
        EXPECT_EQ(lower0, region->GetFrame(c.lower));
        EXPECT_EQ(upper0, region->GetFrame(c.upper));
        EXPECT_FLOAT_EQ(f0, c.fraction);
        EXPECT_EQ(lower1, nullptr); // no other template: row 1 keeps null and 0
        EXPECT_EQ(f1, 0.0f);
    }

    // A key below the first frame copies its rows exactly; a key on an inner frame gives that frame.
    CSmsFrame out;
    // The frame gets the requested 80 as its pitch, not the template's 100. Both take flags are 1
    // because the row comparison includes the slopes.
    model.GetFrame(&out, 2, 0.0f, 0.0f, 80.0f, 1, 1);
    ExpectRowsEqual(out, *region->GetFrame(0), 0);
    EXPECT_EQ(out.GetStoredPitch(), 80.0f);
    EXPECT_TRUE(out.GetFlags() & CSmsFrame::Pitch);
    CSmsFrame inner;
    // Here the fraction is 1, and the mix must return the upper frame bit for bit, with no
    // rounding left over.
    model.GetFrame(&inner, 2, 0.0f, 0.0f, 200.0f, 1, 1);
    ExpectRowsEqual(inner, *region->GetFrame(1), 0);

    // Halfway: linear in dB and gain.
    CSmsFrame half;
    // Key 250 lies midway between frames 1 and 2, so each value is the mean of the two.
    model.GetFrame(&half, 2, 0.0f, 0.0f, 250.0f, 1, 1);
    EXPECT_NEAR(half.GetEpRRow(0).excitationGain, -18.5f, 1e-4);
    EXPECT_NEAR(half.GetEpRRow(0).resonances[0]->GetAmplitudeDb(), -11.5, 1e-3);
}

TEST_F(PhonemeModelTest, GainOffsetsAndTheSlopeFlagsFollowTheKeyKind)
{
    // One template for each row, so both offsets can be seen in a single call.
    CPhonemeModel model(MakeTemplateTrack({{1, kSteady, {100}}, {1, kAttack, {100}}}).release(), 1);
    CSmsFrame out;
    // The slopes are given values no template has, which shows later whether they were kept or
    // replaced.
    out.AllocateExcitationResonances(0, 0, 1);
    out.AllocateExcitationResonances(1, 0, 1);
    out.GetEpRRow(0).excitationSlopeDepth = 3.0f;
    out.GetEpRRow(0).excitationSlope = -0.25f;
    out.GetEpRRow(1).excitationSlopeDepth = 4.0f;
    model.GetFrame(&out, 1, 6.0f, -2.0f, 100.0f, /*takeSlopeDepth=*/0, /*takeSlope=*/0);
    EXPECT_FLOAT_EQ(out.GetEpRRow(0).excitationGain, -20.0f + 6.0f);
    // Row 1 takes both offsets, -40 + 6 - 2 = -36, while row 0 takes just the first, -20 + 6 =
    // -14.
    EXPECT_FLOAT_EQ(out.GetEpRRow(1).excitationGain, -40.0f + 6.0f - 2.0f);
    EXPECT_EQ(out.GetEpRRow(0).excitationSlopeDepth, 3.0f);
    EXPECT_EQ(out.GetEpRRow(0).excitationSlope, -0.25f);
    EXPECT_EQ(out.GetEpRRow(1).excitationSlopeDepth, 4.0f);
    EXPECT_EQ(out.GetEpRRow(0).resonanceCount, 2);

    // The same frame is used again, now with both flags set, and the template's slopes replace the
    // ones kept before.
    model.GetFrame(&out, 1, 0.0f, 0.0f, 100.0f, 1, 1);
    EXPECT_EQ(out.GetEpRRow(0).excitationSlopeDepth, 10.0f);
    EXPECT_EQ(out.GetEpRRow(0).excitationSlope, -0.0005f);

    // A phoneme without templates gets the caller's slopes back (0 and -1 for a row without template).
    CSmsFrame none;
    model.GetFrame(&none, 9, 1.0f, 0.0f, 100.0f, 0, 0);
    EXPECT_EQ(none.GetEpRRow(0).excitationSlope, -1.0f);
    EXPECT_EQ(none.HasResonances(0), 0);
    // The row still has an excitation although no template filled it, so an excitation alone does
    // not prove that a template was found.
    EXPECT_TRUE(none.HasExcitation(0));
}

TEST_F(PhonemeModelTest, AnUnvoicedPhonemeIsLookedUpByHoarsenessAndSilencesRowZero)
{
    // Declared before the model, so it is destroyed after it; the model is given its address.
    CPhoneticDictionary dictionary;
    testsupport::AddUnits(dictionary, {{"a"}, {"s", 0, 1}});
    TemplateRegionSpec unvoiced{1, CSmsRegion::kUnvoicedFricative, {0.2f, 0.6f}};
    unvoiced.byHoarseness = true;
    // Row 0 has a template as well, so its silence below comes from the phoneme being unvoiced and
    // not from a missing region.
    TemplateRegionSpec steady{1, kSteady, {0.2f, 0.6f}};
    steady.byHoarseness = true;
    CPhonemeModel model(MakeTemplateTrack({steady, unvoiced}).release(), 1);
    model.SetDictionary(&dictionary, 0);
    EXPECT_EQ(model.IsLookedUpByHoarseness(1), 1);
    EXPECT_EQ(model.IsLookedUpByHoarseness(0), 0);

    CSmsFrame out;
    out.AllocatePitch(0);
    out.SetStoredPitch(321.0f);
    // The key passed next is a hoarseness, so neither the pitch value nor the flags that say how
    // to read it may change.
    const unsigned pitchFlags = out.GetFlags() & (CSmsFrame::Pitch | CSmsFrame::PitchInCents);
    model.GetFrame(&out, 1, 3.0f, 0.0f, 0.4f, 1, 1);
    EXPECT_EQ(out.GetStoredPitch(), 321.0f);
    EXPECT_EQ(out.GetFlags() & (CSmsFrame::Pitch | CSmsFrame::PitchInCents), pitchFlags);
    ASSERT_NE(out.GetFeatures(), nullptr);
    // The key goes into word 136 of the features; the other words checked are cleared to 0.
    EXPECT_EQ(out.GetFeatures()->mask, 0);
    for (int k = 1; k < SmsFrameFeatures::kWordCount; ++k)
        EXPECT_EQ(out.GetFeatures()->value[k], k == 136 ? 0.4f : 0.0f) << k;
    // The lowest finite float; the gain offset of 3 does not lift it.
    EXPECT_EQ(out.GetEpRRow(0).excitationGain, -3.4028235e38f);
    EXPECT_NEAR(out.GetEpRRow(1).excitationGain, -40.0f + 0.5f + 3.0f, 1e-4); // halfway between -40 and -39

    // Without a dictionary the model cannot tell that the phoneme is unvoiced and treats its key
    // as a pitch again.
    model.SetDictionary(nullptr, 0);
    EXPECT_EQ(model.IsLookedUpByHoarseness(1), 0);
}

TEST_F(PhonemeModelTest, TransformParametersMoveResonancesAndWarpTheShapeResidual)
{
    auto owned = MakeTemplateTrack({{0, kSteady, {100}}});
    // Refers into the track, which the model takes over on the next line, so it stays valid.
    const CSmsFrame& source = *owned->GetRegion(0)->GetFrame(0);
    CPhonemeModel model(owned.release(), 1);

    CSynthesisParams params;
    CSmsFrame frame;
    source.CopyTo(&frame, CSmsFrame::kComponentBits, 1);
    // ApplyTransformParams changes the frame in place, so the comparison needs a full copy taken
    // beforehand.
    CSmsFrame before;
    frame.CopyTo(&before, CSmsFrame::kComponentBits, 1);
    // With no parameter set, both rows must come back bit for bit.
    model.ApplyTransformParams(&frame, &params, 0.5, 22050.0f);
    ExpectRowsEqual(frame, before, 0);
    ExpectRowsEqual(frame, before, 1);

    params.TimeMode = 1;
    // A factor of 1 leaves the frequencies alone, so the residual must keep its exact values while
    // gain and bandwidth change.
    params.SetParameter(SynthesisParam::EpRResonanceFreqChange, 1.0f, 0.0);
    params.SetParameter(SynthesisParam::EpREGainChange, 6.0f, 0.0);
    params.SetParameter(SynthesisParam::EpRResonanceBwChange, 100.0f, 0.0);
    model.ApplyTransformParams(&frame, &params, 0.5, 22050.0f);
    EXPECT_EQ(frame.GetEpRRow(0).excitationGain, before.GetEpRRow(0).excitationGain + 6.0f);
    EXPECT_EQ(frame.GetEpRRow(0).resonances[0]->GetBandwidth(), 1500.0); // clamped
    const CEnvelope* shape = frame.GetEpRRow(0).shapeResidual.get();
    const CEnvelope* old = before.GetEpRRow(0).shapeResidual.get();
    ASSERT_EQ(shape->GetPointCount(), old->GetPointCount());
    for (int k = 0; k < shape->GetPointCount(); ++k)
        EXPECT_EQ(shape->GetPoints()[k].y, old->GetPoints()[k].y);

    // Doubling the frequencies moves the residual's bump (at 700 Hz) up with the first resonance.
    params.SetParameter(SynthesisParam::EpRResonanceFreqChange, 2.0f, 0.0);
    // Parameters keep their values between calls, so the bandwidth factor is set back to 1. The
    // gain change of 6 stays in force and is not looked at below.
    params.SetParameter(SynthesisParam::EpRResonanceBwChange, 1.0f, 0.0);
    // Starts again from the untouched copy, or the changes of the previous call would add up.
    before.CopyTo(&frame, CSmsFrame::kComponentBits, 1);
    model.ApplyTransformParams(&frame, &params, 0.5, 22050.0f);
    EXPECT_DOUBLE_EQ(frame.GetEpRRow(0).resonances[0]->GetFrequency(), 1400.0);
    EXPECT_DOUBLE_EQ(frame.GetEpRRow(1).resonances[0]->GetFrequency(), 6000.0);
    // Fetched again, because copying and transforming may have replaced the envelope that the
    // pointer referred to.
    shape = frame.GetEpRRow(0).shapeResidual.get();
    // The envelope's x is the frequency divided by 22050, so the bump moves from about 0.032 to
    // about 0.063.
    EXPECT_NEAR(shape->GetValue(1400.0 / 22050.0), 4.0f, 0.3f);
    EXPECT_LT(shape->GetValue(700.0 / 22050.0), 1.0f);
}

TEST_F(PhonemeModelTest, LoadTemplatesTakesTrackZeroAndKeepsTheOldTemplatesOtherwise)
{
    testsupport::TempDir dir;
    const std::string good = dir.file("templates.sms");
    {
        // The block ends the life of the file object before the model opens the same path.
        auto track = MakeTemplateTrack({{4, kSteady, {100, 200}}});
        CSmsFile file;
        ASSERT_EQ(file.SaveTrack(good.c_str(), track.get(), CSmsFrame::kComponentBits, 0, nullptr), 0);
    }
    const std::string bad = dir.file("bad.sms");
    testsupport::writeFileBytes(bad, "not an SMS file");

    CPhonemeModel model(good.c_str());
    ASSERT_NE(model.GetTemplates(), nullptr);
    EXPECT_EQ(model.HasTemplate(0, 4), 1);
    CSmsTrack* loaded = model.GetTemplates();
    // A file of the wrong format and a missing file both give 0, so the result does not tell
    // whether templates were loaded.
    EXPECT_EQ(model.LoadTemplates(bad.c_str()), 0);
    EXPECT_EQ(model.LoadTemplates(dir.file("missing.sms").c_str()), 0);
    // The same track object has to remain, and its index with it: a failed load must not release
    // the old templates first.
    EXPECT_EQ(model.GetTemplates(), loaded);
    EXPECT_EQ(model.HasTemplate(0, 4), 1);
    EXPECT_EQ(model.LoadTemplates(nullptr), 2);

    // The chunk is a bare header, and the registry makes one.
    auto made = CChunkRegistry::Create(CPhonemeModel::kTag);
    ASSERT_TRUE(dynamic_cast<CPhonemeModel*>(made.get()));
}

} // namespace
