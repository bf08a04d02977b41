// The EpR real-time control dialog with its real widgets offscreen: slider values and ranges by their
// pixels, START / STOP / RESET against a real player singing the demo singer's phonetic track.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "epr/EpRSynthesizer.h"
#include "epr/PlayEpRThread.h"
#include "epr/windows/EpRRealtimeControlDlg.h"
#include "platform/qt/Harness.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/StaticInit.h"
#include "support/WaitUntil.h"
#include "synthesis/SynthesisParamIds.h"

#include "../EpRDemoSinger.h"

using namespace platform;
namespace ui = platform::testing;

namespace {

const std::filesystem::path kDemo = LUMEROS_DEMO_SINGER;

class EpRControlDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        ASSERT_TRUE(demo_.Load(kDemo)) << "the test build makes " << kDemo;
    }
    // Runs the dialog modally; the script plays the user.
    void Run(const std::function<void(CEpRRealtimeControlDlg&)>& script)
    {
        CEpRRealtimeControlDlg dlg(&h_.host());
        dlg.m_pDictionary = demo_.dictionary.get();
        dlg.m_pPhoneticTrack = demo_.phoneticTrack;
        dlg.m_pSingerTemplate = &demo_.singerTemplate;
        bool ran = false;
        h_.onModal(CEpRRealtimeControlDlg::kDialogId, [&](Dialog& d) {
            ran = true;
            script(static_cast<CEpRRealtimeControlDlg&>(d));
            d.click(kIdOk);
        });
        EXPECT_EQ(dlg.DoModal(), kIdOk);
        EXPECT_TRUE(ran);
        EXPECT_EQ(dlg.GetPlayingThread(), nullptr); // closing stopped and joined the player
    }
    static double Step(int control)
    {
        const auto& spec = CEpRRealtimeControlDlg::Sliders()[static_cast<size_t>(control)];
        return (spec.maximum - spec.minimum) / CEpRRealtimeControlDlg::kSliderPositions;
    }
    CStaticInit init_;
    ui::Harness h_;
    eprtest::DemoSinger demo_;
};

TEST_F(EpRControlDlgTest, SlidersStartAndResetToTheirValuesWithinTheirRanges)
{
    const double initial[] = {0, 0, 1, 1, 0.35, 0.14, 1, 1, 1, 0};
    const float ranges[][2] = {{-50, 50},       {-0.001f, 0.001f}, {0.1f, 4}, {0.1f, 4}, {0.01f, 6},
                               {0.005f, 0.25f}, {0.1f, 4},         {0.1f, 8}, {0.1f, 4}, {-20, 20}};
    Run([&](CEpRRealtimeControlDlg& d) {
        EXPECT_EQ(d.title(), "EpR Realtime control synthesis");
        for (int i = 0; i < CEpRControlValues::kCount; ++i) {
            SCOPED_TRACE(i);
            CFloatSliderCtrl* s = d.GetSlider(i);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->Slider().id(), 1079 + i);
            EXPECT_EQ(s->m_Min, ranges[i][0]);
            EXPECT_EQ(s->m_Max, ranges[i][1]);
            EXPECT_NEAR(s->GetValue(), initial[i], Step(i));
            s->SetValue(ranges[i][1] + 100.0f); // clamped
            EXPECT_NEAR(s->GetValue(), ranges[i][1], 1e-6);
        }
        h_.pump();
        EXPECT_NEAR(d.GetControlValues().Snapshot()[CEpRControlValues::kTempo], 4.0, 1e-6);
        d.click(CEpRRealtimeControlDlg::kReset);
        h_.pump();
        for (int i = 0; i < CEpRControlValues::kCount; ++i) {
            EXPECT_NEAR(d.GetSlider(i)->GetValue(), initial[i], Step(i)) << i;
            EXPECT_NEAR(d.GetControlValues().Snapshot()[static_cast<size_t>(i)], initial[i], Step(i)) << i;
        }
        EXPECT_TRUE(d.hasControl(CEpRRealtimeControlDlg::kStart));
        EXPECT_EQ(d.text(CEpRRealtimeControlDlg::kStop), "STOP");
    });
}

