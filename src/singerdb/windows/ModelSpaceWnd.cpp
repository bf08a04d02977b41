/*
 * Shows and edits the model space of a singer template: phoneme units as vertices on a plot of 0
 * to 1 in both axes, triangular cells between them, and a path drawn by hand. Mouse handlers turn
 * pixels into model coordinates, change the workspace data under its ArticulationLock and post a
 * redraw; DrawPane then paints the picture into a back buffer and lays the moving crosses over it.
 * m_MouseMode decides what the next mouse event means. A player started from the keyboard is
 * handed pointers to the same data and is told of edits through its pointMoved flag, so it must be
 * stopped and joined before that data or this window goes.
 */
#include "singerdb/windows/ModelSpaceWnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "core/Envelope.h"
#include "gui/ToolStripBuilder.h"
#include "platform/MenuModel.h"
#include "platform/MessageSink.h"
#include "platform/qt/ImagePainter.h"
#include "platform/qt/PopupMenu.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/ModelSpace.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerTemplate.h"
#include "singerdb/windows/ArticulationViewSupport.h"
#include "singerdb/windows/ArticulationWnd.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/SynthesisParamIds.h"
#include "views/ViewSupport.h"

namespace {

constexpr int kFunctionsView = 34;
constexpr int kArticulationView = 35;
constexpr double kTrajectorySpan = 0.3; // seconds on each side of the time cursor
constexpr double kTrajectoryNear = 0.05;
constexpr int kDragCursor = 321;
constexpr int kNormalCursor = 304;
constexpr int kFirstCellCommands = 41; // cells with the ids 2800 + i and 3000 + i
constexpr int kSelectCellBase = 2800;
constexpr int kDeleteCellBase = 3000;
constexpr int kSelectCellBase2 = 14000;
constexpr int kDeleteCellBase2 = 14300;

// Gives an empty string, not null, for a missing dictionary, an index out of range or a unit
// without a name, so callers can pass the result straight to a %s format or test its first
// character.
const char* UnitName(const CPhoneticDictionary* d, int v)
{
    if (!d || v < 0 || v >= d->GetUnitCount())
        return "";
    const char* name = d->GetUnitName(v);
    return name ? name : "";
}

} // namespace

// The ids come in two blocks because the low one has room for 41 cells. The cell number is added
// whole in both: cell 40 gives 2840 and cell 41 gives 14041, not 14000. CellOf reverses this and
// must change together with it.
int CModelSpaceWnd::SelectCellCommand(int cell)
{
    return cell < kFirstCellCommands ? kSelectCellBase + cell : kSelectCellBase2 + cell;
}

// Same scheme as SelectCellCommand: cell 40 gives 3040 and cell 41 gives 14341. The high select
// ids stay below the high delete ids only while there are at most 341 cells.
int CModelSpaceWnd::DeleteCellCommand(int cell)
{
    return cell < kFirstCellCommands ? kDeleteCellBase + cell : kDeleteCellBase2 + cell;
}

// The Y axis is set up reversed, from 1 down to 0, so that larger model values lie higher in the
// pane; DrawPane sets the same limits again on each draw.
CModelSpaceWnd::CModelSpaceWnd(const platform::Font* fonts, CTipMDIFrame* frame) : m_pFonts(fonts)
{
    m_pTipFrame = frame;
    articulationviews::SetUpWindow(*this, fonts, kItems);
    ToolStripItem& combo = m_ToolRows[0][kComboItem];
    combo.Kind = ToolStripItem::kDropDown;
    combo.FixedWidth = 120;
    ToolStripItem& cell = m_ToolRows[0][kCellItem];
    cell.Kind = ToolStripItem::kButton;
    cell.FixedWidth = 25;
    gui::SetToolBitmaps(cell, 432, 433, 434);
    cell.LabelText = "Create a new cell";
    m_Panes.resize(1);
    PlotPane& p = m_Panes[0];
    p.AxisBandColour = platform::Colour::rgb(200, 200, 200);
    p.XFrom = p.DataXStart = 0.0;
    p.XTo = p.DataXEnd = 1.0;
    p.YFrom = p.DataYEnd = 1.0;
    p.YTo = p.DataYStart = 0.0;
    p.XAxisType = p.YAxisType = 8;
    // No player runs yet, so the event that TogglePlayer later hands to each player starts out
    // signalled.
    m_PlayerDone.signal();
}

// Playback ends first because the player thread holds pointers to members of this window, such as
// m_Link, PlayPitch and PlayGain. The sliders are owned and destroyed here, while m_Combo is a
// plain pointer that is only dropped.
CModelSpaceWnd::~CModelSpaceWnd()
{
    StopPlayback();
    m_PitchSlider.reset();
    m_AmpSlider.reset();
    m_Combo = nullptr;
    DestroyWindow();
}

void CModelSpaceWnd::StopPlayback()
{
    StopPlayer();
    CChildWnd::StopPlayback();
}

// The thread is joined before its object is freed, and the running flag is cleared only after
// that. Calling this without a player is allowed and just clears the flag.
void CModelSpaceWnd::StopPlayer()
{
    if (m_Player) {
        m_Player->StopAndJoin();
        m_Player.reset();
    }
    m_Link.playbackRunning.store(0);
}

