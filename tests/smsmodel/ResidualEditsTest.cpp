#include "smsmodel/ResidualEdits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/SmallTrack.h"
#include "core/Envelope.h"

namespace {

// A region of n frames with residual envelopes of 33 samples rising by 1 dB per sample and
// residual levels -20 - j (frames in `bare` get none).
std::unique_ptr<CSmsTrack> EnvelopeTrack(int n, std::vector<int> bare = {})
{
    auto track = testsupport::MakeSmallTrack({0.01 * n}, 0.01);
    for (int j = 0; j < n; ++j) {
        CSmsFrame* f = track->GetRegion(0)->GetFrame(j);
        f->SetResidualLevel(-20.0f - j);
        if (std::find(bare.begin(), bare.end(), j) != bare.end())
            continue;
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::ResidualEnvelope;
        f->Allocate(request);
        std::vector<float> values(33);
        for (int s = 0; s < 33; ++s)
            values[s] = static_cast<float>(s % 7);
        f->GetResidualEnvelope()->SetUniformValues(values.data(), 33);
    }
    return track;
}

std::vector<float> Samples(const CSmsTrack& t, int j)
{
    std::vector<float> out;
    const CEnvelope* e = t.GetRegion(0)->GetFrame(j)->GetResidualEnvelope();
    for (int s = 0; s < e->GetSampleCount(); ++s)
        out.push_back(e->GetValueAt(s));
    return out;
}

} // namespace

TEST(ResidualEditsTest, EightFramesAreLeftAlone)
{
    auto track = EnvelopeTrack(8);
    const auto before = Samples(*track, 3);
    EXPECT_EQ(ResidualEdits::FlattenRegion(track.get(), 0), 1);
    EXPECT_EQ(Samples(*track, 3), before);
    EXPECT_EQ(track->GetRegion(0)->GetFrame(3)->GetResidualLevel(), -23.0f);
}

TEST(ResidualEditsTest, BlocksOfFourWithTheRestInTheLast)
{
    // Frames of one block share the upper envelope: their flattened samples differ from the
    // original by the same curve plus their own level. Frames 0-3, 4-8 for 9; 0-3, 4-7, 8-12 for 13.
    for (auto [n, blocks] : std::vector<std::pair<int, std::vector<int>>>{{9, {0, 4}}, {13, {0, 4, 8}}}) {
        auto track = EnvelopeTrack(n);
        // Give each frame a distinct level so the blocks' upper envelopes differ.
        ASSERT_EQ(ResidualEdits::FlattenRegion(track.get(), 0), 0);
        std::vector<std::vector<float>> offsets;
        for (int j = 0; j < n; ++j) {
            auto s = Samples(*track, j);
            std::vector<float> d;
            for (int k = 0; k < 33; ++k)
                d.push_back(s[k] - static_cast<float>(k % 7) - (-20.0f - j)); // = -u(k)
            offsets.push_back(d);
        }
        for (int j = 0; j < n; ++j) {
            const int block = *std::prev(std::upper_bound(blocks.begin(), blocks.end(), j));
            EXPECT_EQ(offsets[j], offsets[block]) << "n " << n << " frame " << j;
        }
        for (std::size_t b = 1; b < blocks.size(); ++b)
            EXPECT_NE(offsets[blocks[b]], offsets[blocks[b - 1]]) << n;
        for (int j = 0; j < n; ++j)
            EXPECT_EQ(track->GetRegion(0)->GetFrame(j)->GetResidualLevel(), -70.0f);
    }
}

TEST(ResidualEditsTest, FramesWithoutEnvelopeStillGetTheFlatLevel)
{
    auto track = EnvelopeTrack(10, {2, 5});
    ASSERT_EQ(ResidualEdits::FlattenRegion(track.get(), 0), 0);
    for (int j = 0; j < 10; ++j)
        EXPECT_EQ(track->GetRegion(0)->GetFrame(j)->GetResidualLevel(), -70.0f);
    EXPECT_EQ(track->GetRegion(0)->GetFrame(2)->GetResidualEnvelope(), nullptr);
}

TEST(ResidualEditsTest, EnvelopeOfOneSampleUsesTheDefaultBandWidth)
{
    auto track = EnvelopeTrack(9);
    float one = -5.0f;
    for (int j = 0; j < 9; ++j)
        track->GetRegion(0)->GetFrame(j)->GetResidualEnvelope()->SetUniformValues(&one, 1);
    EXPECT_EQ(ResidualEdits::FlattenRegion(track.get(), 0), 0);
    for (int j = 0; j < 9; ++j)
        EXPECT_TRUE(std::isfinite(Samples(*track, j)[0]));
}

TEST(ResidualEditsTest, CopyEnvelopeToSinusoids)
{
    auto track = testsupport::MakeSmallTrack({0.02}, 0.01, 0, 513);
    track->SetNyquistFrequency(22050.0f);
    EXPECT_EQ(ResidualEdits::CopyEnvelopeToSinusoids(track.get()), 2);
    CSmsFrame* f = track->GetRegion(0)->GetFrame(0);
    ASSERT_EQ(f->GetSineCount(), 513);
    EXPECT_NEAR(f->GetPitch(), 22050.0f / 512.0f, 1e-3);
    // Normalised: the magnitudes became level and spectral shape, the frequencies multiples of the pitch.
    ASSERT_NE(f->GetSpectralShape(), nullptr);
    ASSERT_NE(f->GetFrequencies(), nullptr);
    EXPECT_TRUE(f->GetFlags() & CSmsFrame::NormalizedFrequencies);
    for (int i : {0, 1, 256, 512})
        EXPECT_NEAR(f->GetFrequencies()[i] * f->GetPitch(), 22050.0f / 512.0f * i, 0.05f) << i;
    // Residual bin k of the builder is -40 - k dB: the shape (relative to the level) follows it.
    const CEnvelope* shape = f->GetSpectralShape();
    EXPECT_NEAR(shape->GetValue(200.0 / 512.0) - shape->GetValue(100.0 / 512.0), -100.0f, 0.01f);
}
