// The drawing of the karaoke pitch window: stripes, score boxes, the expression-region band with the
// match and rule scores, the pitch curves and the tip.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "app/Workspace.h"
#include "karaoke/ExpressionDetector.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/KaraokePitchEdits.h"
#include "karaoke/ScoreMatcher.h"
#include "karaoke/windows/KaraokeCurvePane.h"
#include "karaoke/windows/KaraokePitchWnd.h"
#include "platform/qt/DigestPainter.h"
#include "platform/qt/ImagePainter.h"
#include "platform/qt/PlotSurface.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/TrackCurve.h"
#include "views/ViewSupport.h"

using platform::Colour;
using platform::Point;
using platform::Rect;

namespace {

// Client rows of the region band. Shapes span rows 5 to 30, and the middle, (5 + 30) / 2, is 17 by
// integer division.
constexpr int kBandTop = 5;
constexpr int kBandBottom = 30;
constexpr int kBandMiddle = (kBandTop + kBandBottom) / 2;
// Semitones of a frequency in Hz (about -3.4e36 for none).
double NoteSemitones(float hz)
{
    const float cents = hz > 0.0f ? static_cast<float>(TrackCurve::kCentsPerLn * std::log(hz / 440.0)) : -FLT_MAX;
    return static_cast<float>(cents * 0.01f);
}

std::string Format3(double v)
{
    // snprintf cuts a longer number off at 249 characters instead of overrunning the buffer.
    char text[250];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

} // namespace

// The mapping between time, value and pixels that one DrawPane call hands to all drawing pieces,
// so that boxes, bands and curves line up.
struct CKaraokePitchWnd::Frame : KaraokeCurvePane::Frame {
    double t0 = 0.0, t1 = 0.0; // the times of the columns redrawn (the visible span in a full drawing)
    int dashStep = 1;
};

// Renders into m_Back and then presents that image on dc. The order matters: the ranges are set
// first, BeginBack turns them into the frame f and the column span c0 to c1, the drawing pieces
// paint that span, and the tip follows the presentation. A pane other than the first, or a window
// without its tracks, returns 0 undrawn.
int CKaraokePitchWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld)
{
    platform::Lock lock(WindowLock());
    if (!dc || !pane || pane != &m_Panes[0])
        return 0;
    const CSmsTrack *reference = nullptr, *user = nullptr, *model = nullptr;
    if (!KaraokeCurvePane::Tracks(*this, &reference, &user, &model))
        return 0;
    PlotPane& p = *pane;
    // Both range steps must come before BeginBack, because the rows in f depend on the pane's
    // range. While the fit switch is held, the fit runs again on every draw, on top of the range
    // just set.
    KaraokeCurvePane::SetRanges(p, reference, user, 96.0, -96.0);
    if (m_Held.fitRange)
        NormalizePitchRange();
    Frame f;
    int c0 = 0, c1 = 0;
    bool resized = false;
    // The base class then draws the pane instead. It gets true for lockHeld because this function
    // already holds the window lock.
    if (!KaraokeCurvePane::BeginBack(*this, p, m_Back, &f, &c0, &c1, &resized))
        return CChildWnd::DrawPane(dc, pane, true);
    const Rect rect = p.PlotRect;
    // The dash length follows the pane height: a bottom of 300 gives 10. The lower limit of 1
    // keeps a pane under 30 rows from getting a step of 0.
    f.dashStep = std::max(1, rect.bottom / 30);
    // Converts the redrawn columns back to times. With xs = 2 s and 100 columns per second, c0 =
    // 50 gives 2.5 s. At the pane's edges the visible limits are taken as they are.
    f.t0 = c0 > 0 ? f.xs + c0 / f.c : f.xs;
    f.t1 = c1 < f.W ? f.xs + c1 / f.c : f.xe;
    // This runs up to twice per draw, first into the digest and then into the image. It must
    // therefore issue the same calls both times and change no state that a second run would see.
    // The call order is the paint order: stripes at the back, then the score boxes, then the
    // curves.
    const auto drawBack = [&](platform::Painter& bp) {
        bp.setFont(p.XFont);
        // A selection drag redraws only the columns it changed.
        bp.clip(Rect{c0, 0, c1, f.H});
        bp.fillRect(Rect{c0, 0, c1, f.H}, p.AxisBandColour);
        DrawStripes(bp, f, c0, c1);
        // Without positive scales, times and values have no column or row, and DrawCurve would
        // divide by zero when it turns columns into times.
        if (f.c > 0.0 && f.k > 0.0) {
            DrawScore(bp, f, 0);
            DrawScore(bp, f, 1);
            DrawScore(bp, f, 3);
            if (reference)
                DrawCurve(bp, f, *reference, DrawingColour(6), SelectedTrack == kReferenceTrack, c0, c1);
            if (user)
                DrawCurve(bp, f, *user, DrawingColour(9), SelectedTrack == kUserTrack, c0, c1);
            if (model && m_Buttons[kModelCurve])
                DrawCurve(bp, f, *model, DrawingColour(13), SelectedTrack == kModelTrack, c0, c1);
        }
    };
    // A whole redraw that would draw what the image already holds (its digest unchanged) keeps it.
    std::optional<std::uint64_t> key;
    // Only a drawing of the whole width can be described by one digest. After a partial redraw or
    // a resize the key stays empty, which forces the image to be painted.
    if (c0 <= 0 && c1 >= f.W && !resized) {
        platform::DigestPainter digest;
        drawBack(digest);
        // A drawing that read pixels back depends on more than its recorded calls, so it gets no
        // key.
        if (!digest.readPixels())
            key = digest.digest();
    }
    // An empty key paints every time. Two whole redraws in a row with equal digests paint once,
    // and the second goes straight to the presentation.
    if (!key || key != m_BackKey) {
        platform::ImagePainter bp(m_Back);
        drawBack(bp);
    }
    // Storing an empty key matters as well: after a partial redraw the old digest no longer
    // describes the image, and keeping it could make a later whole redraw skip painting.
    m_BackKey = key;
    const int result = views::PresentPane(*this, dc, pane, m_Back, m_RegionsShown != 0);
    // While only the play position is drawn, m_TipRefresh is left set, so the tip appears with the
    // next ordinary draw.
    if (GetDrawMode() != kDrawPlayPosition)
        DrawTip();
    return result;
}

