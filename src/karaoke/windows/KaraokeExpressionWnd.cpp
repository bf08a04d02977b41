/*
 * Common base of windows that draw curves over time into a back image and avoid redrawing it when
 * nothing changed. DrawPane maps the pane, digests what the derived class would draw, and compares
 * that and the raw frame curves with the last drawing. Depending on the result it keeps the image,
 * renews a band of columns or draws it all, and then presents it. Derived classes supply the
 * picture through DrawUnderSelection and DrawContent, and may name their inputs through
 * AddContentInputs and FrameCurves to spare the trial drawing. During a partial drawing m_Band
 * tells the walking helpers which columns count.
 */
#include "karaoke/windows/KaraokeExpressionWnd.h"
#include "karaoke/windows/KaraokeWindowData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/Workspace.h"
#include "karaoke/ExpressionRegionTrack.h"
#include "karaoke/ExpressionScore.h"
#include "platform/ImageBook.h"
#include "platform/qt/DigestPainter.h"
#include "platform/qt/ImagePainter.h"
#include "platform/qt/PlotSurface.h"
#include "resources/ResourceIds.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsRegion.h"
#include "views/ViewSupport.h"

using platform::Colour;
using platform::Rect;

// SetTogglePane has to run before m_Panes[0] is touched. From here on m_Specs must be used, since
// buttons has been moved from. m_Buttons holds one state per spec, in the same order.
CKaraokeExpressionWnd::CKaraokeExpressionWnd(CTipMDIFrame* tipFrame, std::vector<ButtonSpec> buttons, double yMin,
                                             double yMax, double yZoom)
    : m_Specs(std::move(buttons)), m_YMin(yMin), m_YMax(yMax)
{
    m_pTipFrame = tipFrame;
    karaoke_windows::SetTogglePane(*this, yMax, yMin, m_Specs);
    PlotPane& p = m_Panes[0];
    p.YAxisType = 8;
    p.YZoom = yZoom;
    for (const ButtonSpec& spec : m_Specs)
        m_Buttons.push_back(spec.on);
}

// The bitmaps are loaded only once the base has created the window; -1 passes its failure on.
int CKaraokeExpressionWnd::OnCreate()
{
    if (CChildWnd::OnCreate() == -1)
        return -1;
    karaoke_windows::LoadToggleBitmaps(*this, m_Specs);
    return 0;
}

// An index outside the buttons counts as not pressed, so callers need no check of their own.
bool CKaraokeExpressionWnd::ButtonDown(int button) const
{
    return button >= 0 && button < ButtonCount() && m_Buttons[static_cast<std::size_t>(button)];
}

CSmsTrack* CKaraokeExpressionWnd::KaraokeTrack(int i) const
{
    return karaoke_windows::TrackOf(*this, i);
}

CExpressionScore* CKaraokeExpressionWnd::KaraokeScore(int i) const
{
    return karaoke_windows::ScoreOf(*this, i);
}

const CExpressionRegionTrack* CKaraokeExpressionWnd::UserRegionTrack() const
{
    return karaoke_windows::RegionTrackOf(*this, 1);
}

// Index 0 is the reference, 1 the user and 3 the model.
bool CKaraokeExpressionWnd::HasData() const
{
    return KaraokeTrack(0) || KaraokeTrack(1) || KaraokeTrack(3);
}

// A missing track counts as 0. The model does not count, so a window with only a model has a time
// range of 0. Both lengths are narrowed to float before they are compared.
double CKaraokeExpressionWnd::Duration() const
{
    const CSmsTrack* reference = KaraokeTrack(0);
    const CSmsTrack* user = KaraokeTrack(1);
    return std::max(static_cast<float>(reference ? reference->GetDuration() : 0.0),
                    static_cast<float>(user ? user->GetDuration() : 0.0));
}

// The state and the picture change before OnButtonChanged, so the hook already sees the new state.
// The layout and the redraw come after it and take in whatever it changed.
int CKaraokeExpressionWnd::OnToolButton(int row, int item)
{
    if (row != 0 || item < 0 || item >= ButtonCount())
        return 0;
    const bool down = !m_Buttons[static_cast<std::size_t>(item)];
    m_Buttons[static_cast<std::size_t>(item)] = down;
    m_ToolRows[0][static_cast<std::size_t>(item)].Alternate = down ? 1 : 0;
    OnButtonChanged(item);
    LayoutPanes(false);
    DrawToolStrip(nullptr, false);
    platform::postRedrawAll(Handle(), kDrawFull);
    return 0;
}

int CKaraokeExpressionWnd::FormatCursorText(double x, double y, int pane, std::string* out)
{
    if (!out || !IsValidPane(pane))
        return 0;
    *out = karaoke_windows::ReadoutNumber(x) + " seconds" + ", " + karaoke_windows::ReadoutNumber(y);
    return 0;
}