// The combo must exist before FillCombo, which returns early without one. A failure of the base
// class is passed on before any control is made.
int CModelSpaceWnd::OnCreate()
{
    if (CChildWnd::OnCreate() == -1)
        return -1;
    m_Combo = articulationviews::MakePhonemeCombo(*this, m_pFonts, kComboId, kComboItem,
                                                  [this](int index) { SelectPhoneme(index); });
    FillCombo();
    // The slider callbacks store into PlayPitch and PlayGain, which a player in an SMS-file
    // workspace reads through pointers, so a slider move reaches a running player without a
    // restart.
    m_PitchSlider = articulationviews::MakeSlider(*this, kPitchSliderId, "Pitch", "Hz", 1, 1500, 1.0f, 1500.0f, 200,
                                                  [this](double v) {
                                                      PlayPitch.store(static_cast<float>(v));
                                                      DrawToolStrip(nullptr, false);
                                                  });
    m_AmpSlider =
        articulationviews::MakeSlider(*this, kAmpSliderId, "Amp", "dB", -100, 0, -100.0f, 0.0f, -30, [this](double v) {
            PlayGain.store(static_cast<float>(v));
            DrawToolStrip(nullptr, false);
        });
    // The link needs a real window handle, which is there only once the base class has created the
    // window.
    m_Link.window = Handle();
    return 0;
}

// The pitch and amplitude items show only in an SMS-file workspace, the one case where
// TogglePlayer connects the player to them. They are hidden or shown before the base class draws
// the row, and the controls are moved to their items after it.
int CModelSpaceWnd::DrawToolStrip(platform::Painter* dc, bool buttonsOnly)
{
    const bool smsFile = WorkspaceType() == kSmsFileWorkspace;
    m_ToolRows[0][kPitchItem].Hidden = smsFile ? 0 : 1;
    m_ToolRows[0][kAmpItem].Hidden = smsFile ? 0 : 1;
    const int result = CChildWnd::DrawToolStrip(dc, buttonsOnly);
    if (!buttonsOnly) {
        articulationviews::PlaceInRow(*this, m_Combo, kComboItem);
        if (m_PitchSlider)
            articulationviews::PlaceInRow(*this, &m_PitchSlider->Slider(), kPitchItem);
        if (m_AmpSlider)
            articulationviews::PlaceInRow(*this, &m_AmpSlider->Slider(), kAmpItem);
    }
    return result;
}

// Null when there is no workspace or it has no singer template. The space belongs to the template,
// so the pointer is fetched anew by each method and not kept.
CModelSpace* CModelSpaceWnd::Space() const
{
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    return ws && ws->SingerTemplate ? &ws->SingerTemplate->GetModelSpace() : nullptr;
}

// An entry's index in the combo is also its unit number and its vertex number, so entries must not
// be sorted or left out; a unit without a name still gets an empty entry. Units beyond the vertex
// count have no vertex to place and are not listed.
void CModelSpaceWnd::FillCombo()
{
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    Dictionary = ws ? ws->Dictionary : nullptr;
    if (!m_Combo)
        return;
    m_Combo->clear();
    if (Dictionary)
        for (int u = 0; u < std::min(Dictionary->GetUnitCount(), CModelSpace::kVertexCount); ++u)
            m_Combo->addString(UnitName(Dictionary, u));
    m_Combo->setCurrent(Dictionary && Dictionary->GetUnitCount() > 0 ? 0 : -1);
}

// The chosen phoneme is the vertex that a Shift click in OnLButtonDown places.
void CModelSpaceWnd::SelectPhoneme(int index)
{
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    if (!ws || !ws->Dictionary)
        return;
    SelectedPhoneme = index < 0 || index > ws->Dictionary->GetUnitCount() ? 0 : index;
    if (ws->SingerTemplate && ws->SingerTemplate->GetPhonemeModel() && Surface()) {
        DrawToolStrip(nullptr, false);
        platform::postRedrawAll(Handle(), kDrawFull);
    }
}

void CModelSpaceWnd::RedrawFull()
{
    if (Surface())
        platform::postRedraw(Handle(), kDrawFull, 0);
}

// The flags are cleared before the base class handles the message. Cleared afterwards, they would
// also wipe out a request raised while this one was being drawn. The articulation view's link is
// cleared too because DrawOverlays shows that player's point in this window.
void CModelSpaceWnd::onMessage(const platform::PostedMessage& message)
{
    if (message.message == platform::kRedrawPaneMessage && message.wParam == kDrawPlayPosition) {
        m_Link.redrawPending.store(0);
        if (ModelSpacePlaybackLink* other = ArticulationLink())
            other->redrawPending.store(0);
    }
    CChildWnd::onMessage(message);
}

// Looked up on each call, so no pointer to the articulation view outlives it here. The result is
// null when that view is not open, and callers must test for it.
ModelSpacePlaybackLink* CModelSpaceWnd::ArticulationLink() const
{
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    auto* articulation = ws ? dynamic_cast<CArticulationWnd*>(ws->GetView(kArticulationView)) : nullptr;
    return articulation ? articulation->ModelSpaceLink() : nullptr;
}

// Inverse of ModelToPixel, using the zoomed window of the pane. The size is raised to at least 1
// so that an empty plot rectangle cannot cause a division by zero. Results are not clamped: a
// pixel outside the plot gives values outside the visible range.
void CModelSpaceWnd::PixelToModel(int px, int py, double* x, double* y) const
{
    const PlotPane& p = m_Panes[0];
    const platform::Rect& r = p.PlotRect;
    *x = XWindowStart(p) + (px - r.left) * XWindowWidth(p) / std::max(1, r.width());
    *y = YWindowStart(p) + (py - r.top) * YWindowWidth(p) / std::max(1, r.height());
}

platform::Point CModelSpaceWnd::ModelToPixel(double x, double y) const
{
    const PlotPane& p = m_Panes[0];
    const platform::Rect& r = p.PlotRect;
    // Model value at the bottom edge of the visible window. With YOffset 0 and YZoom 2 it is 0.5,
    // so y = 0.5 lands on the bottom pixel row and y = 1 on the top one. Pixels grow downwards,
    // hence the subtraction from r.bottom.
    const double yb = (1.0 - p.YOffset) - 1.0 / p.YZoom;
    return platform::Point{static_cast<int>(std::lround(r.left + (x - p.XOffset) * r.width() * p.XZoom)),
                           static_cast<int>(std::lround(r.bottom - (y - yb) * r.height() * p.YZoom))};
}

