// The common part of the karaoke expression views (timing, scoop ups, fall downs, phonetic pitch,
// vibratos): one pane over the user's recording with a row of toggle buttons, the drawing skeleton
// (background, rulers, selection shading, the view's own content, region strip and cursors, copied
// from an off-screen image) and the cursor readout. A view only reads the workspace's karaoke data;
// its state is its button toggles.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "gui/ChildWnd.h"
#include "karaoke/ExpressionViewCurves.h"
#include "karaoke/windows/KaraokeWindowData.h"
#include "karaoke/windows/WalkStrokes.h"
#include "smsmodel/SmsTrack.h"

namespace platform {
class DigestPainter;
}
class CExpressionRegionTrack;
class CExpressionScore;
class CWorkspace;

class CKaraokeExpressionWnd : public CChildWnd {
public:
    // A tool button: its raised, sunken and flat pictures and whether it starts on.
    using ButtonSpec = karaoke_windows::ToggleButton;

    int OnCreate() override;
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int OnToolButton(int row, int item) override;
    int FormatCursorText(double x, double y, int pane, std::string* out) override;

    bool ButtonDown(int button) const;
    int ButtonCount() const { return static_cast<int>(m_Buttons.size()); }
    // The mapping of the last drawing (in the off-screen image: left 0, bottom the pane's height).
    const ExpressionViewMapping& LastMapping() const { return m_Mapping; }

protected:
    CKaraokeExpressionWnd(CTipMDIFrame* tipFrame, std::vector<ButtonSpec> buttons, double yMin, double yMax,
                          double yZoom);

    // Track 0 of generic 0 of karaoke file i (0 reference, 1 user, 3 model), or null.
    CSmsTrack* KaraokeTrack(int i) const;
    CExpressionScore* KaraokeScore(int i) const;
    // The user's region track with the detectors' curves, or null.
    const CExpressionRegionTrack* UserRegionTrack() const;

    // Whether the view draws at all (default: at least one of the three tracks).
    virtual bool HasData() const;
    // The x range's end (default: the longer of the reference and user tracks).
    virtual double Duration() const;
    // Drawn before the selection shading.
    virtual void DrawUnderSelection(platform::Painter&, const ExpressionViewMapping&) {}
    // The view's own content.
    virtual void DrawContent(platform::Painter&, const ExpressionViewMapping&) {}
    // After button `item` changed state.
    virtual void OnButtonChanged(int) {}
    // A view whose content costs much to walk folds into `d` everything its drawing depends on (data,
    // buttons, colours, mapping) and returns true; otherwise (false) what it draws is digested.
    virtual bool AddContentInputs(platform::DigestPainter&, const ExpressionViewMapping&) { return false; }
    // The per-frame curves a view with named inputs draws (listed here, not folded into `d`): the
    // content reads curve value j only at the walk steps of frame j (FrameAt of the user track); which
    // steps of a walk curve or area draw does not depend on the values, and a mark drawn at a step
    // reaches at most kBandMargin columns from it. A change confined to some frames redraws only the
    // pane columns those frames reach.
    virtual void FrameCurves(std::vector<const std::vector<float>*>*) const {}
    // Folds the mapping, the buttons and the drawing colours `colours` into `d`.
    void AddViewInputs(platform::DigestPainter& d, const ExpressionViewMapping& m,
                       std::initializer_list<int> colours) const;

    // Drawing helpers on the mapping.
    void HorizontalLine(platform::Painter& dc, const ExpressionViewMapping& m, double v, platform::Colour colour);
    // A step of the frame walk over a track: its time t, its pane column m.Column(t) and the frame
    // ExpressionViewCurves::FrameAt(track, t) (-1 when none).
    struct WalkStep {
        double t;
        int column;
        int frame;
    };
    // A curve over the frame walk of the user track: value(step, &v) gives the value at the step
    // (false: the step is left out).
    template <class Value>
    void WalkCurve(platform::Painter& dc, const ExpressionViewMapping& m, const CSmsTrack& track,
                   platform::Colour colour, int width, Value value);
    // The area between a frame-walk curve and the pane's bottom, each quadrilateral in fill(step).
    template <class Value, class Fill>
    void WalkArea(platform::Painter& dc, const ExpressionViewMapping& m, const CSmsTrack& track, Value value,
                  Fill fill);
    // Every second column of [c0, c1) whose time (s + c q) lies in the selection gets the gradient.
    void ShadeSelection(platform::Painter& dc, int c0, int c1, double s, double q, int H);
    // A text line inside the pane (what a view cannot draw yet).
    void PaneNotice(platform::Painter& dc, const ExpressionViewMapping& m, int line, const std::string& text);