// Keeps m_Back in step with the data at the least cost. The digest and the curve comparison decide
// between no drawing, a band and the full width, and m_BackKey then records what the image shows.
// The window lock is held throughout, as the mapping, band, key and curve copies are shared state.
int CKaraokeExpressionWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool)
{
    platform::Lock lock(WindowLock());
    if (!dc || !pane || pane != &m_Panes[0] || !HasData())
        return 0;
    PlotPane& p = *pane;
    const double D = Duration();
    p.XFrom = p.DataXStart = 0.0;
    // A duration that is not finite or not positive becomes 0, which keeps NaN out of the mapping.
    p.XTo = p.DataXEnd = std::isfinite(D) && D > 0.0 ? D : 0.0;
    p.XAxisType = 4;
    // The top of the pane comes first, so the larger value goes into YFrom.
    p.YFrom = p.DataYStart = m_YMax;
    p.YTo = p.DataYEnd = m_YMin;
    p.YAxisType = 8;
    const Rect rect = p.PlotRect;
    if (rect.isEmpty())
        return CChildWnd::DrawPane(dc, pane, true);
    const int W = rect.width(), H = rect.height();
    // The left edge is 0 and the bottom H, so the mapping counts in pixels of the back image and
    // not of the window.
    m_Mapping =
        ExpressionViewCurves::Map(p.XFrom, p.XTo, p.XOffset, p.XZoom, m_YMin, m_YMax, p.YOffset, p.YZoom, 0, H, W, H);
    const ExpressionViewMapping& m = m_Mapping;
    const bool resized = m_Back.width() != W || m_Back.height() != H;
    if (resized)
        m_Back = platform::Image(W, H, p.AxisBandColour);
    int c0 = 0, c1 = W;
    // While the selection is dragged only the columns it gained or lost need renewing. A new image
    // has no old columns to keep, so it is drawn in full.
    if (GetDrawMode() == kDrawSelection && !resized && m.q > 0.0)
        views::SelectionBand(m_PrevSelXStart, m_PrevSelXEnd, m_SelXStart, m_SelXEnd, m.s, m.q, W, &c0, &c1);
    // A view of no time range (only a model track) shows its background only.
    const bool drawn = m.Valid();
    // What the content would draw, as a digest: while it and the background and selection stay the
    // same, the image drawn last is still right and is not drawn again.
    m_Band = {0, W};
    bool readPixels = false, named = false;
    // This needs m_Band at full width, or a trial drawing would digest only a part of the picture.
    const std::uint64_t content = ContentDigest(p, m, drawn, &readPixels, &named);
    // Adds what is painted outside the content: background colour, selection and time mapping.
    const auto keyOf = [&](std::uint64_t digestOfContent) {
        platform::DigestPainter key;
        key.add(digestOfContent);
        key.add(static_cast<std::uint64_t>(p.AxisBandColour.word));
        key.add(static_cast<std::uint64_t>(m_SelectionPresent));
        for (const double v : {m_SelXStart, m_SelXEnd, m.s, m.q})
            key.add(v);
        return key.digest();
    };
    // The frame curves: unchanged, changed in frames j0..j1 only, or not comparable.
    std::vector<const std::vector<float>*> curves;
    // Content that does not name its inputs leaves this list empty; its digest already covers the
    // values drawn. Two empty lists compare as unchanged.
    if (named)
        FrameCurves(&curves);
    int j0 = 0, j1 = -1;
    const bool comparable = ChangedFrames(curves, &j0, &j1);
    const bool curvesSame = comparable && j0 > j1;
    // A picture that read back pixels is never taken as the same, because the digest cannot know
    // what those pixels held.
    const bool sameKey = !resized && !readPixels && m_BackKey && *m_BackKey == keyOf(content);
    const bool fresh = sameKey && curvesSame;
    if (!fresh) {
        // With unchanged curves the selection band from above stands. Otherwise that band is
        // dropped, and only the next step may narrow the drawing again.
        if (!curvesSame) {
            c0 = 0;
            c1 = W;
        }
        const CSmsTrack* user = KaraokeTrack(1);
        const double T = user ? user->GetFramePeriod() : 0.0;
        // The key must match, since then the curves are the only difference. For a change in frame
        // 100 alone, with T = 0.01 s, the view starting at 0 and 0.005 s per column, the band runs
        // from 0.98 s to 1.03 s, columns 196 to 206, plus the margins.
        if (sameKey && comparable && !curvesSame && T > 0.0) {
            // Only the columns the changed frames' steps and their neighbours reach; an even first
            // column keeps the gradient on its columns.
            const double a = m.Column((j0 - 2) * T) - kBandMargin - 1.0;
            const double b = m.Column((j1 + 3) * T) + kBandMargin + 2.0;
            // Clamping comes before the conversion to int, since a far zoomed view can put the
            // columns outside its range.
            c0 = static_cast<int>(std::clamp(a, 0.0, static_cast<double>(W))) & ~1;
            c1 = static_cast<int>(std::clamp(b, 0.0, static_cast<double>(W)));
        }
        // Must be set before DrawContent, whose walks are cut to this band.
        m_Band = {c0, c1};
        platform::ImagePainter bp(m_Back);
        bp.setFont(p.XFont);
        bp.clip(Rect{c0, 0, c1, H});
        bp.fillRect(Rect{c0, 0, c1, H}, p.AxisBandColour);
        if (drawn)
            DrawUnderSelection(bp, m);
        ShadeSelection(bp, c0, c1, m.s, m.q, H);
        // Cleared only now, so that a write made during the trial drawing is not counted.
        m_InputsWritten = false;
        if (drawn)
            DrawContent(bp, m);
        m_Band = {0, W};
        // A drawing may write back what it computed (the phonetic view's vibrato values): named inputs
        // are taken as they are after it.
        const std::uint64_t after =
            named && m_InputsWritten ? ContentDigest(p, m, drawn, &readPixels, &named) : content;
        // A band drawn over changed content leaves the rest of the image behind; a band over changed
        // frame curves covers all that they change.
        const bool whole = c0 <= 0 && c1 >= W;
        // A later paint may trust the image only if all of it shows the present content. Without a
        // key the next paint draws again.
        if (readPixels || (!whole && content != m_BackContent))
            m_BackKey.reset();
        else
            m_BackKey = keyOf(after);
        m_BackContent = after;
        // Full copies are needed, as the curves may be changed in place and pointers would then
        // compare equal to themselves.
        m_DrawnCurves.resize(curves.size());
        for (std::size_t i = 0; i < curves.size(); ++i)
            m_DrawnCurves[i] = *curves[i];
    }
    return views::PresentPane(*this, dc, &p, m_Back, m_RegionsShown != 0);
}