// Returns the placed vertex closest to a model point, or -1. The limit is in pixels, so the reach
// of the mouse stays the same at any zoom. The comparison is strict: a vertex exactly at the limit
// is missed, and of two equally near ones the lower index wins.
int CModelSpaceWnd::FindNearestVertex(double x, double y, int limit) const
{
    CModelSpace* space = Space();
    if (!space)
        return -1;
    const PlotPane& p = m_Panes[0];
    // Pixels per model unit on each axis. They differ when the pane is not square, so the two
    // differences must be scaled before the distance is taken.
    const double sx = p.PlotRect.width() * p.XZoom, sy = p.PlotRect.height() * p.YZoom;
    int best = -1;
    double bestDistance = limit;
    for (int v = 0; v < CModelSpace::kVertexCount; ++v) {
        if (!*space->GetVertexPlaced(v))
            continue;
        const ModelSpacePoint& q = *space->GetVertexPosition(v);
        const double d = std::hypot((q.x - x) * sx, (q.y - y) * sy);
        if (d < bestDistance) {
            bestDistance = d;
            best = v;
        }
    }
    return best;
}

// Draws four arms from 8 to 3 pixels away from the centre, leaving the middle open so that what
// lies at the point stays visible.
void CModelSpaceWnd::DrawCross(platform::Painter& dc, platform::Point c, platform::Colour colour)
{
    dc.setPen(colour);
    dc.moveTo(c.x - 8, c.y);
    dc.lineTo(c.x - 3, c.y);
    dc.moveTo(c.x + 8, c.y);
    dc.lineTo(c.x + 3, c.y);
    dc.moveTo(c.x, c.y - 8);
    dc.lineTo(c.x, c.y - 3);
    dc.moveTo(c.x, c.y + 8);
    dc.lineTo(c.x, c.y + 3);
}

// Paints everything that changes only with the data: cells, path or trajectory, and vertices. It
// goes into the back buffer, so playback and linked-cursor redraws can reuse it.
void CModelSpaceWnd::DrawPicture(platform::Painter& dc, const PlotPane& pane)
{
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    CModelSpace* space = Space();
    if (!ws || !ws->Dictionary || !space)
        return;
    ++m_FullPictures;
    // Held for the whole picture, because the cells, vertices and path are changed under the same
    // lock. DrawTrajectory runs inside it and must not take it again.
    std::lock_guard<platform::Mutex> inputs(ws->ArticulationLock);
    // Cells.
    dc.setPen(DrawingColour(14));
    for (int c = 0; c < space->GetTriangleCount(); ++c) {
        const ModelSpaceTriangle& t = *space->GetTriangle(c);
        // The selected cell is drawn three times, in place, one pixel up and one pixel left, which
        // makes its outline thicker.
        const int repeats = c == SelectedCell ? 3 : 1;
        for (int k = 0; k < repeats; ++k) {
            const int dx = k == 2 ? -1 : 0, dy = k == 1 ? -1 : 0;
            // The outline starts at the third corner, so the three lines to corners 0, 1 and 2
            // close the triangle.
            const ModelSpacePoint* v2 = space->GetVertexPosition(t.vertex[2]);
            if (!v2)
                continue;
            platform::Point a = ModelToPixel(v2->x, v2->y);
            dc.moveTo(a.x + dx, a.y + dy);
            for (int i = 0; i < 3; ++i) {
                const ModelSpacePoint* v = space->GetVertexPosition(t.vertex[i]);
                if (!v)
                    continue;
                a = ModelToPixel(v->x, v->y);
                dc.lineTo(a.x + dx, a.y + dy);
            }
        }
    }
    // The path when it has two points or more; without one, an SMS-file workspace's track trajectory.
    const std::vector<ModelSpacePoint>& path = ws->ModelSpacePoints;
    // A path of a single point, as it is just after a Ctrl click, draws nothing here, but it
    // already keeps the trajectory from showing.
    if (path.size() >= 2) {
        std::vector<platform::Point> points;
        points.reserve(path.size());
        for (const ModelSpacePoint& q : path)
            points.push_back(ModelToPixel(q.x, q.y));
        dc.setPen(DrawingColour(7));
        dc.polyline(points);
    } else if (path.empty() && ws->WorkspaceType == kSmsFileWorkspace && m_pDataObject) {
        DrawTrajectory(dc, *m_pDataObject, ws->LinkedCursorValue[0]);
    }
    // Vertices.
    dc.setTextColour(DrawingColour(16));
    for (int v = 0; v < CModelSpace::kVertexCount; ++v) {
        if (!*space->GetVertexPlaced(v))
            continue;
        const ModelSpacePoint& q = *space->GetVertexPosition(v);
        const platform::Point c = ModelToPixel(q.x, q.y);
        const char* name = UnitName(Dictionary, v);
        if (*name)
            dc.text(c.x - 2, c.y - 13, name);
        if (v == HoverVertex)
            dc.fillRect(platform::Rect{c.x - 2, c.y - 2, c.x + 3, c.y + 3}, platform::Colour::rgb(255, 0, 0));
        if (m_MouseMode == kMouseCreateCell && PendingVertexCount > 0) {
            // The cell being built sits in the slot just past the counted cells. It takes part in
            // nothing else until its third corner raises the count, and only its first
            // PendingVertexCount corners are valid.
            const ModelSpaceTriangle* pending = space->GetTriangle(space->GetTriangleCount());
            for (int i = 0; pending && i < PendingVertexCount && i < 3; ++i)
                if (pending->vertex[i] == v)
                    dc.fillRect(platform::Rect{c.x - 2, c.y - 2, c.x + 3, c.y + 3}, DrawingColour(16));
        }
        dc.fillRect(platform::Rect{c.x - 1, c.y - 1, c.x + 2, c.y + 2}, platform::Colour::rgb(255, 130, 130));
    }
    (void)pane;
}