void CKaraokePitchWnd::DrawStripes(platform::Painter& dc, const Frame& f, int c0, int c1)
{
    // Stripe brightness grows with the vertical zoom and stops at 1 from a zoom of 10 on. Below
    // 0.7 the fall is flattened so that stripes stay visible: 0.3 becomes about 0.53 and 0 becomes
    // 0.4. The two parts meet at 0.7, so zooming shows no jump.
    double k = std::min(m_Panes[0].YZoom, 10.0) * 0.1;
    if (k < 0.7)
        k = 0.42857142857142855 * k + 0.4;
    Colour pens[12];
    // Twelve shades, one per pitch class, from black at 0 to (165, 198, 231) at 11 with full
    // brightness.
    for (int i = 0; i < 12; ++i)
        pens[i] = Colour::rgb(static_cast<int>(15 * i * k), static_cast<int>(18 * i * k), static_cast<int>(21 * i * k));
    if (!(f.k > 0.0))
        return;
    for (int row = 0; row < f.H; ++row) {
        // Row 0 is the top of the value range, so values fall as rows grow.
        const double v = f.bottom + (f.H - row) / f.k;
        // The 0.5 rounds to the nearest semitone, and 12000 is a whole number of octaves that
        // keeps the sum positive, so truncation rounds the same way on both sides of 0. For v = 0
        // the class is 0 and takes pens[11]; for v = -1 it is 11999 % 12 = 11 and takes pens[0].
        long long step = static_cast<long long>(v + 12000.5) % 12;
        // The remainder of a negative number is negative in C++, so values below the offset are
        // brought back into 0 to 11 before they index pens.
        if (step < 0)
            step += 12;
        dc.fillRect(Rect{c0, row, std::min(c1 + 30, f.W), row + 1}, pens[11 - step]);
    }
}

