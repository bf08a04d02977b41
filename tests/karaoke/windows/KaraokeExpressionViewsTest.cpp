// The karaoke expression views offscreen, in a karaoke workspace of the real manager: their pixels
// against the pane mapping (timing bars and colours, detector curves, the in-pane notice before a
// detector has run, the vibrato band, the phonetic curves and onset squares), their buttons and
// readouts, and damaged data drawn without a crash.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "app/WorkspaceFixture.h"
#include "karaoke/ExpressionRegionTrack.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/windows/KaraokeFallDownsWnd.h"
#include "karaoke/windows/KaraokePhoneticPitchWnd.h"
#include "karaoke/windows/KaraokeScoopUpsWnd.h"
#include "karaoke/windows/KaraokeTimingWnd.h"
#include "karaoke/windows/KaraokeVibratosWnd.h"
#include "platform/qt/PlotSurface.h"
#include "resources/Resources.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/ExpressionTrack.h"

using platform::Colour;
using R = CExpressionRegionTrack;

namespace {

constexpr double T = 256.0 / 44100.0;
constexpr int kFrames = 700; // about 4 s

std::unique_ptr<CSmsFile> FileOf(std::unique_ptr<CSmsTrack> track)
{
    return testsupport::FileOfTrack(std::move(track));
}

struct ExpressionViewsTest : WorkspaceFixture {
    ExpressionViewsTest()
    {
        resources::RegisterBitmaps();
        const int index = Create(kKaraokeWorkspace);
        Activate(index);
        ws = manager.GetWorkspace(index);
    }

    void LoadUser(const std::function<void(int, testsupport::ExpressionFrame*)>& fill)
    {
        ws->KaraokeFiles[1] = FileOf(testsupport::MakeExpressionTrack(kFrames, T, fill));
    }