// Collects the path points of the track within 0.3 seconds of the cursor. The result is empty when
// either end of that span falls in a gap or outside the track, so nothing is drawn close to the
// track's ends.
std::vector<CModelSpaceWnd::TrajectoryPoint> CModelSpaceWnd::Trajectory(const CSmsTrack& track, double cursor)
{
    std::vector<TrajectoryPoint> points;
    const double from = cursor - kTrajectorySpan, to = cursor + kTrajectorySpan;
    // Both ends must lie inside regions of the track.
    auto inside = [&track](double t, int* index) {
        if (track.GetRegionIndexAtTime(t, index) != 0)
            return false;
        const CSmsRegion* region = track.GetRegion(*index);
        const double start = track.GetRegionStart(*index);
        // The end of a region is exclusive, so a time exactly on it does not count as inside that
        // region.
        return region && t >= start && t < start + region->GetDuration();
    };
    int first = 0, last = 0;
    if (!inside(from, &first) || !inside(to, &last))
        return points;
    for (int r = first; r <= last; ++r) {
        // Regions without a path are skipped, and DrawTrajectory then joins the points on both
        // sides with a straight line.
        const CSmsRegion* region = track.GetRegion(r);
        if (!region || !(region->GetRegionFlags() & CSmsRegion::kHasPath))
            continue;
        const std::vector<CSmsRegion::PathPoint>& path = region->GetModelSpacePath();
        const double start = track.GetRegionStart(r);
        const double step = path.empty() ? 0.0 : region->GetDuration() / static_cast<double>(path.size());
        // The points spread evenly over the region: point i spans [start + i step, start + (i + 1) step).
        // From the one at `from` to the one before the one at `to`.
        for (std::size_t i = 0; i < path.size(); ++i) {
            const double t = start + static_cast<double>(i) * step;
            // Tests the end of each point's span. For a region from 0 to 1 with 10 points and the
            // cursor at 0.53, the window is 0.23 to 0.83: point 1 ends at 0.2 and is dropped,
            // points 2 to 7 are kept, and point 8 ends at 0.9 and is dropped. Point 5, at 0.5, is
            // flagged as near.
            if (t + step <= from || t + step > to)
                continue;
            points.push_back({path[i].x, path[i].y, t > cursor - kTrajectoryNear && t < cursor + kTrajectoryNear});
        }
    }
    return points;
}

void CModelSpaceWnd::DrawTrajectory(platform::Painter& dc, const CSmsTrack& track, double cursor)
{
    const std::vector<TrajectoryPoint> points = Trajectory(track, cursor);
    if (points.empty())
        return;
    platform::Point p = ModelToPixel(points[0].x, points[0].y);
    dc.moveTo(p.x, p.y);
    for (std::size_t i = 1; i < points.size(); ++i) {
        // Each segment takes its colour from the point where it ends, so the pen is set anew for
        // each one.
        dc.setPen(DrawingColour(points[i].nearCursor ? 15 : 6));
        p = ModelToPixel(points[i].x, points[i].y);
        dc.lineTo(p.x, p.y);
    }
}

// Draws what moves without a change to the picture: the playback point and the point at the linked
// articulation position. It goes straight to the window, never into the back buffer, so the next
// blit wipes out the old crosses.
void CModelSpaceWnd::DrawOverlays(platform::Painter& dc, const PlotPane& pane)
{
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    if (!ws || !ws->Dictionary)
        return;
    dc.clip(pane.PlotRect);
    // The point of this view's player, else that of the articulation view's model-space player.
    const ModelSpacePlaybackLink* shown = Playing() ? &m_Link : ArticulationLink();
    if (shown)
        DrawCross(dc, ModelToPixel(shown->pointX.load(), shown->pointY.load()), DrawingColour(15));
    if (ws->GetView(kFunctionsView) && ArticulationPosition >= 0.0 && ArticulationPosition <= 1.0) {
        std::lock_guard<platform::Mutex> inputs(ws->ArticulationLock);
        const std::vector<ModelSpacePoint>& path = ws->ModelSpacePoints;
        const int count = static_cast<int>(path.size());
        const CEnvelope* articulation = ws->ArticulationEnvelopes[0].get();
        if (count >= 2 && articulation) {
            // The envelope gives the place along the path as a fraction, scaled to a fractional
            // index. With 5 points and a value of 0.6 this is 2.4, so the cross lies 0.4 of the
            // way from point 2 to point 3.
            double l = articulation->GetValue(ArticulationPosition) * (count - 1);
            int m = static_cast<int>(l);
            if (m < 0) {
                ++m;
                l += 1.0;
            }
            if (m >= count - 1) {
                --m;
                l -= 1.0;
            }
            m = std::clamp(m, 0, count - 2);
            const ModelSpacePoint& a = path[static_cast<std::size_t>(m)];
            const ModelSpacePoint& b = path[static_cast<std::size_t>(m + 1)];
            const double f = l - m;
            DrawCross(dc, ModelToPixel(a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)), DrawingColour(14));
        }
    }
    dc.clearClip();
}