// The argument which is the karaoke file index: 0 for the reference, 1 for the user and 3 for the
// model.
void CKaraokePitchWnd::DrawScore(platform::Painter& dc, const Frame& f, int which)
{
    const int button = which == 0 ? kReferenceNotes : which == 1 ? kUserNotes : kModelNotes;
    const CSmsTrack* track = KaraokeTrack(which);
    const CExpressionScore* score = KaraokeScore(which);
    // DrawMatchScores and DrawRegionBand use the user track and score without testing them, so
    // they rely on this check.
    if (!track || !score || !m_Buttons[button])
        return;
    int first = 0, last = 0;
    double into = 0.0, left = 0.0;
    // Both ends of the redrawn span must fall on a note; otherwise nothing of this score is drawn,
    // the region band included.
    if (score->FindNoteAtTime(f.t0, &first, &into, &left) != 1 || score->FindNoteAtTime(f.t1, &last, &into, &left) != 1)
        return;
    // One note more than the span needs, because a note's transition region can begin before the
    // note itself and so reach into the span.
    last = std::min(last + 1, score->GetNoteCount() - 1);
    const Colour white = Colour::rgb(255, 255, 255);
    for (int j = first; j <= last; ++j) {
        const CExpressionNote& note = score->Note(j);
        double p = NoteSemitones(note.pitch);
        if (which == 3)
            p -= 12.0; // model notes are drawn one octave lower
        // Limits the box to the visible span: a note from 1 s to 3 s in a view starting at 2 s is
        // drawn from 2 s.
        const double b = std::max(note.begin, f.xs);
        const double e = std::min(note.begin + note.duration, f.xe);
        const int x0 = f.Column(b), x1 = f.Column(e);
        // The box is one semitone high and centred on the pitch. The higher value has the smaller
        // row, so yt is the top.
        const double yt = f.Row(p + 0.5), yb = f.Row(p - 0.5);
        Colour fill = DrawingColour(13), outline = DrawingColour(4);
        if (which == 1) {
            fill = DrawingColour(j == m_HighlightedPosition ? 3 : 4);
            outline = DrawingColour(2);
        } else if (which == 3) {
            // m_HighlightedPosition holds the sourceIndex of the user note under the mouse, so
            // hovering over a user note also lights the model note with that index.
            fill = DrawingColour(j == m_HighlightedPosition ? 15 : 16);
            outline = DrawingColour(0);
        }
        const int top = views::PixelRow(yt);
        dc.fillRect(Rect{x0, top, x0 + (x1 - x0 + 1), top + views::PixelRow(yb - yt + 1)}, fill);
        if (which == 1) {
            dc.setPen(DrawingColour(2));
            for (int x : {x0, x1})
                KaraokeCurvePane::DashedColumn(dc, x, f.dashStep);
        }
        dc.setPen(outline);
        dc.rectangle(Rect{x0, top, x1, views::PixelRow(yb)}, white);
        // One column narrower on each side but one row taller at top and bottom, which takes the
        // square corners off the box.
        dc.rectangle(Rect{x0 + 1, views::PixelRow(yt - 1), x1 - 1, views::PixelRow(yb + 1)}, white);
    }
    if (which != 1)
        return;
    const CExpressionScore* model = KaraokeScore(3);
    if (m_Buttons[kMatchScores] && model && model->GetNoteCount() > 0 && score->GetNoteCount() > 0)
        DrawMatchScores(dc, f, first, last);
    DrawRegionBand(dc, f, first, last);
}

