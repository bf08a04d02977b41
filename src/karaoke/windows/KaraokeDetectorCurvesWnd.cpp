/*
 * Draws six curves of one detector group over the user's track into the back image that the base
 * window keeps. The base's DrawPane first calls AddContentInputs for a digest of what the picture
 * depends on, then FrameCurves for the curves to compare, and calls DrawContent only when
 * something changed. All three get the curves through Group(), so they agree on whether the
 * detector's results are there. Whatever DrawContent reads must therefore reach the base through
 * one of the other two.
 */
#include "karaoke/windows/KaraokeDetectorCurvesWnd.h"

#include <cmath>

#include "karaoke/ExpressionRegionTrack.h"
#include "platform/qt/DigestPainter.h"
#include "smsmodel/SmsRegion.h"

using platform::Colour;

// The picture entries stand in the order of the Button enum, which also indexes m_Curves, so a new
// button needs an entry in both. The values run from 0 to 1.05.
CKaraokeDetectorCurvesWnd::CKaraokeDetectorCurvesWnd(CTipMDIFrame* tipFrame, int group, std::array<int, 6> curves,
                                                     std::array<int, 3> positionPictures, std::string notCalculated)
    : CKaraokeExpressionWnd(tipFrame,
                            {{9277, 9276, 9278, true},
                             {9257, 9256, 9259, true},
                             {9250, 9249, 9251, true},
                             {positionPictures[0], positionPictures[1], positionPictures[2], true},
                             {9250, 9249, 9251, true},
                             {9243, 9245, 9244, true}},
                            0.0, 1.05, 1.0),
      m_Group(group), m_Curves(curves), m_NotCalculated(std::move(notCalculated))
{
}

// The measure copy decides for the whole group: while it is empty the result is null. The pointer
// leads into the region track, so it is fetched anew for each use and not kept.
const CExpressionRegionTrack::CurveGroup* CKaraokeDetectorCurvesWnd::Group() const
{
    const CExpressionRegionTrack* regions = UserRegionTrack();
    const CExpressionRegionTrack::CurveGroup* group =
        regions ? (m_Group == 0 ? &regions->attackCurves : &regions->sustainCurves) : nullptr;
    return group && !(*group)[static_cast<std::size_t>(m_Curves[kMeasureCopy])].empty() ? group : nullptr;
}

bool CKaraokeDetectorCurvesWnd::AddContentInputs(platform::DigestPainter& d, const ExpressionViewMapping& m)
{
    const CSmsTrack* user = KaraokeTrack(1);
    const CExpressionRegionTrack::CurveGroup* group = Group();
    // Without curves only the notice is drawn: its calls are digested.
    if (!user || !group)
        return false;
    // These are the drawing colours DrawContent uses, 2 for the middle line and the others from
    // kLines. One missing here could change without the image being redrawn.
    AddViewInputs(d, m, {2, 4, 6, 9, 13, 16});
    // The frame walk and the frame a step reads (the first region's frame count).
    d.add(user->GetFramePeriod());
    const CSmsRegion* first = user->GetRegionCount() > 0 ? user->GetRegion(0) : nullptr;
    // The added one keeps a track without a region (0) apart from one whose first region is empty
    // (1).
    d.add(static_cast<std::uint64_t>(first ? first->GetFrameCount() + 1 : 0));
    return true;
}

// All six go out in button order, shown or not, because the base compares them by position with
// the copies of the last drawing.
void CKaraokeDetectorCurvesWnd::FrameCurves(std::vector<const std::vector<float>*>* curves) const
{
    if (const CExpressionRegionTrack::CurveGroup* group = Group())
        for (const int c : m_Curves)
            curves->push_back(&(*group)[static_cast<std::size_t>(c)]);
}

void CKaraokeDetectorCurvesWnd::DrawContent(platform::Painter& dc, const ExpressionViewMapping& m)
{
    const CSmsTrack* user = KaraokeTrack(1);
    if (!user)
        return;
    const CExpressionRegionTrack::CurveGroup* group = Group();
    if (!group) {
        // Drawn inside the pane on every redraw until the detector has run; never a modal box.
        PaneNotice(dc, m, 0, m_NotCalculated);
        return;
    }
    const auto curve = [&](int button) -> const std::vector<float>& {
        return (*group)[static_cast<std::size_t>(m_Curves[static_cast<std::size_t>(button)])];
    };
    // The value of a button's curve at a step, scaled and shifted.
    const auto valueOf = [&](int button, double scale, double shift) {
        // The numbers are captured by value because they are parameters of valueOf, gone when it
        // returns; the curve lookup lives as long as DrawContent.
        return [&, button, scale, shift](const WalkStep& step, double* v) {
            float g = 0.0f;
            if (!ExpressionViewCurves::CurveValue(curve(button), step.frame, &g))
                return false;
            *v = scale * g + shift;
            return true;
        };
    };
    // The filled area comes first so that the line curves lie over it.
    if (ButtonDown(kPosition)) {
        const std::vector<float>& position = curve(kPosition);
        WalkArea(
            dc, m, *user,
            [&](const WalkStep& step, double* v) {
                float g = 0.0f;
                if (!ExpressionViewCurves::CurveValue(position, step.frame, &g))
                    return false;
                *v = std::fabs(g);
                return true;
            },
            [&](const WalkStep& step) {
                float c = 0.0f;
                ExpressionViewCurves::CurveValue(position, step.frame, &c);
                const double scaled = 200.0 * std::fabs(c);
                // The test keeps the conversion to int in range. A position of 0.5 gives grey 100,
                // one of -0.5 gives (100, 155, 100), and 1.5 wraps from 300 to 44.
                const int w = std::isfinite(scaled) && scaled < 2.0e9 ? static_cast<int>(scaled) & 255 : 0;
                return c >= 0.0f ? Colour::rgb(w, w, w) : Colour::rgb(w, (w + 55) % 256, w);
            });
    }
    struct Line {
        int button;
        double scale, shift;
        int colour, width;
        bool middleLine;
    };
    // A shift of 0.5 puts zero on the middle line: a level delta of 0.01 is drawn at 20 * 0.01 +
    // 0.5 = 0.7.
    static constexpr Line kLines[] = {{kPitchDeviation, 1.0, 0.5, 13, 1, true},
                                      {kLevelDelta, 20.0, 0.5, 9, 1, true},
                                      {kPitchSlope, 0.2, 0.5, 4, 1, true},
                                      {kMeasure, 1.0, 0.0, 6, 1, false},
                                      {kMeasureCopy, 1.0, 0.0, 16, 3, false}};
    for (const Line& line : kLines) {
        if (!ButtonDown(line.button))
            continue;
        if (line.middleLine)
            HorizontalLine(dc, m, 0.5, DrawingColour(2));
        WalkCurve(dc, m, *user, DrawingColour(line.colour), line.width, valueOf(line.button, line.scale, line.shift));
    }
}