// There are three cases: nothing to draw gives the digest of no input, named inputs are digested
// alone, and otherwise the whole drawing runs into a painter that only digests its calls.
// DrawContent can thus run twice for one paint and must make the same calls both times.
std::uint64_t CKaraokeExpressionWnd::ContentDigest(const PlotPane& p, const ExpressionViewMapping& m, bool drawn,
                                                   bool* readPixels, bool* named)
{
    platform::DigestPainter d;
    *readPixels = false;
    *named = drawn && AddContentInputs(d, m);
    if (!drawn || *named)
        return d.digest();
    d.setFont(p.XFont);
    DrawUnderSelection(d, m);
    DrawContent(d, m);
    *readPixels = d.readPixels();
    return d.digest();
}

// Finds one range that spans the differences of all curves: changes in frames 5 to 7 of one and 12
// of another give 5 to 12. No difference gives 0 and -1. False means that the number of curves or
// a length changed, so that frames cannot be matched.
bool CKaraokeExpressionWnd::ChangedFrames(const std::vector<const std::vector<float>*>& curves, int* j0,
                                          int* j1) const
{
    if (curves.size() != m_DrawnCurves.size())
        return false;
    std::size_t lo = SIZE_MAX, hi = 0;
    for (std::size_t c = 0; c < curves.size(); ++c) {
        const std::vector<float>& now = *curves[c];
        const std::vector<float>& was = m_DrawnCurves[c];
        if (now.size() != was.size())
            return false;
        if (now.empty() || std::memcmp(now.data(), was.data(), now.size() * sizeof(float)) == 0)
            continue;
        // Bitwise, so that a NaN compares equal to itself.
        std::size_t a = 0, b = now.size() - 1;
        // Neither loop needs a bound, because the comparison above has shown that at least one
        // value differs.
        while (std::memcmp(&now[a], &was[a], sizeof(float)) == 0)
            ++a;
        while (std::memcmp(&now[b], &was[b], sizeof(float)) == 0)
            --b;
        lo = std::min(lo, a);
        hi = std::max(hi, b);
    }
    *j0 = lo == SIZE_MAX ? 0 : static_cast<int>(lo);
    *j1 = lo == SIZE_MAX ? -1 : static_cast<int>(hi);
    return true;
}