// Prints the matcher's score of each user note at the foot of the pane and, while the rule switch
// is held, the note's rule texts above it. The caller has checked that the track and both scores
// exist.
void CKaraokePitchWnd::DrawMatchScores(platform::Painter& dc, const Frame& f, int first, int last)
{
    CSmsTrack* track = KaraokeTrack(1);
    CExpressionScore* user = KaraokeScore(1);
    const CExpressionScore* model = KaraokeScore(3);
    const double T = track->GetFramePeriod();
    const CSmsRegion* region = track->GetRegionCount() > 0 ? track->GetRegion(0) : nullptr;
    if (!(T > 0.0) || !region || region->GetFrameCount() == 0)
        return;
    const int frames = region->GetFrameCount();
    CScoreMatcher matcher;
    matcher.SetTrack(track);
    matcher.SetScores(model, user);
    // User and model notes are paired by index, so user notes beyond the model's last one get no
    // score.
    for (int j = first; j <= last && j < model->GetNoteCount(); ++j) {
        const CExpressionNote& note = user->Note(j);
        // Adding 0.5 rounds seconds to whole frames. With T = 0.005, a note at 1.0 s lasting 0.5 s
        // gives 200.5 and 100.5, hence f0 = 200 and an inclusive f1 = 299.
        const double from = note.begin / T + 0.5, length = note.duration / T + 0.5;
        // Tested before the conversion to int, which is undefined for a value that int can't hold.
        if (!std::isfinite(from) || !std::isfinite(length) || from < 0.0 || from > frames)
            continue;
        const int f0 = std::min(static_cast<int>(from), frames - 1);
        const int f1 = std::min(static_cast<int>(f0 + length) - 1, frames - 1);
        // A note shorter than half a frame rounds to no frames and is skipped.
        if (f1 < f0)
            continue;
        // The floor keeps the printed text short, at worst -1000.000.
        const float value = std::max(matcher.ScoreSegment(j, f0, f1), -1000.0f);
        const std::string text = Format3(value);
        const Point size = dc.textExtent(text);
        // The centre of the visible part of the note, so the text stays in view when the note is
        // partly scrolled out.
        const int mid =
            (f.Column(std::max(note.begin, f.xs)) + f.Column(std::min(note.begin + note.duration, f.xe))) / 2;
        int top = f.H - size.y - 2;
        dc.fillRect(Rect{mid - size.x / 2 - 1, top - 1, mid - size.x / 2 + size.x + 1, top + size.y + 1},
                    DrawingColour(3));
        dc.setTextColour(DrawingColour(0));
        dc.text(mid, top, text, platform::Align::Centre);
        if (!m_Held.noteRules)
            continue;
        int height = size.y;
        // Goes from last to first because the stack grows upwards, which leaves the first rule on
        // top. With H = 300 and texts 12 rows high, the score sits at 286 and the rules at 272,
        // 258 and so on.
        for (int k = static_cast<int>(note.texts.size()) - 1; k >= 0; --k) {
            const std::string& rule = note.texts[static_cast<std::size_t>(k)];
            const Point extent = dc.textExtent(rule);
            top -= height + 2;
            height = extent.y;
            if (m_Held.noteBoxes)
                dc.fillRect(Rect{mid - extent.x / 2, top, mid - extent.x / 2 + extent.x, top + extent.y},
                            DrawingColour(0));
            dc.setTextColour(DrawingColour(4));
            dc.text(mid, top, rule, platform::Align::Centre);
        }
    }
}