// Brings the back buffer up to date if needed, copies it to the window and adds the overlays. The
// window lock is taken first and ArticulationLock inside it; code that needs both must keep this
// order.
int CModelSpaceWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool)
{
    platform::Lock lock(WindowLock());
    if (!dc || !pane || pane->PlotRect.isEmpty() || !Surface())
        return 0;
    pane->XFrom = pane->DataXStart = 0.0;
    pane->XTo = pane->DataXEnd = 1.0;
    pane->YFrom = pane->DataYEnd = 1.0;
    pane->YTo = pane->DataYStart = 0.0;
    const platform::Rect client = Surface()->clientRect();
    const unsigned char mode = GetDrawMode();
    // Only the crosses moved in these two modes, so the stored picture can be reused, but only if
    // it exists and was made for the current client rectangle. After a resize even such a redraw
    // paints the full picture.
    const bool overlayOnly =
        (mode == kDrawPlayPosition || mode == kDrawLinkedPoint) && m_BackBufferRect == client && !m_BackBuffer.isNull();
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    // Done before the picture is drawn, because the vertex names come from the cached Dictionary
    // pointer, which FillCombo renews along with the combo entries.
    if (ws && ws->Dictionary != Dictionary)
        FillCombo();
    if (!overlayOnly) {
        // The image is at least 1 by 1 pixel even for an empty client area. While the size stays
        // the same it is reused and only the plot area is cleared.
        if (m_BackBufferRect != client || m_BackBuffer.isNull()) {
            m_BackBuffer = platform::Image(std::max(1, client.width()), std::max(1, client.height()));
            m_BackBufferRect = client;
        }
        platform::ImagePainter buffer(m_BackBuffer);
        buffer.fillRect(pane->PlotRect, platform::Colour::fromWord(0));
        if (m_pFonts)
            buffer.setFont(m_pFonts[1]);
        buffer.clip(pane->PlotRect);
        DrawPicture(buffer, *pane);
        buffer.clearClip();
    }
    dc->clip(pane->PlotRect);
    // Copying the whole plot area also erases the crosses of the previous draw.
    dc->blit(m_BackBuffer.copy(pane->PlotRect), pane->PlotRect.left, pane->PlotRect.top);
    dc->clearClip();
    DrawOverlays(*dc, *pane);
    // An overlay redraw leaves out the base class's part of the pane, which changes only with a
    // full draw.
    if (overlayOnly)
        return 0;
    return CChildWnd::DrawPane(dc, pane, true);
}

// Group 0 is the time cursor around which the trajectory is drawn, so it needs a new picture. The
// articulation position moves only a cross and gets the cheaper overlay redraw; its range is
// checked in DrawOverlays.
int CModelSpaceWnd::OnLinkedValueChanged(double value, int group)
{
    if (group == 0) {
        RedrawFull();
        return 0;
    }
    if (group == kArticulationGroup) {
        ArticulationPosition = value;
        if (Surface())
            platform::postRedraw(Handle(), kDrawLinkedPoint, 0);
        return 0;
    }
    return CChildWnd::OnLinkedValueChanged(value, group);
}

// Switches cell creation on or off. It starts only when a slot past the counted cells is free,
// since the corners are collected there; otherwise the button goes back up. Leaving halfway needs
// no undo, because the unfinished cell was never counted, and the next start resets the corner
// count.
int CModelSpaceWnd::OnToolButton(int row, int item)
{
    if (row != 0 || item != kCellItem)
        return 0;
    ToolStripItem& it = m_ToolRows[0][kCellItem];
    it.Alternate = it.Alternate ? 0 : 1;
    CModelSpace* space = Space();
    if (it.Alternate && space && space->GetTriangleCount() < CModelSpace::kMaxTriangles) {
        m_MouseMode = kMouseCreateCell;
        PendingVertexCount = 0;
    } else {
        if (m_MouseMode == kMouseCreateCell)
            m_MouseMode = kMouseNone;
        it.Alternate = 0;
    }
    if (Surface()) {
        DrawToolStrip(nullptr, false);
        RedrawFull();
    }
    return 0;
}

void CModelSpaceWnd::ShowTipAt(int x, int y, const std::string& text, platform::Colour colour, int fill)
{
    if (!m_pTipFrame || !Surface())
        return;
    const platform::Point screen = views::ScreenOf(*this, platform::Point{x, y});
    m_pTipFrame->DrawTip(screen.x, screen.y, 1, text, colour, fill);
}

// Tells a running player to evaluate its point again after the space around it has changed.
// Without a player it does nothing.
void CModelSpaceWnd::PointMoved()
{
    if (Playing())
        m_Player->pointMoved.store(1);
}