    template <class Wnd> Wnd& Open(int kind)
    {
        auto window = std::make_unique<Wnd>();
        window->m_pWorkspace = ws;
        window->Create(&frame.Frame().workArea());
        window->SetViewKind(kind);
        window->MoveWindow(platform::Rect{0, 0, 605, 405}, true);
        window->ShowWindow(true);
        Wnd* raw = window.get();
        wnd = raw;
        ws->Views[static_cast<std::size_t>(kind)] = std::move(window);
        h.pump();
        return *raw;
    }
    platform::Image Paint()
    {
        wnd->Surface()->invalidateAll();
        h.pump();
        return wnd->Surface()->snapshot();
    }
    const PlotPane& Pane() const { return wnd->m_Panes[0]; }
    // The view's mapping, in client coordinates.
    ExpressionViewMapping Mapping() const
    {
        ExpressionViewMapping m = static_cast<CKaraokeExpressionWnd*>(wnd)->LastMapping();
        m.left = Pane().PlotRect.left;
        m.bottom = Pane().PlotRect.bottom;
        return m;
    }
    int X(double t) const { return Mapping().left + Mapping().Column(t); }
    int Y(double v) const
    {
        return Pane().PlotRect.top + static_cast<CKaraokeExpressionWnd*>(wnd)->LastMapping().Row(v);
    }
    int Count(const platform::Image& image, Colour c, int top = 8) const
    {
        int n = 0;
        const platform::Rect r = Pane().PlotRect;
        for (int y = r.top + top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += image.pixel(x, y) == c;
        return n;
    }
    int CountInColumn(const platform::Image& image, int x, Colour c) const
    {
        int n = 0;
        for (int y = Pane().PlotRect.top + 8; y < Pane().PlotRect.bottom; ++y)
            n += image.pixel(x, y) == c;
        return n;
    }
    Colour Dc(int i) const { return wnd->DrawingColour(i); }

    CWorkspace* ws = nullptr;
    CChildWnd* wnd = nullptr;
};

// Model and user notes: (model begin, user begin, duration, rest).
void FillTimingScores(CExpressionScore& model, CExpressionScore& user)
{
    struct Note {
        double model, user, duration;
        bool rest;
    };
    const Note notes[] = {
        {0.0, 0.25, 0.75, false}, {1.0, 1.0, 0.5, true}, {1.5, 2.3, 0.4, false}, {3.5, 2.7, 1.0, false}};
    model.SetNoteCount(4);
    user.SetNoteCount(4);
    for (int i = 0; i < 4; ++i) {
        for (CExpressionScore* score : {&model, &user}) {
            score->Note(i).type = notes[i].rest ? "Silence" : "note";
            score->Note(i).duration = notes[i].duration;
            score->Note(i).pitch = 440.0f;
        }
        model.Note(i).begin = notes[i].model;
        user.Note(i).begin = notes[i].user;
    }
}

} // namespace

TEST_F(ExpressionViewsTest, TimingBarsFollowTheDeviationOfEachUserNote)
{
    auto& view = Open<CKaraokeTimingWnd>(67);
    // Before the analysis: nothing is drawn (no zero line).
    platform::Image image = Paint();
    EXPECT_EQ(Count(image, Dc(2)), 0);

    LoadUser([](int, testsupport::ExpressionFrame*) {});
    image = Paint();
    // Analysed, scores without notes: no bars.
    EXPECT_NEAR(Pane().XTo, kFrames * T, 1e-6);
    EXPECT_EQ(Count(image, Colour::rgb(255, 255, 0)), 0);
    EXPECT_EQ(Count(image, Colour::rgb(127, 191, 0)), 0);

    FillTimingScores(*ws->KaraokeScores[3], *ws->KaraokeScores[1]);
    image = Paint();
    // The bar colours: 0.25 s late (127, 191, 0), half a second or more late (255, 255, 0), half a
    // second early (0, 255, 255).
    EXPECT_EQ(ExpressionViewCurves::TimingColour(0.25), (std::array<int, 3>{127, 191, 0}));
    EXPECT_EQ(ExpressionViewCurves::TimingColour(0.7), (std::array<int, 3>{255, 255, 0}));
    EXPECT_EQ(ExpressionViewCurves::TimingColour(-0.5), (std::array<int, 3>{0, 255, 255}));
    CEnvelope curve;
    ExpressionViewCurves::BuildTimingCurve(*ws->KaraokeScores[1], *ws->KaraokeScores[3], T, &curve, nullptr);
    const ExpressionViewMapping m = Mapping();
    const auto expected = [&](int x) {
        const double v = ExpressionViewCurves::TimingValue(curve, *ws->KaraokeScores[1], m.s + (x - m.left) * m.q);
        const std::array<int, 3> rgb = ExpressionViewCurves::TimingColour(v);
        return Colour::rgb(rgb[0], rgb[1], rgb[2]);
    };
    // No bar at 0; the curve rises to the first user note, near 0.25 s late.
    EXPECT_EQ(image.pixel(X(0.0), Pane().PlotRect.bottom - 1), Colour::rgb(0, 0, 0));
    const int x1 = X(0.6);
    EXPECT_NEAR(ExpressionViewCurves::TimingValue(curve, *ws->KaraokeScores[1], 0.6), 0.25, 0.05);
    EXPECT_EQ(image.pixel(x1, Pane().PlotRect.bottom - 1), expected(x1));
    EXPECT_EQ(image.pixel(x1, Y(0.2)), expected(x1));
    // 0.8 s late saturates.
    EXPECT_EQ(image.pixel(X(2.35), Pane().PlotRect.bottom - 1), Colour::rgb(255, 255, 0));
    // Inside the user rest the bars fall to 0 over the grey rest fill.
    const int rest = X(1.25);
    EXPECT_EQ(image.pixel(rest, Pane().PlotRect.bottom - 1), Dc(1));

    // Early notes show after scrolling the y range down: 0.8 s early is (0, 255, 255).
    wnd->m_Panes[0].YOffset = 0.25;
    image = Paint();
    EXPECT_EQ(image.pixel(X(3.0), Y(0.0) + 1), Colour::rgb(0, 255, 255));
    EXPECT_GT(CountInColumn(image, X(0.1), Dc(2)), 0); // the zero line
    wnd->m_Panes[0].YOffset = 0.0;

    // Buttons 2 .. 4 change their pictures only.
    const platform::Image before = Paint();
    for (int b = 1; b <= 3; ++b) {
        view.OnToolButton(0, b);
        EXPECT_FALSE(view.ButtonDown(b));
        EXPECT_EQ(wnd->m_ToolRows[0][static_cast<std::size_t>(b)].Alternate, 0);
    }
    const platform::Image after = Paint();
    for (int y = Pane().PlotRect.top; y < Pane().PlotRect.bottom; y += 3)
        for (int x = Pane().PlotRect.left; x < Pane().PlotRect.right; x += 3)
            ASSERT_EQ(before.pixel(x, y), after.pixel(x, y));
    // Button 1: the dashed note boundaries in pen 1 at a note's begin.
    const int dashes = CountInColumn(after, X(2.3), Dc(1));
    EXPECT_GE(dashes, 10);
    view.OnToolButton(0, 0);
    EXPECT_EQ(CountInColumn(Paint(), X(2.3), Dc(1)), 0);
}

TEST_F(ExpressionViewsTest, ScoopAndFallViewsShowANoticeUntilTheirDetectorHasRun)
{
    LoadUser([](int, testsupport::ExpressionFrame*) {});
    auto& scoop = Open<CKaraokeScoopUpsWnd>(68);
    h.messages().clear();
    platform::Image image = Paint();
    Paint();
    EXPECT_TRUE(h.messages().texts().empty());
    // The notice is white text near the pane's top.
    EXPECT_GT(Count(image, Colour::rgb(255, 255, 255)), 20);

    // The detector's curves: ScoopPitchDeviation 0.2 lies at 0.7 in blue, ScoopMeasure 0.5 in green,
    // the copy 0.9 three pixels wide in yellow.
    R& regions = *ws->KaraokeRegionTracks[1];
    for (auto& curve : regions.attackCurves)
        curve.assign(kFrames, 0.0f);
    regions.attackCurves[R::ScoopPitchDeviation].assign(kFrames, 0.2f);
    regions.attackCurves[R::ScoopMeasure].assign(kFrames, 0.5f);
    regions.attackCurves[R::ScoopMeasureCopy].assign(kFrames, 0.9f);
    image = Paint();
    const int x = X(2.0);
    EXPECT_EQ(Count(image, Colour::rgb(255, 255, 255)), 0);
    EXPECT_EQ(image.pixel(x, Y(0.7)), Dc(13));
    EXPECT_EQ(image.pixel(x, Y(0.5)), Dc(6));
    EXPECT_EQ(CountInColumn(image, x, Dc(16)), 3);
    EXPECT_EQ(image.pixel(x, Y(0.5) - 3), Dc(0)); // background between the curves

    // All six buttons off: background only (strip rows and cursors aside).
    for (int b = 0; b < 6; ++b)
        scoop.OnToolButton(0, b);
    image = Paint();
    const platform::Rect r = Pane().PlotRect;
    int other = 0;
    for (int y = r.top + 8; y < r.bottom; ++y)
        for (int xx = r.left; xx < r.right; ++xx)
            other += image.pixel(xx, y) != Colour::rgb(0, 0, 0);
    EXPECT_EQ(other, 0);

    // The fall-down view's own notice: its group is not computed.
    Open<CKaraokeFallDownsWnd>(69);
    image = Paint();
    EXPECT_GT(Count(image, Colour::rgb(255, 255, 255)), 20);
    EXPECT_TRUE(h.messages().texts().empty());
    // Button 4 fills down to the bottom with grey of 200 |position|.
    for (auto& curve : regions.sustainCurves)
        curve.assign(kFrames, 0.0f);
    regions.sustainCurves[R::FallPosition].assign(kFrames, 0.5f);
    image = Paint();
    EXPECT_EQ(image.pixel(X(2.0), Y(0.25)), Colour::rgb(100, 100, 100));
    EXPECT_EQ(image.pixel(X(2.0), Y(0.75)), Colour::rgb(0, 0, 0));
}

TEST_F(ExpressionViewsTest, VibratoBandNeedsTwoConsecutiveVibratoSteps)
{
    // A single frame above 0.3 among frames below: the probability curve, no band.
    LoadUser([](int k, testsupport::ExpressionFrame* f) {
        f->block[90] = k == 300 ? 0.9f : 0.2f;
        f->block[91] = 50.0f;
        f->block[92] = 5.0f;
    });
    Open<CKaraokeVibratosWnd>(71);
    platform::Image image = Paint();
    EXPECT_EQ(Count(image, Dc(11)), 0);
    EXPECT_GT(Count(image, Dc(9)), 100);
    EXPECT_EQ(image.pixel(X(1.0), Y(0.5)), Dc(2));

    // Frames 200 .. 400 vibrate: a band around the rate (5 on the 0 .. 10 scale) of half-height
    // trunc(0.5 ln(1 + d / 10) p^2 k).
    LoadUser([](int k, testsupport::ExpressionFrame* f) {
        f->block[90] = k >= 200 && k <= 400 ? 0.9f : 0.2f;
        f->block[91] = 50.0f;
        f->block[92] = 5.0f;
    });
    image = Paint();
    const int x = X(300 * T);
    const double p = 0.9f;
    const int h = static_cast<int>(0.5 * std::log(1.0 + 50.0f / 10.0) * p * p *
                                   static_cast<CKaraokeExpressionWnd*>(wnd)->LastMapping().k);
    EXPECT_GT(Count(image, Dc(11)), 100);
    EXPECT_EQ(image.pixel(x, Y(5.0) - h), Dc(8));
    EXPECT_EQ(image.pixel(x, Y(5.0) + h), Dc(8));
    EXPECT_EQ(CountInColumn(image, X(100 * T), Dc(11)), 0);
}

TEST_F(ExpressionViewsTest, PhoneticPitchCurvesReadoutAndOnsetSquares)
{
    LoadUser([](int, testsupport::ExpressionFrame* f) {
        f->block[1] = 100.0f;  // pitch derivative
        f->block[88] = 300.0f; // accumulated timbre change
        f->block[89] = 2.0f;   // phase flatness
    });
    auto& view = Open<CKaraokePhoneticPitchWnd>(70);
    platform::Image image = Paint();
    const int x = X(2.0);
    // 100 cents lie 0.2 above the 0.5 line; the grey area reaches 0.3.
    EXPECT_EQ(image.pixel(x, Y(0.7)), Dc(4));
    EXPECT_EQ(image.pixel(x, Y(0.5)), Dc(2));
    EXPECT_EQ(image.pixel(x, Y(0.15)), Colour::rgb(80, 80, 80));
    EXPECT_EQ(image.pixel(x, Y(0.4)), Colour::rgb(0, 0, 0));

    std::string text;
    view.FormatCursorText(1.5, 0.7, 0, &text);
    EXPECT_EQ(text, "1.5000 seconds, 0.7000/nDeltaPitch 100.0000 cents/nAccumMel 700.0000");

    // Button 3 before the detector: nothing more; after it the dip score and its green squares.
    view.OnToolButton(0, CKaraokePhoneticPitchWnd::kDipScore);
    image = Paint();
    EXPECT_EQ(Count(image, Dc(16)), 0);
    R& regions = *ws->KaraokeRegionTracks[1];
    for (auto& curve : regions.trackCurves)
        curve.assign(kFrames, 0.0f);
    regions.trackCurves[R::DipScore].assign(kFrames, 0.9f);
    regions.trackCurves[R::DipOnset][344] = 0.9f;
    image = Paint();
    EXPECT_GT(Count(image, Dc(16)), 100);
    const int onset = X(344 * T);
    EXPECT_EQ(image.pixel(onset + 1, Y(0.9) + 1), Colour::rgb(100, 255, 100));
    EXPECT_EQ(Count(image, Colour::rgb(100, 255, 100)), 16);

    // Button 6 turns the flatness and the region feature curves on and off together.
    EXPECT_FALSE(view.FlatnessShown());
    view.OnToolButton(0, CKaraokePhoneticPitchWnd::kFlatness);
    EXPECT_TRUE(view.FlatnessShown());
    EXPECT_TRUE(view.FeatureCurvesShown());
    image = Paint();
    EXPECT_EQ(image.pixel(x, Y(0.2)), Dc(6)); // 0.1 x flatness 2
    view.FormatCursorText(1.5, 0.7, 0, &text);
    EXPECT_NE(text.find("/nPitchMFPhaseFlatness 7.0000"), std::string::npos);
    view.OnToolButton(0, CKaraokePhoneticPitchWnd::kFlatness);
    EXPECT_FALSE(view.FlatnessShown());
    EXPECT_FALSE(view.FeatureCurvesShown());
}

// A view keeps the image it drew while nothing it draws has changed: an edit in place of a detector
// curve or of a frame's features shows in the next paint, as a new window of the kind draws it.
TEST_F(ExpressionViewsTest, AnEditOfTheDrawnDataShowsInTheNextPaint)
{
    LoadUser([](int, testsupport::ExpressionFrame* f) {
        f->block[1] = 100.0f;
        f->block[88] = 300.0f;
        f->block[89] = 2.0f;
    });
    R& regions = *ws->KaraokeRegionTracks[1];
    for (auto* group : {&regions.attackCurves, &regions.trackCurves})
        for (auto& curve : *group)
            curve.assign(kFrames, 0.2f);
    CSmsRegion& frames = *ws->KaraokeFiles[1]->GetTrack(0, 0)->GetRegion(0);
    const struct {
        int kind;
        double value; // where the edited curve lies after the edit
        int colour;
        std::function<void(int)> edit; // of frame k
    } cases[] = {
        {68, 0.8, 6, [&](int k) { regions.attackCurves[R::ScoopMeasure][static_cast<std::size_t>(k)] = 0.8f; }},
        {70, 0.9, 4, [&](int k) { frames.GetFrame(k)->GetExpressionBlocks()->values[1] = 200.0f; }},
    };
    for (const auto& c : cases) {
        const auto open = [&] {
            if (c.kind == 68)
                Open<CKaraokeScoopUpsWnd>(68);
            else
                Open<CKaraokePhoneticPitchWnd>(70);
        };
        open();
        const auto pane = [&](const platform::Image& image) { return image.copy(Pane().PlotRect); };
        const platform::Image before = Paint();
        EXPECT_EQ(pane(Paint()), pane(before)) << c.kind;
        const int x = X(345 * T), y = Y(c.value);
        EXPECT_NE(before.pixel(x, y), Dc(c.colour)) << c.kind;
        for (int k = 340; k <= 350; ++k)
            c.edit(k);
        const platform::Image after = Paint();
        EXPECT_EQ(after.pixel(x, y), Dc(c.colour)) << c.kind;
        open();
        EXPECT_EQ(pane(Paint()), pane(after)) << c.kind;
    }
}

TEST_F(ExpressionViewsTest, DamagedDataDrawsWithoutACrash)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void()> setUp;
    };
    const Case cases[] = {
        {"NaN features",
         [&] {
             LoadUser([&](int, testsupport::ExpressionFrame* f) {
                 for (float& v : f->block)
                     v = nan;
             });
         }},
        {"frame period 0",
         [&] {
             LoadUser([](int, testsupport::ExpressionFrame*) {});
             ws->KaraokeFiles[1]->GetTrack(0, 0)->SetFramePeriod(0.0);
         }},
        {"empty track", [&] { ws->KaraokeFiles[1] = FileOf(std::make_unique<CSmsTrack>()); }},
        {"only a model",
         [&] {
             ws->KaraokeFiles[1].reset();
             ws->KaraokeFiles[3] = FileOf(testsupport::MakeExpressionTrack(10, T, [](int, auto*) {}));
         }},
        {"notes beyond the track and short curves",
         [&] {
             LoadUser([](int, testsupport::ExpressionFrame*) {});
             FillTimingScores(*ws->KaraokeScores[3], *ws->KaraokeScores[1]);
             ws->KaraokeScores[1]->Note(3).begin = 1e9;
             ws->KaraokeScores[1]->Note(2).duration = nan;
             R& regions = *ws->KaraokeRegionTracks[1];
             for (auto* group : {&regions.attackCurves, &regions.sustainCurves, &regions.trackCurves})
                 for (auto& curve : *group)
                     curve.assign(3, nan);
         }},
    };
    Open<CKaraokeTimingWnd>(67);
    Open<CKaraokeScoopUpsWnd>(68);
    Open<CKaraokeFallDownsWnd>(69);
    Open<CKaraokePhoneticPitchWnd>(70);
    Open<CKaraokeVibratosWnd>(71);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        for (int kind = 67; kind <= 71; ++kind) {
            wnd = ws->GetView(kind);
            if (kind == 70)
                for (int b = 0; b < 6; ++b)
                    if (!static_cast<CKaraokeExpressionWnd*>(wnd)->ButtonDown(b))
                        wnd->OnToolButton(0, b);
            Paint();
        }
    }
}