// Draws at most one region of each type per note, each with its names and, on request, the
// detector's score. It relies on the caller's check of the user track and score; the model may be
// null, which leaves the names empty and the scores out.
void CKaraokePitchWnd::DrawRegionBand(platform::Painter& dc, const Frame& f, int first, int last)
{
    CSmsTrack* track = KaraokeTrack(1);
    CExpressionScore* user = KaraokeScore(1);
    const CExpressionModel* model = Model();
    const double T = track->GetFramePeriod();
    CExpressionDetector detector;
    using E = KaraokePitchEdits;
    struct Style {
        int type;
        int fill;
    };
    // Also the paint order within a note: where regions overlap, a later entry covers an earlier
    // one.
    static constexpr Style kOrder[] = {{E::kSilence, 4}, {E::kAttack, 11}, {E::kTransition, 16},
                                       {E::kSustain, 3}, {E::kVibrato, 2}, {E::kRelease, 5}};
    Colour outlinePen = DrawingColour(4);
    for (int j = first; j <= last; ++j) {
        CExpressionNote& note = user->Note(j);
        for (const Style& style : kOrder) {
            int position = 0;
            // For sustain and vibrato, position is what the hover test below compares with
            // m_HoverRegion.
            CExpressionRegion* region = style.type == E::kSustain || style.type == E::kVibrato
                                            ? note.FindNextRegionByType(style.type, &position)
                                            : note.FindRegionByType(style.type);
            if (!region)
                continue;
            if (style.type != E::kSustain && style.type != E::kVibrato)
                for (position = 0; position < note.regionCount && note.Region(position) != region; ++position) {
                }
            const int a = f.Column(region->begin), z = f.Column(region->end);
            // A transition straddles the start of its note, so the widest point of its diamond is
            // put there and not halfway between a and z.
            const int m = f.Column(note.begin);
            const Colour fill = DrawingColour(style.fill);
            bool hovered = false;
            std::vector<Point> shape;
            Colour textColour = DrawingColour(0);
            switch (style.type) {
            case E::kSilence:
                shape = {{a + 1, 10}, {z - 1, 10}, {z - 1, 25}, {a + 1, 25}};
                // Silence is matched by the note under the mouse. The other types use
                // m_HoverRegionNote, because the region lookup may name another note as the
                // region's owner.
                hovered = m_NoteUnderMouse == j && m_HoverType == E::kSilence;
                break;
            case E::kAttack:
                shape = {{a, kBandBottom}, {z - 1, kBandTop}, {z - 1, kBandBottom}};
                hovered = m_HoverRegionNote == j && m_HoverType == E::kAttack;
                textColour = Colour::rgb(4, 0, 0);
                break;
            case E::kTransition:
                shape = {{a + 1, kBandMiddle}, {m, kBandTop}, {z - 1, kBandMiddle}, {m, kBandBottom}};
                hovered = m_HoverRegionNote == j && m_HoverType == E::kTransition;
                break;
            case E::kSustain:
            case E::kVibrato:
                shape = {{a + 1, kBandTop}, {z - 1, kBandTop}, {z - 1, kBandBottom}, {a + 1, kBandBottom}};
                hovered = m_HoverRegionNote == j && m_HoverType == style.type && m_HoverRegion == position;
                break;
            case E::kRelease:
                shape = {{a + 1, kBandBottom}, {a + 1, kBandTop}, {z, kBandBottom}};
                hovered = m_HoverRegionNote == j && m_HoverType == E::kRelease;
                textColour = Colour::rgb(4, 0, 0);
                break;
            }
            dc.setPen(fill);
            dc.polygon(shape, fill);
            if (hovered) {
                // The outline of a hovered silence uses the full band height, although its fill
                // covers only rows 10 to 25.
                if (style.type == E::kSilence)
                    shape = {{a + 1, kBandTop}, {z - 1, kBandTop}, {z - 1, kBandBottom}, {a + 1, kBandBottom}};
                dc.setPen(outlinePen);
                // Starting at the last point makes the loop close the outline.
                dc.moveTo(shape.back().x, shape.back().y);
                for (const Point& point : shape)
                    dc.lineTo(point.x, point.y);
            }
            // The names of the region's type and label.
            const CExpressionRegionType* type = model ? model->GetType(region->typeIndex) : nullptr;
            const std::string typeName = type ? type->name : std::string();
            const std::string labelName = type ? type->LabelName(region->labelIndex) : std::string();
            dc.setTextColour(textColour);
            const int middle = (a + z) / 2;
            switch (style.type) {
            case E::kSilence:
                dc.text(middle, 7, typeName, platform::Align::Centre);
                dc.text(middle, 15, labelName, platform::Align::Centre);
                break;
            case E::kAttack:
                dc.text(z - 2, 10, typeName, platform::Align::Right);
                dc.text(z - 2, kBandMiddle, labelName, platform::Align::Right);
                break;
            case E::kTransition:
                dc.text(m, 10, typeName, platform::Align::Centre);
                dc.text(m, kBandMiddle, labelName, platform::Align::Centre);
                break;
            case E::kRelease:
                dc.text(a + 2, 10, typeName, platform::Align::Left);
                dc.text(a + 2, kBandMiddle, labelName, platform::Align::Left);
                break;
            default:
                dc.text(middle, 10, typeName, platform::Align::Centre);
                dc.text(middle, kBandMiddle, labelName, platform::Align::Centre);
                break;
            }
            if (RegionEditMode() && style.type != E::kSilence && style.type != E::kRelease) {
                outlinePen = DrawingColour(6);
                dc.setPen(outlinePen);
                KaraokeCurvePane::DashedColumn(dc, z - 1, f.dashStep);
            }
            if (!m_Buttons[kRuleScores] || style.type == E::kSilence || !(T > 0.0) || !model)
                continue;
            // Inclusive frame range. With T = 0.005, a region from 1.0 s to 1.5 s gives 200 to
            // 299, and one that starts at 1.5 s begins at 300, so neighbours share no frame.
            const int f0 = static_cast<int>(region->begin / T + 0.5);
            const int f1 = static_cast<int>(region->end / T + 0.5) - 1;
            float probability = 0.0f;
            int label = 0;
            switch (style.type) {
            case E::kAttack:
                detector.ScoreAttack(model, track, user, j, f0, f1, &probability, &label);
                break;
            case E::kTransition:
                detector.ScoreTransition(model, track, user, j, f0, f1, &probability, &label);
                break;
            case E::kSustain:
                detector.ScoreSustain(model, track, user, j, f0, f1, &probability, &label);
                break;
            case E::kVibrato:
                detector.ScoreVibrato(model, track, user, j, f0, f1, &probability, &label);
                break;
            // Only release gets here, since silence has already been skipped.
            default:
                detector.ScoreRelease(model, track, user, j, f0, f1, &probability, &label);
                break;
            }
            int top = kBandBottom + 2;
            // The label shown is the one the detector returned, which can differ from the label
            // stored in the region and drawn in the band.
            for (const std::string& text : {Format3(probability), type ? type->LabelName(label) : std::string()}) {
                const Point size = dc.textExtent(text);
                dc.fillRect(Rect{middle - size.x / 2 - 1, top - 1, middle - size.x / 2 + size.x + 1, top + size.y + 1},
                            fill);
                dc.setTextColour(textColour);
                dc.text(middle, top, text, platform::Align::Centre);
                top += size.y + 2;
            }
            if (!m_Held.regionRules)
                continue;
            // The rule texts continue the same stack, since top has already moved below the two
            // score lines.
            for (const std::string& text : region->texts) {
                const Point size = dc.textExtent(text);
                if (m_Held.regionBoxes)
                    dc.fillRect(Rect{middle - size.x / 2, top, middle - size.x / 2 + size.x, top + size.y},
                                DrawingColour(4));
                dc.setTextColour(fill);
                dc.text(middle, top, text, platform::Align::Centre);
                top += size.y + 2;
            }
        }
    }
}