// Handles, in this order, a corner for a new cell, Shift to place the chosen phoneme, Ctrl to
// start a path, a grab of a vertex and a click in a cell. With Shift and Ctrl both held, Shift
// wins. Clicks outside the plot, or in a mouse mode it does not know, go to the base class.
int CModelSpaceWnd::OnLButtonDown(int keys, int x, int y)
{
    if (m_MouseMode != kMouseNone && m_MouseMode != kMouseCreateCell)
        return CChildWnd::OnLButtonDown(keys, x, y);
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    CModelSpace* space = Space();
    if (!ws || !space || !m_Panes[0].PlotRect.contains(platform::Point{x, y}))
        return CChildWnd::OnLButtonDown(keys, x, y);
    PixelToModel(x, y, &LocationX, &LocationY);
    const bool ctrl = (keys & platform::kModControl) != 0;
    const bool shift = (keys & platform::kModShift) != 0;
    if (m_MouseMode == kMouseCreateCell) {
        const int v = FindNearestVertex(LocationX, LocationY, kReach);
        if (v >= 0) {
            std::lock_guard<platform::Mutex> inputs(ws->ArticulationLock);
            const int cell = space->GetTriangleCount();
            if (ModelSpaceTriangle* t = space->GetTriangle(cell)) {
                t->vertex[PendingVertexCount] = v;
                ++PendingVertexCount;
                // The third corner makes the cell real. With 5 cells, the corners were written to
                // slot 5; now the count becomes 6, the normals of cell 5 are computed, and the
                // mode and its button are reset together.
                if (PendingVertexCount >= 3) {
                    space->SetTriangleCount(cell + 1);
                    space->ComputeTriangleNormals(cell);
                    PendingVertexCount = 0;
                    m_MouseMode = kMouseNone;
                    m_ToolRows[0][kCellItem].Alternate = 0;
                }
            }
        }
        if (m_MouseMode == kMouseCreateCell) {
            char text[64];
            std::snprintf(text, sizeof text, "Select Model %d", PendingVertexCount + 1);
            ShowTipAt(x, y, text, platform::Colour::rgb(255, 0, 0), 0);
        } else if (Surface()) {
            DrawToolStrip(nullptr, false);
        }
        RedrawFull();
        return CChildWnd::OnLButtonDown(keys, x, y);
    }
    if (shift) {
        {
            std::lock_guard<platform::Mutex> inputs(ws->ArticulationLock);
            if (int* placed = space->GetVertexPlaced(SelectedPhoneme)) {
                *placed = 1;
                *space->GetVertexPosition(SelectedPhoneme) = ModelSpacePoint{LocationX, LocationY};
            }
            // The moved vertex may be a corner of several cells, so the normals of all of them are
            // computed again, still under the lock.
            for (int c = 0; c < space->GetTriangleCount(); ++c)
                space->ComputeTriangleNormals(c);
        }
        PointMoved();
        if (m_pTipFrame)
            m_pTipFrame->HideTip();
        RedrawFull();
        return 0;
    }
    if (ctrl) {
        {
            std::lock_guard<platform::Mutex> inputs(ws->ArticulationLock);
            // A new path replaces the old one and starts at the click. Mouse moves add the rest.
            ws->ModelSpacePoints.clear();
            ws->ModelSpacePoints.push_back(ModelSpacePoint{LocationX, LocationY});
        }
        m_MouseMode = kMouseDrawPath;
        if (m_pTipFrame)
            m_pTipFrame->HideTip();
        RedrawFull();
        // With the mouse captured, the drag keeps getting moves and the button release outside the
        // window. OnLButtonUp gives the capture back.
        Surface()->capture();
        return 0;
    }
    // Vertices are tried before cells; otherwise a vertex on the corner of a cell could not be
    // grabbed from inside that cell.
    const int v = FindNearestVertex(LocationX, LocationY, kReach);
    if (v >= 0) {
        m_MouseMode = kMouseDragVertex;
        DraggedVertex = v;
        Surface()->setCursorShape(kDragCursor);
        Surface()->capture();
        return 0;
    }
    const int cell = space->FindTriangle(LocationX, LocationY);
    if (cell >= 0) {
        // A second click on the selected cell clears the selection.
        SelectedCell = SelectedCell == cell ? -1 : cell;
        RedrawFull();
    }
    return CChildWnd::OnLButtonDown(keys, x, y);
}

int CModelSpaceWnd::OnMouseMove(int keys, int x, int y)
{
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    CModelSpace* space = Space();
    if (!ws || !space)
        return CChildWnd::OnMouseMove(keys, x, y);
    // The location is kept on every move, whatever the mode, because TogglePlayer uses the last
    // one as the starting point of the player.
    PixelToModel(x, y, &LocationX, &LocationY);
    HoverVertex = -1;
    if ((keys & platform::kModControl) && Playing()) {
        // Both coordinates are stored before the flag, so a player that sees the flag finds the
        // new point already there.
        m_Player->pointX.store(LocationX);
        m_Player->pointY.store(LocationY);
        m_Player->pointMoved.store(1);
        if (m_pTipFrame)
            m_pTipFrame->HideTip();
        return 0;
    }
    switch (m_MouseMode) {
    case kMouseDragVertex: {
        // A dragged vertex is held within 0 to 1 on both axes, even when the captured mouse leaves
        // the plot.
        LocationX = std::clamp(LocationX, 0.0, 1.0);
        LocationY = std::clamp(LocationY, 0.0, 1.0);
        {
            std::lock_guard<platform::Mutex> inputs(ws->ArticulationLock);
            if (ModelSpacePoint* q = space->GetVertexPosition(DraggedVertex))
                *q = ModelSpacePoint{LocationX, LocationY};
            for (int c = 0; c < space->GetTriangleCount(); ++c)
                space->ComputeTriangleNormals(c);
        }
        Surface()->setCursorShape(kDragCursor);
        PointMoved();
        std::string text;
        FormatCursorText(LocationX, LocationY, 0, &text);
        ShowTipAt(x, y, text, platform::Colour::fromWord(0), 1);
        RedrawFull();
        return 0;
    }
    case kMouseCreateCell: {
        const int v = FindNearestVertex(LocationX, LocationY, kReach);
        if (v >= 0) {
            Surface()->setCursorShape(kDragCursor);
            HoverVertex = v;
        }
        RedrawFull();
        char text[64];
        std::snprintf(text, sizeof text, "Select Model %d", PendingVertexCount + 1);
        ShowTipAt(x, y, text, platform::Colour::rgb(255, 0, 0), 0);
        return 0;
    }
    case kMouseDrawPath: {
        bool added = false;
        {
            std::lock_guard<platform::Mutex> inputs(ws->ArticulationLock);
            // Once the path has kMaxPathPoints points, further moves are ignored until the button
            // is released; the points already taken stay.
            if (ws->ModelSpacePoints.size() < static_cast<std::size_t>(kMaxPathPoints)) {
                ws->ModelSpacePoints.push_back(ModelSpacePoint{LocationX, LocationY});
                added = true;
            }
        }
        if (added)
            RedrawFull();
        return 0;
    }
    case kMouseNone:
        break;
    default:
        return CChildWnd::OnMouseMove(keys, x, y);
    }
    const int v = FindNearestVertex(LocationX, LocationY, kReach);
    if (v >= 0) {
        Surface()->setCursorShape(kDragCursor);
        HoverVertex = v;
    }
    const int cell = space->FindTriangle(LocationX, LocationY);
    if (cell < 0)
        return CChildWnd::OnMouseMove(keys, x, y);
    const ModelSpaceTriangle& t = *space->GetTriangle(cell);
    char text[250];
    // The text is cut off at the buffer size if unit names are long, and a corner without a unit
    // shows as an empty name.
    std::snprintf(text, sizeof text, "Location %.2f X, %.2f Y, Cell number %d with units (%s,%s,%s)", LocationX,
                  LocationY, cell, UnitName(Dictionary, t.vertex[0]), UnitName(Dictionary, t.vertex[1]),
                  UnitName(Dictionary, t.vertex[2]));
    ShowTipAt(x, y, text, platform::Colour::fromWord(0), 1);
    // Cursor tips are switched off while the base class handles the move, so that its own tip does
    // not replace the cell tip just shown, and are then put back as they were.
    const int tips = m_CursorTipsShown;
    m_CursorTipsShown = 0;
    const int result = CChildWnd::OnMouseMove(keys, x, y);
    m_CursorTipsShown = tips;
    return result;
}