// A slider's thumb sits where its value lies in its range: moving it from the minimum to the maximum
// changes pixels only inside its own row, from the left end of the groove to the right end.
TEST_F(EpRControlDlgTest, EachSliderRowDrawsItsValueAcrossItsRange)
{
    Run([&](CEpRRealtimeControlDlg& d) {
        for (int i : {0, 4, 8}) {
            SCOPED_TRACE(i);
            CFloatSliderCtrl* s = d.GetSlider(i);
            s->SetValue(s->m_Min);
            h_.pump();
            const Image low = d.grab();
            s->SetValue(s->m_Max);
            h_.pump();
            const Image high = d.grab();
            const Rect row = s->Slider().geometry();
            int left = high.width(), right = -1, outside = 0;
            for (int y = 0; y < high.height(); ++y)
                for (int x = 0; x < high.width(); ++x) {
                    if (low.pixel(x, y) == high.pixel(x, y))
                        continue;
                    if (!row.contains({x, y}))
                        ++outside;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            EXPECT_EQ(outside, 0);
            ASSERT_GE(right, 0) << "the thumb did not move";
            EXPECT_LT(left - row.left, row.width() / 4);
            EXPECT_GT(right - row.left, 3 * row.width() / 4);
        }
    });
}

TEST_F(EpRControlDlgTest, StartStopAndResetDriveOnePlayerThatFollowsTheSliders)
{
    Run([&](CEpRRealtimeControlDlg& d) {
        d.GetSlider(CEpRControlValues::kPitchChange)->SetValue(1.2);
        d.GetSlider(CEpRControlValues::kHarmonic1Change)->SetValue(5.0);
        h_.pump();
        d.click(CEpRRealtimeControlDlg::kStop); // STOP before START does nothing
        d.click(CEpRRealtimeControlDlg::kStart);
        CPlayEpRThread* first = d.GetPlayingThread();
        ASSERT_NE(first, nullptr);
        d.click(CEpRRealtimeControlDlg::kStart);
        EXPECT_EQ(d.GetPlayingThread(), first); // one thread
        EXPECT_TRUE(first->IsRunning());
        // The values reached the player's parameters as constants. The run rewrites them every few
        // frames under the engine's frame lock, so they are read under it.
        int timeMode = 0;
        double pitchX = -1.0, pitchY = 0.0;
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            return first->WithEngine([&](CEpRSynthesizer& e) {
                e.WithFrameLock([&](double, double) {
                    const CEnvelope* pitch = nullptr;
                    first->params.GetEnvelope(SynthesisParam::EpRPitchChange, &pitch);
                    timeMode = first->params.TimeMode;
                    pitchX = pitch->GetPoints()[0].x;
                    pitchY = pitch->GetPoints()[0].y;
                });
            });
        }));
        EXPECT_EQ(timeMode, 1);
        EXPECT_EQ(pitchX, 0.0);
        EXPECT_NEAR(pitchY, 1.2, Step(CEpRControlValues::kPitchChange));
        // The engine takes the first-harmonic value at its next copy; RESET is heard at the one after.
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            double v = 0.0;
            return first->WithEngine([&](CEpRSynthesizer& e) { v = e.GetFirstHarmonicChange(); }) &&
                   std::fabs(v - 5.0) < Step(CEpRControlValues::kHarmonic1Change);
        }));
        d.click(CEpRRealtimeControlDlg::kReset);
        h_.pump();
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            double v = 1.0;
            first->WithEngine([&](CEpRSynthesizer& e) { v = e.GetFirstHarmonicChange(); });
            return std::fabs(v) < Step(CEpRControlValues::kHarmonic1Change);
        }));
        d.click(CEpRRealtimeControlDlg::kStop);
        EXPECT_EQ(d.GetPlayingThread(), nullptr);
        d.click(CEpRRealtimeControlDlg::kStop); // twice: harmless
        d.GetSlider(CEpRControlValues::kTempo)->SetValue(2.0);
        h_.pump();
        d.click(CEpRRealtimeControlDlg::kStart); // a new thread with the current values
        ASSERT_NE(d.GetPlayingThread(), nullptr);
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            double tempo = 0.0;
            d.GetPlayingThread()->WithEngine([&](CEpRSynthesizer& e) { tempo = e.GetTempo(); });
            return std::fabs(tempo - 2.0) < Step(CEpRControlValues::kTempo);
        }));
        // OK closes the dialog while it plays: the player is stopped and joined.
    });
}

} // namespace