// After an edit of some frames of the detector curves a view redraws only the columns those frames
// reach: its image equals a new window's full drawing, with every button down, at several zooms, with
// a selection shaded, for edits at the ends, in the middle, far apart in two curves and to NaN.
TEST_F(ExpressionViewsTest, AnEditOfSomeCurveFramesRedrawsAsTheWholeViewWould)
{
    LoadUser([](int k, testsupport::ExpressionFrame* f) {
        f->block[1] = static_cast<float>(100.0 * std::sin(0.05 * k));
        f->block[88] = static_cast<float>(300.0 + 200.0 * std::sin(0.02 * k));
        f->block[89] = 2.0f;
    });
    R& regions = *ws->KaraokeRegionTracks[1];
    for (auto* group : {&regions.attackCurves, &regions.sustainCurves, &regions.trackCurves})
        for (std::size_t c = 0; c < group->size(); ++c) {
            (*group)[c].resize(kFrames);
            for (int k = 0; k < kFrames; ++k)
                (*group)[c][static_cast<std::size_t>(k)] = static_cast<float>(0.5 + 0.45 * std::sin(0.07 * k + c));
        }
    regions.trackCurves[R::DipOnset][300] = 0.9f;
    R::CurveGroup* groups[] = {&regions.attackCurves, &regions.sustainCurves, &regions.trackCurves};
    const auto set = [&](int g, int c, int k, float v) {
        (*groups[g])[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)] = v;
    };
    struct View {
        int kind, group;
    };
    for (const View v : {View{68, 0}, View{69, 1}, View{70, 2}})
        for (const double zoom : {1.0, 7.0, 40.0}) {
            const auto open = [&]() -> CKaraokeExpressionWnd& {
                CKaraokeExpressionWnd* w = nullptr;
                if (v.kind == 68)
                    w = &Open<CKaraokeScoopUpsWnd>(68);
                else if (v.kind == 69)
                    w = &Open<CKaraokeFallDownsWnd>(69);
                else
                    w = &Open<CKaraokePhoneticPitchWnd>(70);
                for (int i = 0; i < w->ButtonCount(); ++i)
                    if (!w->ButtonDown(i))
                        w->OnToolButton(0, i);
                w->m_Panes[0].XZoom = zoom;
                w->m_Panes[0].XOffset = 0.17;
                w->m_SelectionPresent = 1;
                w->m_SelXStart = 0.6;
                w->m_SelXEnd = 0.9;
                return *w;
            };
            const auto pane = [&](const platform::Image& image) { return image.copy(Pane().PlotRect); };
            open();
            Paint();
            const std::function<void()> edits[] = {
                [&] { set(v.group, 5, 130, 0.05f); },
                [&] { set(v.group, 4, 0, 1.0f); },
                [&] { set(v.group, 0, kFrames - 1, 0.0f); },
                [&] {
                    set(v.group, 1, 100, 0.95f);
                    set(v.group, 3, 160, 0.1f);
                },
                [&] { set(v.group, 2, 120, std::numeric_limits<float>::quiet_NaN()); },
                [&] { set(v.group, 5, 125, 0.99f); },
            };
            for (std::size_t e = 0; e < std::size(edits); ++e) {
                edits[e]();
                const platform::Image edited = pane(Paint());
                open();
                EXPECT_TRUE(edited == pane(Paint())) << v.kind << " zoom " << zoom << " edit " << e;
            }
        }
}