// Ends a vertex drag or a path and gives back the mouse capture. Cell creation goes on after the
// release, since it takes three separate clicks, so the prompt for the next corner is shown again.
int CModelSpaceWnd::OnLButtonUp(int keys, int x, int y)
{
    if (m_MouseMode == kMouseDragVertex || m_MouseMode == kMouseDrawPath) {
        m_MouseMode = kMouseNone;
        if (Surface())
            Surface()->release();
        RedrawFull();
        return 0;
    }
    if (m_MouseMode == kMouseCreateCell) {
        char text[64];
        std::snprintf(text, sizeof text, "Select Model %d", PendingVertexCount + 1);
        ShowTipAt(x, y, text, platform::Colour::rgb(255, 0, 0), 0);
        return 0;
    }
    return CChildWnd::OnLButtonUp(keys, x, y);
}

int CModelSpaceWnd::UpdateCursor()
{
    if (!Surface())
        return 0;
    if (m_MouseMode == kMouseDragVertex) {
        Surface()->setCursorShape(kDragCursor);
        return 1;
    }
    Surface()->setCursorShape(kNormalCursor);
    return CChildWnd::UpdateCursor();
}

// Stops the player if there is one, whichever mode is asked for; changing between point and path
// playback therefore takes two key presses. Otherwise it sets up a new player and starts it.
void CModelSpaceWnd::TogglePlayer(bool pathMode)
{
    if (m_Player) {
        StopPlayer();
        RedrawFull();
        return;
    }
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    if (!ws || !ws->SingerTemplate)
        return;
    using namespace SynthesisParam;
    auto manager = dynamic_cast<CWorkspaceManager*>(m_pWorkspaceManager);
    auto player = std::make_unique<CPlaySmsModelSpaceThread>();
    player->link =
        PlaybackLink{&m_PlayerDone, &m_PlayerPlaying, manager ? &manager->OutputSoundMethod : &m_OutputMode, nullptr};
    player->windowSizeFactor = 2.0f;
    player->tableSelector = 0;
    player->variationExponent = 1.0;
    player->params.TimeMode = 1;
    player->params.SetParameter(Type, 1.0f, CEnvelope::kWholeEnvelope);
    player->pointX.store(LocationX);
    player->pointY.store(LocationY);
    // Set from the start, so the first point counts as new to the player.
    player->pointMoved.store(1);
    // The player gets bare pointers into the workspace, its template and its envelopes, and owns
    // none of them. They must stay alive until StopPlayer has joined the thread, and shared inputs
    // must be changed under the lock passed here.
    player->descriptor = &ws->ArticulationSelection;
    player->singerTemplate = ws->SingerTemplate.get();
    player->modelSpaceWindow = &m_Link;
    player->inputsLock = &ws->ArticulationLock;
    player->slopeChange = ws->ArticulationEnvelopes[4].get();
    const bool smsFile = WorkspaceType() == kSmsFileWorkspace;
    CPhonemeModel* model = ws->SingerTemplate->GetPhonemeModel();
    float modelNyquist = 0.0f;
    double modelPeriod = 0.0;
    // With a usable phoneme model in an SMS-file workspace, timing comes from the model, and pitch
    // and gain from the sliders. In the other branch the pitch is copied from the articulation
    // selection at the start, and envelopes give gain and pitch scale.
    if (smsFile && model && model->GetTemplateTiming(&modelNyquist, &modelPeriod) == 0) {
        player->framePeriod = modelPeriod;
        player->nyquist = model->GetRate();
        player->pitchValue = &PlayPitch;
        player->gainValue = &PlayGain;
    } else {
        // Without a track the frame period falls back to 256 samples at 44100 Hz, about 5.8 ms,
        // matching the Nyquist frequency of 22050 Hz used below.
        player->framePeriod = m_pDataObject ? m_pDataObject->GetFramePeriod() : 256.0 / 44100.0;
        player->nyquist = m_pDataObject ? m_pDataObject->GetNyquistFrequency() : 22050.0f;
        m_PitchSource.store(ws->ArticulationSelection.pitch1);
        player->pitchValue = &m_PitchSource;
        player->gain = ws->ArticulationEnvelopes[1].get();
        player->pitchScale = ws->ArticulationEnvelopes[2].get();
    }
    player->pathMode = pathMode ? 1 : 0;
    if (pathMode) {
        player->path = &ws->ModelSpacePoints;
        player->pathPosition = ws->ArticulationEnvelopes[0].get();
    }
    m_Link.window = Handle();
    // The link is reset and the running flag raised before the thread starts, so nothing the
    // thread writes to the link can be overwritten here.
    m_Link.redrawPending.store(0);
    m_Player = std::move(player);
    m_Link.playbackRunning.store(1);
    m_Player->Start();
    if (m_pTipFrame)
        m_pTipFrame->HideTip();
    RedrawFull();
}

