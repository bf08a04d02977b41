// What the Timbre Frame window draws of a frame, computed without a window: the harmonic completion of
// the slider, the zone-point mode without the EpR model, and the misfit of a model that equals its shape.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/Envelope.h"
#include "epr/TimbreFramePicture.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"

namespace {

// A 100 Hz frame of 10 harmonics, a level of -10 dB, and row 0 with one resonance and an excitation.
std::unique_ptr<CSmsFrame> MakeFrame()
{
    auto owned = std::make_unique<CSmsFrame>();
    CSmsFrame& frame = *owned;
    frame.AllocatePitch(0);
    frame.SetStoredPitch(100.0f);
    frame.AllocateSines(10, CSmsFrame::SineMagnitudes | CSmsFrame::SineFrequencies, 1);
    for (int k = 0; k < 10; ++k) {
        // Harmonic k lies at 100 * (k + 1) Hz, so the last is at 1000 Hz with -38 dB; the range
        // above stays empty for the slider test to fill.
        frame.GetFrequencies()[k] = 100.0f * (k + 1);
        frame.GetMagnitudes()[k] = -20.0f - 2.0f * k;
    }
    frame.AllocateResonances(0, 1, 1);
    frame.GetEpRRow(0).resonances[0]->Set(700.0, -6.0, 100.0);
    frame.AllocateExcitationResonances(0, 0, 1);
    frame.GetEpRRow(0).excitationGain = -30.0f;
    frame.GetEpRRow(0).excitationSlopeDepth = 10.0f;
    frame.GetEpRRow(0).excitationSlope = -0.0004f;
    return owned;
}

CTimbreFramePicture::Settings Pane(const CSmsFrame& frame, int mode, int slider = 0)
{
    // The pane is 600 columns wide and 300 rows high, with y growing downwards from 0 to 300. One
    // column spans 22050 / 600 = 36.75 Hz. The settings hold the frame's address, so the frame
    // must outlive their use.
    CTimbreFramePicture::Settings s;
    s.frame = &frame;
    s.editMode = mode;
    s.slider = slider;
    s.left = 0;
    s.width = 600;
    s.bottom = 300;
    s.height = 300;
    return s;
}

} // namespace

TEST(TimbreFramePicture, TheSliderCompletesTheFrameUpToTheNyquistFrequency)
{
    const std::unique_ptr<CSmsFrame> owned = MakeFrame();
    const CSmsFrame& frame = *owned;
    const CTimbreFramePicture none(Pane(frame, 1, 0));
    EXPECT_EQ(none.DisplayFrame().GetSineCount(), 10);
    EXPECT_EQ(none.peaks.size(), 10u);
    const CTimbreFramePicture full(Pane(frame, 1, 1000));
    // 22050 / 100 = 220.5, so 220 whole harmonics fit below the Nyquist frequency and the last
    // lies at 22000 Hz.
    EXPECT_EQ(full.DisplayFrame().GetSineCount(), 220);
    EXPECT_FLOAT_EQ(full.DisplayFrame().GetFrequencies()[219], 22000.0f);
}

TEST(TimbreFramePicture, ZonePointModeDropsTheEpRModelAndTheOtherModesShowIt)
{
    const std::unique_ptr<CSmsFrame> owned = MakeFrame();
    const CSmsFrame& frame = *owned;
    const CTimbreFramePicture zones(Pane(frame, CTimbreFramePicture::kZonePointMode));
    EXPECT_TRUE(zones.resonances.empty());
    EXPECT_TRUE(zones.excitation.empty());
    EXPECT_EQ(zones.peaks.size(), 10u);
    for (int mode : {CTimbreFramePicture::kResonanceMode, CTimbreFramePicture::kExcitationMode}) {
        const CTimbreFramePicture model(Pane(frame, mode));
        ASSERT_EQ(model.resonances.size(), 1u);
        // The excitation curve has one entry for each column of the pane.
        EXPECT_EQ(model.excitation.size(), 600u);
        EXPECT_EQ(model.boldExcitation, mode == CTimbreFramePicture::kExcitationMode);
    }
    // The response curve of the resonance on the excitation, independently of the picture.
    const CTimbreFramePicture model(Pane(frame, 1));
    const CResonance& r = *frame.GetEpRRow(0).resonances[0];
    // These columns lie at 624.75, 698.25 and 771.75 Hz, around the resonance's centre of 700 Hz.
    for (int c : {17, 19, 21}) {
        const double f = c * 22050.0 / 600.0;
        const double value = r.GetResponseDb(f) + (-30.0 + 10.0 * (std::exp(-0.0004 * f) - 1.0));
        // The height shows 0 dB at y = 0 and -140 dB at y = 300; -70 dB would land on 150. The
        // fraction is cut off, not rounded, and the rows are compared exactly, so both sides must
        // convert in the same way.
        EXPECT_EQ(model.resonances[0].rows[static_cast<std::size_t>(c)],
                  static_cast<int>(std::trunc(300.0 - (value + 140.0) * 300.0 / 140.0)));
    }
}

TEST(TimbreFramePicture, AModelThatEqualsItsShapeLeavesTheMisfitOnTheBottomEdge)
{
    const std::unique_ptr<CSmsFrame> owned = MakeFrame();
    CSmsFrame& frame = *owned;
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::SpectralShape | CSmsFrame::Level;
    frame.Allocate(request);
    frame.SetLevel(-10.0f);
    CEnvelope* shape = frame.GetSpectralShape();
    shape->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -400.0f, 400.0f,
                     0.0f, 1, 0, 0);
    const CResonance& r = *frame.GetEpRRow(0).resonances[0];
    // The 21 points run from 200 to 1200 Hz, with the resonance's centre in the middle at k = 10.
    for (int k = 0; k <= 20; ++k) {
        const double f = 200.0 + 50.0 * k;
        const double model =
            20.0 * std::log10(r.GetLinearResponse(f) / 32768.0) - 30.0 + 10.0 * (std::exp(-0.0004 * f) - 1.0);
        // The shape is stored without the frame's level of -10 dB, so adding 10 here makes shape
        // plus level equal the model. Without it the misfit would be 10 dB throughout. The
        // position is the frequency as a fraction of 22050 Hz.
        shape->AddPoint(f / 22050.0, static_cast<float>(model + 10.0));
    }
    const CTimbreFramePicture picture(Pane(frame, 1));
    // The misfit has two points fewer than the shape, here 19 for 21.
    ASSERT_EQ(static_cast<int>(picture.misfit.size()), shape->GetPointCount() - 2);
    for (const auto& point : picture.misfit)
        EXPECT_NEAR(point.y, 300, 1);
    ASSERT_EQ(picture.shape.size(), 600u);
}

TEST(TimbreFramePicture, WithoutAFrameNothingIsDrawn)
{
    // The pane gets a real size but no frame, so the empty result comes from the lack of a frame
    // and not from a pane without area.
    CTimbreFramePicture::Settings s;
    s.width = 100;
    s.height = 100;
    s.bottom = 100;
    const CTimbreFramePicture picture(s);
    EXPECT_FALSE(picture.HasLayers());
    EXPECT_TRUE(picture.shape.empty());
    EXPECT_TRUE(picture.peaks.empty());
}