// After a scroll, a zoom or a change of the y zoom a view draws what a new window shows at that
// mapping, with every button down and with its buttons as it opens; and an edit of the phonetic
// view's frame features after such a change shows in the next paint.
TEST_F(ExpressionViewsTest, AViewMovedToAnotherMappingDrawsAsANewWindowWould)
{
    LoadUser([](int k, testsupport::ExpressionFrame* f) {
        f->block[1] = static_cast<float>(120.0 * std::sin(0.05 * k));
        f->block[88] = static_cast<float>(400.0 + 300.0 * std::sin(0.02 * k));
        f->block[89] = static_cast<float>(3.0 + 2.0 * std::sin(0.03 * k));
    });
    R& regions = *ws->KaraokeRegionTracks[1];
    for (auto* group : {&regions.attackCurves, &regions.sustainCurves, &regions.trackCurves})
        for (std::size_t c = 0; c < group->size(); ++c) {
            (*group)[c].resize(kFrames);
            for (int k = 0; k < kFrames; ++k)
                (*group)[c][static_cast<std::size_t>(k)] =
                    static_cast<float>(0.4 + 0.55 * std::sin(0.09 * k + static_cast<double>(c)));
        }
    struct Mapping {
        double xZoom, xOffset, yZoom, yOffset;
    };
    const Mapping mappings[] = {{1.0, 0.0, 1.0, 0.0},   {3.0, 0.2, 1.0, 0.0},  {3.0, 0.3, 1.0, 0.0},
                                {12.0, 0.3, 1.0, 0.0},  {12.0, 0.3, 1.6, 0.1}, {1.0, 0.0, 0.7, -0.2},
                                {40.0, 0.55, 2.5, 0.3}, {1.0, 0.0, 1.0, 0.0}};
    for (const int kind : {68, 69, 70})
        for (const bool all : {true, false}) {
            const auto open = [&](const Mapping& m) -> CKaraokeExpressionWnd& {
                CKaraokeExpressionWnd* w = nullptr;
                if (kind == 68)
                    w = &Open<CKaraokeScoopUpsWnd>(68);
                else if (kind == 69)
                    w = &Open<CKaraokeFallDownsWnd>(69);
                else
                    w = &Open<CKaraokePhoneticPitchWnd>(70);
                for (int i = 0; all && i < w->ButtonCount(); ++i)
                    if (!w->ButtonDown(i))
                        w->OnToolButton(0, i);
                w->m_Panes[0].XZoom = m.xZoom;
                w->m_Panes[0].XOffset = m.xOffset;
                w->m_Panes[0].YZoom = m.yZoom;
                w->m_Panes[0].YOffset = m.yOffset;
                return *w;
            };
            const auto pane = [&](const platform::Image& image) { return image.copy(Pane().PlotRect); };
            CKaraokeExpressionWnd* moved = &open(mappings[0]);
            Paint();
            for (std::size_t k = 1; k < std::size(mappings); ++k) {
                moved = &open(mappings[k - 1]);
                Paint();
                const Mapping& m = mappings[k];
                moved->m_Panes[0].XZoom = m.xZoom;
                moved->m_Panes[0].XOffset = m.xOffset;
                moved->m_Panes[0].YZoom = m.yZoom;
                moved->m_Panes[0].YOffset = m.yOffset;
                const platform::Image shown = pane(Paint());
                if (kind == 70 && k == 3) {
                    // An edit after the move: the pitch derivative of frames 230 .. 240, in view.
                    CSmsRegion& frames = *ws->KaraokeFiles[1]->GetTrack(0, 0)->GetRegion(0);
                    for (int f = 230; f <= 240; ++f)
                        frames.GetFrame(f)->GetExpressionBlocks()->values[1] += 150.0f;
                    const platform::Image edited = pane(Paint());
                    EXPECT_FALSE(edited == shown) << "the edit shows";
                    open(m);
                    EXPECT_TRUE(edited == pane(Paint())) << "after the edit";
                    continue;
                }
                open(m);
                EXPECT_TRUE(shown == pane(Paint())) << kind << (all ? " all" : " default") << " mapping " << k;
            }
        }
}