// Space plays along the path, in a singer-template workspace only. S plays the point under the
// mouse and needs a phoneme model, plus an open track in a template workspace; in other kinds of
// workspace it only shows the message. A full stop deletes the selected cell.
int CModelSpaceWnd::OnChar(int character)
{
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    const int type = WorkspaceType();
    if (character == ' ') {
        if (type == kSingerTemplateWorkspace)
            TogglePlayer(/*pathMode=*/true);
        return CChildWnd::OnChar(character);
    }
    if (character == 'S' || character == 's') {
        const bool noModel = !ws || !ws->SingerTemplate || !ws->SingerTemplate->GetPhonemeModel();
        if ((type == kSingerTemplateWorkspace && (!m_pDataObject || noModel)) ||
            (type == kSmsFileWorkspace && noModel) || (type != kSingerTemplateWorkspace && type != kSmsFileWorkspace)) {
            platform::messages().show("Singer template needed to play! Load it first");
            return 0;
        }
        TogglePlayer(/*pathMode=*/false);
        return CChildWnd::OnChar(character);
    }
    if (character == '.') {
        if (Space() && SelectedCell >= 0) {
            RemoveCell(SelectedCell);
            SelectedCell = -1;
        }
        return 0;
    }
    return CChildWnd::OnChar(character);
}

// Ignores a cell number out of range. It does not touch SelectedCell, so each caller must correct
// the selection itself. The lock covers only the removal and is released before the player is told
// and the redraw is posted.
void CModelSpaceWnd::RemoveCell(int cell)
{
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    CModelSpace* space = Space();
    if (!ws || !space || cell < 0 || cell >= space->GetTriangleCount())
        return;
    {
        std::lock_guard<platform::Mutex> inputs(ws->ArticulationLock);
        space->RemoveTriangle(cell);
    }
    PointMoved();
    RedrawFull();
}

// Builds the menu from the current number of cells, each labelled with its number. The command ids
// carry the cell numbers back to onCommand.
platform::MenuModel CModelSpaceWnd::ContextMenu() const
{
    using platform::MenuItem;
    CModelSpace* space = Space();
    const int n = space ? space->GetTriangleCount() : 0;
    std::vector<MenuItem> remove, select;
    for (int i = 0; i < n; ++i) {
        const std::string label = std::to_string(i);
        remove.push_back(MenuItem::command(DeleteCellCommand(i), label));
        select.push_back(MenuItem::command(SelectCellCommand(i), label));
    }
    return platform::MenuModel(
        0, {MenuItem::submenu("&Context",
                              {MenuItem::submenu("Path", {MenuItem::command(kDeletePathCommand, "Delete path")}),
                               MenuItem::submenu("Cells", {MenuItem::submenu("Delete Cell", std::move(remove)),
                                                           MenuItem::submenu("Select Cell", std::move(select))})})});
}

// Without cells the base class's menu is shown, so this one, with its path command, appears only
// when there is at least one cell.
int CModelSpaceWnd::ShowContextMenu(platform::Point client)
{
    CModelSpace* space = Space();
    if (!space || space->GetTriangleCount() == 0)
        return CChildWnd::ShowContextMenu(client);
    platform::trackPopup(ContextMenu(), 0, views::ScreenOf(*this, client), *this);
    return 0;
}

namespace {

// The cell of a cell command id, -1 when the id is none.
int CellOf(int id, int base, int base2)
{
    if (id >= base && id < base + kFirstCellCommands)
        return id - base;
    // The high block begins at base2 + 41, since the first 41 cells use the low ids: 14041 gives
    // cell 41, while 14040 is no cell command.
    if (id >= base2 + kFirstCellCommands && id < base2 + CModelSpace::kMaxTriangles)
        return id - base2;
    return -1;
}

} // namespace

// Must accept the same ids that onCommand deals with itself; a new command has to be added in
// both.
bool CModelSpaceWnd::handles(int id) const
{
    return id == kDeletePathCommand || CellOf(id, kSelectCellBase, kSelectCellBase2) >= 0 ||
           CellOf(id, kDeleteCellBase, kDeleteCellBase2) >= 0 || CChildWnd::handles(id);
}

void CModelSpaceWnd::onCommand(int id)
{
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    if (id == kDeletePathCommand) {
        if (ws) {
            // A running player may hold a pointer to this path, so it is emptied under the lock
            // shared with the player. The vector itself stays in place.
            std::lock_guard<platform::Mutex> inputs(ws->ArticulationLock);
            ws->ModelSpacePoints.clear();
        }
        if (Surface())
            platform::postRedrawAll(Handle(), kDrawFull);
        return;
    }
    if (const int cell = CellOf(id, kSelectCellBase, kSelectCellBase2); cell >= 0) {
        SelectedCell = cell;
        if (Surface())
            platform::postRedrawAll(Handle(), kDrawFull);
        return;
    }
    if (const int cell = CellOf(id, kDeleteCellBase, kDeleteCellBase2); cell >= 0) {
        CModelSpace* space = Space();
        // The number is checked again here, since the count may have changed after the menu was
        // built.
        if (space && cell < space->GetTriangleCount()) {
            RemoveCell(cell);
            // Cells after the removed one move down by one, so the selection follows: with cell 5
            // selected, deleting cell 2 leaves 4 selected. Deleting the selected cell itself
            // clears the selection.
            if (cell < SelectedCell)
                --SelectedCell;
            else if (cell == SelectedCell)
                SelectedCell = -1;
        }
        if (Surface())
            platform::postRedrawAll(Handle(), kDrawFull);
        return;
    }
    CChildWnd::onCommand(id);
}