void CKaraokePitchWnd::DrawCurve(platform::Painter& dc, const Frame& f, const CSmsTrack& track, Colour colour,
                                 bool thick, int c0, int c1)
{
    // The selection shading goes down before this curve's line, so it can't cover it.
    if (m_SelectionPresent) {
        const platform::Image gradient = views::SelectionGradient(f.H);
        for (int u = c0; u < c1; u += 2) {
            const double t = f.xs + u / f.c;
            if (m_SelXStart <= t && t <= m_SelXEnd)
                dc.blit(gradient, u, 0);
        }
    }
    // Held until the walk ends, so that no other holder of this lock changes frames in between.
    platform::Lock trackLock(track.GetLock());
    const auto semitonesOf = [](const CSmsFrame& fr) {
        return static_cast<double>(TrackCurve::PitchCents(fr) * 0.01f);
    };
    // Values at or below -10000 semitones count as no pitch and go to row H, just under the last
    // visible row, instead of through the row arithmetic.
    const auto rowOf = [&](double v) { return v <= -10000.0 ? f.H : views::PixelRow(f.Row(v)); };
    int px = c0, py = 0;
    bool pUnpitched = false;
    const auto begin = [&](const CSmsFrame& first) {
        dc.setPen(colour);
        const double v = semitonesOf(first);
        py = rowOf(v);
        pUnpitched = v <= -10000.0;
    };
    KaraokeCurvePane::WalkFrames(track, f, c0, c1, begin, [&](int x, const CSmsFrame& frame) {
        const double v = semitonesOf(frame);
        const bool unpitched = v <= -10000.0;
        const int y = rowOf(v);
        // A change between pitched and unpitched is drawn as a vertical edge, not a slope. Losing
        // pitch drops at the previous column and runs along the bottom to x; regaining it rises at
        // x. Only two pitched neighbours are joined directly.
        if (pUnpitched || unpitched) {
            if (pUnpitched) {
                dc.moveTo(x, py);
            } else {
                dc.moveTo(px, py);
                dc.lineTo(px, y);
            }
            dc.lineTo(x, y);
        } else {
            KaraokeCurvePane::Segment(dc, px, py, x, y, thick);
        }
        px = x;
        py = y;
        pUnpitched = unpitched;
    });
}

void CKaraokePitchWnd::DrawTip()
{
    if (!m_TipRefresh)
        return;
    // Cleared before the checks, so each request gets one attempt even when the mouse has left the
    // pane.
    m_TipRefresh = false;
    double t = 0.0, v = 0.0;
    Point mouse;
    if (!m_pTipFrame || !views::MouseValues(*this, &t, &v, &mouse))
        return;
    std::string text;
    FormatCursorText(t, v, 0, &text);
    const Point screen = views::ScreenOf(*this, mouse);
    m_pTipFrame->ShowTip(screen.x, screen.y, 1, text);
}