    // The pane columns [first, second) being drawn: every column, or the band of a partial drawing
    // (the image keeps the rest). The walks evaluate only the steps that can reach the band.
    struct Band {
        int first = 0, second = 0;
    };
    Band m_Band;
    // Pixels a step's drawing reaches beside its column (wide pens, marks).
    static constexpr int kBandMargin = 4;
    // The steps of ExpressionViewCurves::Walk(m.s, m.e, T) over the track (T its frame period), kept
    // while the mapping, the period and the track's first region and frame count stay the same.
    const std::vector<WalkStep>& StepsOf(const ExpressionViewMapping& m, const CSmsTrack& track);
    // Counts the walks StepsOf made: while it stays the same, StepsOf returns the same steps.
    std::uint64_t WalkGeneration() const { return m_WalkGeneration; }
    // The walk steps [*i0, *i1) to evaluate for the band: whole columns, from the last column at
    // least kBandMargin left of the band to the first one that far right of it.
    void BandSteps(const std::vector<WalkStep>& walk, const ExpressionViewMapping& m, std::size_t* i0,
                   std::size_t* i1) const;
    // Whether the points evaluated from steps [i0, i1) of n draw the band as all steps would: the first
    // point lies at least kBandMargin left of the band (or i0 is 0), the last that far right (or i1 is n).
    bool BandCovered(const std::vector<platform::Point>& points, const ExpressionViewMapping& m, std::size_t i0,
                     std::size_t i1, std::size_t n) const;

    std::vector<bool> m_Buttons;
    // A drawing that writes into its named inputs sets m_InputsWritten, and they are digested anew
    // after it.
    bool m_InputsWritten = false;

private:
    // The frames [*j0, *j1] in which the frame curves differ from m_DrawnCurves; false when they cannot
    // be compared (a curve added, removed or resized); *j0 > *j1 when they are equal.
    bool ChangedFrames(const std::vector<const std::vector<float>*>& curves, int* j0, int* j1) const;

    // The digest of the content at the mapping: of its named inputs (`named`) or of what it draws;
    // `readPixels` tells that it is of no use.
    std::uint64_t ContentDigest(const PlotPane& p, const ExpressionViewMapping& m, bool drawn, bool* readPixels,
                                bool* named);

    std::vector<ButtonSpec> m_Specs;
    double m_YMin, m_YMax;
    ExpressionViewMapping m_Mapping;
    platform::Image m_Back;
    // The digest of the drawing m_Back holds (none when it cannot be reused) and of its content.
    std::optional<std::uint64_t> m_BackKey;
    std::uint64_t m_BackContent = 0;
    // What m_Walk was made for: s, e, q and T, the track, its first region and frame count.
    struct WalkKey {
        double s = 0.0, e = 0.0, q = 0.0, T = 0.0;
        const void* track = nullptr;
        const void* region = nullptr;
        int frames = -1;
        bool operator==(const WalkKey&) const = default;
    };
    WalkKey m_WalkKey;
    std::vector<WalkStep> m_Walk;
    std::uint64_t m_WalkGeneration = 0;
    // The frame curves as m_Back shows them.
    std::vector<std::vector<float>> m_DrawnCurves;
};

template <class Value>
void CKaraokeExpressionWnd::WalkCurve(platform::Painter& dc, const ExpressionViewMapping& m, const CSmsTrack& track,
                                      platform::Colour colour, int width, Value value)
{
    dc.setPen(colour, width);
    const std::vector<WalkStep>& walk = StepsOf(m, track);
    std::size_t i0 = 0, i1 = walk.size();
    BandSteps(walk, m, &i0, &i1);
    std::vector<platform::Point> points;
    const auto evaluate = [&] {
        points.clear();
        for (std::size_t i = i0; i < i1; ++i) {
            double v = 0.0;
            if (value(walk[i], &v))
                points.push_back({m.left + walk[i].column, m.Row(v)});
        }
    };
    evaluate();
    if (!BandCovered(points, m, i0, i1, walk.size())) {
        i0 = 0;
        i1 = walk.size();
        evaluate();
    }
    WalkStrokes::Line(dc, points, width);
}

template <class Value, class Fill>
void CKaraokeExpressionWnd::WalkArea(platform::Painter& dc, const ExpressionViewMapping& m, const CSmsTrack& track,
                                     Value value, Fill fill)
{
    const std::vector<WalkStep>& walk = StepsOf(m, track);
    std::size_t i0 = 0, i1 = walk.size();
    BandSteps(walk, m, &i0, &i1);
    std::vector<platform::Point> points;
    std::vector<platform::Colour> colours;
    const auto evaluate = [&] {
        points.clear();
        colours.clear();
        for (std::size_t i = i0; i < i1; ++i) {
            double v = 0.0;
            if (!value(walk[i], &v))
                continue;
            points.push_back({m.left + walk[i].column, m.Row(v)});
            // The first point starts the area and has no quadrilateral of its own.
            colours.push_back(points.size() > 1 ? fill(walk[i]) : platform::Colour{});
        }
    };
    evaluate();
    if (!BandCovered(points, m, i0, i1, walk.size())) {
        i0 = 0;
        i1 = walk.size();
        evaluate();
    }
    WalkStrokes::Area(dc, points, colours, m.bottom);
}