// The steps are rebuilt only when the view, the track, its first region or that region's frame
// count changes. The returned reference is to the member, so a call with another key replaces its
// contents. The generation number rises with each rebuild, which lets results derived from the
// steps be recognised as outdated.
const std::vector<CKaraokeExpressionWnd::WalkStep>& CKaraokeExpressionWnd::StepsOf(const ExpressionViewMapping& m,
                                                                                  const CSmsTrack& track)
{
    const CSmsRegion* region = track.GetRegionCount() > 0 ? track.GetRegion(0) : nullptr;
    const WalkKey key{m.s, m.e, m.q, track.GetFramePeriod(), &track, region, region ? region->GetFrameCount() : -1};
    if (!(key == m_WalkKey)) {
        m_Walk.clear();
        for (const double t : ExpressionViewCurves::Walk(m.s, m.e, key.T))
            m_Walk.push_back({t, m.Column(t), ExpressionViewCurves::FrameAt(track, t)});
        m_WalkKey = key;
        ++m_WalkGeneration;
    }
    return m_Walk;
}

// Gives the half-open range of steps needed to draw the band, with one whole column of steps
// beyond each side so that lines enter and leave it as in a full drawing. If the left limit is 8
// and the last column before it is 7, the range starts at the first step of column 7.
void CKaraokeExpressionWnd::BandSteps(const std::vector<WalkStep>& walk, const ExpressionViewMapping& m,
                                      std::size_t* i0, std::size_t* i1) const
{
    *i0 = 0;
    *i1 = walk.size();
    if (m_Band.first <= 0 && m_Band.second >= m.W)
        return;
    // Columns rise with the steps' times.
    const auto column = [&](std::size_t i) { return walk[i].column; };
    const int left = m_Band.first - kBandMargin, right = m_Band.second + kBandMargin;
    // A binary search for the first step at column c or later; it gives walk.size() when there is
    // none.
    const auto firstAtOrRight = [&](int c) {
        std::size_t lo = 0, hi = walk.size();
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (column(mid) < c)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    // The start of the last column left of `left`, and the end of the first column from `right` on.
    const std::size_t a = firstAtOrRight(left);
    if (a > 0)
        *i0 = firstAtOrRight(column(a - 1));
    const std::size_t b = firstAtOrRight(right);
    if (b < walk.size())
        *i1 = firstAtOrRight(column(b) + 1);
}

// Tells whether the points made from steps i0 to i1 reach past the band on both sides. A side
// where the range already touches the end of the walk needs no point beyond it. The points include
// m.left, while the band counts from column 0, hence the subtraction.
bool CKaraokeExpressionWnd::BandCovered(const std::vector<platform::Point>& points, const ExpressionViewMapping& m,
                                        std::size_t i0, std::size_t i1, std::size_t n) const
{
    if (i0 == 0 && i1 == n)
        return true;
    if (points.empty())
        return false;
    return (i0 == 0 || points.front().x - m.left < m_Band.first - kBandMargin) &&
           (i1 == n || points.back().x - m.left >= m_Band.second + kBandMargin);
}

void CKaraokeExpressionWnd::AddViewInputs(platform::DigestPainter& d, const ExpressionViewMapping& m,
                                          std::initializer_list<int> colours) const
{
    // Packs two ints into one value. The step through uint32 keeps a negative second number from
    // filling the upper half with ones.
    const auto pair = [](int a, int b) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32 | static_cast<std::uint32_t>(b);
    };
    for (const double v : {m.s, m.e, m.q, m.vt, m.vb, m.k})
        d.add(v);
    d.add(pair(m.left, m.bottom));
    d.add(pair(m.W, m.H));
    for (int i = 0; i < ButtonCount(); ++i)
        d.add(static_cast<std::uint64_t>(ButtonDown(i)));
    for (const int colour : colours)
        d.add(static_cast<std::uint64_t>(DrawingColour(colour).word));
}

// Works in steps of two columns from c0, so a partial drawing has to start on an even column to
// match a full one. A column is shaded when its time s + c * q lies within the selection, both
// ends included: with s = 1 and q = 0.01, column 50 stands for 1.5 s.
void CKaraokeExpressionWnd::ShadeSelection(platform::Painter& dc, int c0, int c1, double s, double q, int H)
{
    if (!m_SelectionPresent || !(q > 0.0))
        return;
    const platform::Image gradient = views::SelectionGradient(H);
    for (int c = c0; c < c1; c += 2) {
        const double t = s + c * q;
        if (m_SelXStart <= t && t <= m_SelXEnd)
            dc.blit(gradient, c, 0);
    }
}

void CKaraokeExpressionWnd::HorizontalLine(platform::Painter& dc, const ExpressionViewMapping& m, double v,
                                           Colour colour)
{
    const int y = m.Row(v);
    dc.setPen(colour);
    dc.moveTo(m.left, y);
    dc.lineTo(m.left + m.W, y);
}

void CKaraokeExpressionWnd::PaneNotice(platform::Painter& dc, const ExpressionViewMapping& m, int line,
                                       const std::string& text)
{
    const int height = dc.textExtent(text).y + 2;
    dc.setTextColour(Colour::rgb(255, 255, 255));
    dc.text(m.left + m.W / 2, m.bottom - m.H + 4 + line * height, text, platform::Align::Centre);
}
