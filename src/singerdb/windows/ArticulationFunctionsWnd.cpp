/*
 * Edits five envelopes held by the workspace, drawn over each other in one pane. That pane can
 * hold only one range, offset and zoom, so each function has its own set in the FunctionX and
 * FunctionY arrays: TakeView copies a set into the pane, and DrawPane stores the selected
 * function's scroll and zoom back. Mouse positions become envelope values in ValueAt, the edit is
 * made under the workspace's ArticulationLock, and EditDone then posts redraws to the dependent
 * views. SelectedPoint is an index into the selected envelope, so it is reset when the function
 * changes, a point is deleted or a file is loaded.
 */
#include "singerdb/windows/ArticulationFunctionsWnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "app/Workspace.h"
#include "core/Envelope.h"
#include "platform/Keys.h"
#include "platform/MessageSink.h"
#include "platform/PromptSink.h"
#include "platform/qt/ImagePainter.h"
#include "platform/qt/PopupMenu.h"
#include "singerdb/ArticulationFunctionsFile.h"
#include "singerdb/windows/ArticulationViewSupport.h"
#include "views/ViewSupport.h"

namespace {

// This table, kCommands and kColours are parallel: entry i of each belongs to function i, which is
// also the index into the workspace's envelopes. Reordering one alone would mislabel the curves.
constexpr const char* kNames[CArticulationFunctionsWnd::kFunctions] = {"Articulation", "Amplitude", "Pitch change",
                                                                       "Pitch", "Tilt"};
constexpr int kCommands[CArticulationFunctionsWnd::kFunctions] = {407, 408, 409, 410, 413};
constexpr int kColours[CArticulationFunctionsWnd::kFunctions] = {9, 6, 13, 15, 4};
constexpr int kArticulationView = 35;
constexpr int kModelSpaceView = 33;
constexpr int kNormalCursor = 304;
constexpr int kDragCursor = 321;

} // namespace

int CArticulationFunctionsWnd::CurveColour(int i)
{
    // Indexes out of range take the nearest end, so -1 gives the colour of function 0 and 7 that
    // of function 4.
    return kColours[std::clamp(i, 0, kFunctions - 1)];
}

CArticulationFunctionsWnd::CArticulationFunctionsWnd(const platform::Font* fonts, CTipMDIFrame* frame) : m_pFonts(fonts)
{
    m_pTipFrame = frame;
    articulationviews::SetUpWindow(*this, fonts, kFunctions);
    PlotPane& p = articulationviews::SetUpPane(*this, /*xAxisType=*/4);
    p.TimeCursorShown = 1;
    TakeView(p, 0);
}

CArticulationFunctionsWnd::~CArticulationFunctionsWnd()
{
    // The buttons were created on the window's surface, so they go first, while that surface still
    // exists.
    for (auto& button : m_Buttons)
        button.reset();
    DestroyWindow();
}

int CArticulationFunctionsWnd::OnCreate()
{
    if (CChildWnd::OnCreate() == -1)
        return -1;
    for (int i = 0; i < kFunctions; ++i) {
        m_Buttons[i] = std::make_unique<CTipButton>(Surface(), kCommands[i], kNames[i], m_pTipFrame);
        m_TextColours[i] = DrawingColour(kColours[i]);
        // The button keeps a pointer to the colour, which is why the colours are stored in a
        // member array and not in a local. UpdateColour follows so that the button picks the
        // colour up.
        m_Buttons[i]->m_pTextColour = &m_TextColours[i];
        m_Buttons[i]->UpdateColour();
        platform::Button& button = m_Buttons[i]->Button();
        button.setChecked(i == 0);
        button.onClick = [this, i](int) { SelectFunction(i); };
        button.show();
    }
    return 0;
}

int CArticulationFunctionsWnd::DrawToolStrip(platform::Painter* dc, bool buttonsOnly)
{
    const int result = CChildWnd::DrawToolStrip(dc, buttonsOnly);
    // A buttons-only call leaves the buttons where they are; a full one places them in the row
    // again.
    if (!buttonsOnly)
        for (int i = 0; i < kFunctions; ++i)
            if (m_Buttons[i])
                articulationviews::PlaceInRow(*this, &m_Buttons[i]->Button(), i);
    return result;
}

CEnvelope* CArticulationFunctionsWnd::Function(int i) const
{
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    if (!ws || i < 0 || i >= kFunctions)
        return nullptr;
    // The envelope remains owned by the workspace. Null for a bad index, no workspace or an empty
    // slot.
    return ws->ArticulationEnvelopes[static_cast<std::size_t>(i)].get();
}

// Loads the pane with the stored view of function i; the visible range and the data range start
// out equal. It changes only the pane passed in, so DrawPane can switch it from curve to curve.
void CArticulationFunctionsWnd::TakeView(PlotPane& p, int i) const
{
    p.XFrom = p.DataXStart = FunctionXStart[i];
    p.XTo = p.DataXEnd = FunctionXEnd[i];
    p.XOffset = FunctionXOffset[i];
    p.XZoom = FunctionXZoom[i];
    p.YFrom = p.DataYStart = FunctionYTop[i];
    p.YTo = p.DataYEnd = FunctionYBottom[i];
    p.YOffset = FunctionYOffset[i];
    p.YZoom = FunctionYZoom[i];
}

void CArticulationFunctionsWnd::SelectFunction(int i)
{
    if (i < 0 || i >= kFunctions)
        return;
    SelectedFunction = static_cast<signed char>(i);
    // Must go together with the change of SelectedFunction. DrawPane begins by saving the pane's
    // offsets and zooms under the selected index, so a pane still set for the old function would
    // overwrite the new function's view.
    TakeView(m_Panes[0], i);
    for (int k = 0; k < kFunctions; ++k)
        if (m_Buttons[k])
            m_Buttons[k]->Button().setChecked(k == i);
    // A drag can't carry over to another envelope, so the mouse capture is given back before the
    // flag is cleared.
    if (Dragging && Surface())
        Surface()->release();
    Dragging = 0;
    SelectedPoint = -1;
    if (Surface())
        RedrawPanes(kDrawFull);
}

int CArticulationFunctionsWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool)
{
    platform::Lock lock(WindowLock());
    if (!dc || !pane || pane->PlotRect.isEmpty())
        return 0;
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    const platform::Rect r = pane->PlotRect;
    dc->fillRect(r, platform::Colour::fromWord(0));
    const int s = SelectedFunction;
    // Scrolling and zooming change the pane only. They are saved here, before the loop reuses the
    // pane for the other functions and overwrites them.
    FunctionXOffset[s] = pane->XOffset;
    FunctionXZoom[s] = pane->XZoom;
    FunctionYOffset[s] = pane->YOffset;
    FunctionYZoom[s] = pane->YZoom;
    std::unique_lock<platform::Mutex> inputs;
    // Held while the points are read, so that an edit or a load can't change an envelope halfway
    // through a curve. The window lock is taken first, then this one.
    if (ws)
        inputs = std::unique_lock<platform::Mutex>(ws->ArticulationLock);
    dc->clip(r);
    for (int i = 0; i < kFunctions; ++i) {
        const CEnvelope* e = Function(i);
        if (!e)
            continue;
        TakeView(*pane, i);
        const double xs = XWindowStart(*pane), span = XWindowWidth(*pane);
        const double yt = YWindowStart(*pane), yb = yt + YWindowWidth(*pane);
        // Converting a double outside the int range is undefined, so far-off values are limited to
        // a million pixels either way and non-finite ones become 0.
        auto pixel = [](double v) { return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1.0e6, 1.0e6)) : 0; };
        auto column = [&](double x) { return r.left + pixel((x - xs) * r.width() / span); };
        // The row is measured up from the bottom edge. With a window from 10 at the top to -30 at
        // the bottom and a height of 200, the value 0 gives 30 * 200 / 40 = 150 pixels above the
        // bottom. ValueAt does the reverse.
        auto row = [&](double y) { return r.bottom - pixel((y - yb) * r.height() / (yt - yb)); };
        const platform::Colour colour = DrawingColour(kColours[i]);
        dc->setPen(colour, i == s ? 4 : 1);
        double x = 0.0;
        float y = 0.0f;
        for (int k = 0; k < e->GetCount(); ++k) {
            e->GetPoint(k, &x, &y);
            if (k == 0)
                dc->moveTo(column(x), row(y));
            else
                dc->lineTo(column(x), row(y));
        }
        // Only the selected curve shows handles, since it is the only one the mouse can edit.
        if (i != s)
            continue;
        dc->setPen(DrawingColour(9));
        for (int k = 0; k < e->GetCount(); ++k) {
            e->GetPoint(k, &x, &y);
            const int cx = column(x), cy = row(y);
            // The 9-pixel square goes under the 7-pixel handle, which leaves a rim one pixel wide
            // to mark the selected point.
            if (k == SelectedPoint)
                dc->rectangle(platform::Rect{cx - 4, cy - 4, cx + 5, cy + 5}, DrawingColour(10));
            dc->rectangle(platform::Rect{cx - 3, cy - 3, cx + 4, cy + 4}, platform::Colour::fromWord(0xFFFFFF));
        }
    }
    dc->clearClip();
    // The loop leaves the pane set for the last curve drawn. Without this, the base drawing and
    // later mouse positions would use that function's scale.
    TakeView(*pane, s);
    // The base class draws without the envelope lock; only the window lock is still held.
    if (inputs.owns_lock())
        inputs.unlock();
    return CChildWnd::DrawPane(dc, pane, true);
}

// Turns a pixel into envelope values and kTolerance pixels into distances on each axis. With the
// top at 10, a span of -40 and a height of 200, a point 50 pixels down gives 10 - 10 = 0. The span
// is negative when values fall downwards, hence the absolute value in the tolerances; the limit of
// 1 avoids dividing by an empty plot's size.
void CArticulationFunctionsWnd::ValueAt(int x, int y, double* vx, double* vy, double* tx, double* ty) const
{
    const PlotPane& p = m_Panes[0];
    const platform::Rect& r = p.PlotRect;
    const double xs = XWindowStart(p), span = XWindowWidth(p);
    const double yt = YWindowStart(p), yspan = YWindowWidth(p);
    *vx = xs + (x - r.left) * span / std::max(1, r.width());
    *vy = yt + (y - r.top) * yspan / std::max(1, r.height());
    *tx = kTolerance * std::fabs(span) / std::max(1, r.width());
    *ty = kTolerance * std::fabs(yspan) / std::max(1, r.height());
}

void CArticulationFunctionsWnd::EditDone()
{
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    articulationviews::PostRedrawAll(ws, kArticulationView);
    // The model-space view is redrawn only for a change to function 0.
    if (SelectedFunction == 0)
        articulationviews::PostRedrawAll(ws, kModelSpaceView);
}

// On a point, a plain click starts a drag and Ctrl deletes the point; in a free column, Shift adds
// a point and drags it at once. Everything else goes to the base class, as do clicks outside the
// plot or during another mouse mode.
int CArticulationFunctionsWnd::OnLButtonDown(int keys, int x, int y)
{
    const platform::Rect& r = m_Panes[0].PlotRect;
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    if (m_MouseMode != kMouseNone || !r.contains(platform::Point{x, y}))
        return CChildWnd::OnLButtonDown(keys, x, y);
    CEnvelope* e = Function(SelectedFunction);
    if (!e || !ws)
        return 0;
    double vx, vy, tx, ty;
    ValueAt(x, y, &vx, &vy, &tx, &ty);
    int index = -1;
    double px = 0.0;
    float py = 0.0f;
    e->GetNearestPoint(vx, &index, &px, &py);
    const bool ctrl = (keys & platform::kModControl) || platform::KeyState::isDown(platform::key::kControl);
    const bool shift = (keys & platform::kModShift) || platform::KeyState::isDown(platform::key::kShift);
    // The nearest point is searched by x alone, so the height must be checked here as well. The
    // index test comes first because px and py have no meaning when no point was found.
    if (index >= 0 && std::fabs(px - vx) < tx && std::fabs(py - vy) < ty) {
        if (!ctrl) {
            SelectedPoint = index;
            Dragging = 1;
            DragCursorOn = 1;
            Surface()->capture();
            UpdateCursor();
            return 0;
        }
        {
            // The block ends the lock before RedrawAll, as DrawPane takes the same lock.
            std::lock_guard<platform::Mutex> inputs(ws->ArticulationLock);
            e->DeletePoint(index);
        }
        // Deleting shifts the indexes of later points, so the old selection could name a different
        // one.
        SelectedPoint = -1;
        RedrawAll();
        EditDone();
        return 0;
    }
    // A Shift click above or below an existing point, within the x tolerance, adds nothing, which
    // keeps new points from landing almost on top of an old one.
    if ((index < 0 || std::fabs(px - vx) >= tx) && shift) {
        {
            std::lock_guard<platform::Mutex> inputs(ws->ArticulationLock);
            e->AddPoint(vx, static_cast<float>(vy));
        }
        RedrawAll();
        EditDone();
        // The index of the new point depends on where it was inserted, so it is looked up by its x
        // after the add.
        SelectedPoint = e->FindNearestPoint(vx);
        Dragging = 1;
        DragCursorOn = 1;
        Surface()->capture();
        UpdateCursor();
        return 0;
    }
    return CChildWnd::OnLButtonDown(keys, x, y);
}

int CArticulationFunctionsWnd::OnMouseMove(int keys, int x, int y)
{
    const platform::Rect& r = m_Panes[0].PlotRect;
    // A running drag is followed even outside the plot, thanks to the capture; otherwise such
    // moves go to the base class.
    if (m_MouseMode != kMouseNone || (!Dragging && !r.contains(platform::Point{x, y})))
        return CChildWnd::OnMouseMove(keys, x, y);
    CEnvelope* e = Function(SelectedFunction);
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    if (!e || !ws)
        return 0;
    double vx, vy, tx, ty;
    ValueAt(x, y, &vx, &vy, &tx, &ty);
    bool overPoint = false;
    if (Dragging) {
        {
            std::lock_guard<platform::Mutex> inputs(ws->ArticulationLock);
            e->SetValueAt(SelectedPoint, static_cast<float>(vy));
            const int count = e->GetCount();
            // The first and last points move in height only, so the envelope keeps its x range.
            // With 5 points, indexes 1 to 3 can also move sideways.
            if (SelectedPoint > 0 && SelectedPoint < count - 1)
                e->SetPointX(SelectedPoint, vx);
        }
        platform::postRedraw(Handle(), kDrawFull, 0);
        EditDone();
        overPoint = true;
    } else {
        int index = -1;
        double px = 0.0;
        float py = 0.0f;
        e->GetNearestPoint(vx, &index, &px, &py);
        // Kept so that plain moves cause a redraw only when the highlighted point changes.
        const int before = SelectedPoint;
        if (index >= 0 && std::fabs(px - vx) < tx && std::fabs(py - vy) < ty) {
            SelectedPoint = index;
            DragCursorOn = 1;
            overPoint = true;
        } else {
            SelectedPoint = -1;
            DragCursorOn = 0;
        }
        UpdateCursor();
        if (SelectedPoint != before)
            platform::postRedraw(Handle(), kDrawFull, 0);
    }
    char text[256];
    // The x value is scaled by 11.025 for display: 2 is shown as 22.05 and 0.5 as 5.51.
    int n = std::snprintf(text, sizeof text, "Frequency %.2f Khz, Gain %.1f dB", vx * 11.025, vy);
    double px = 0.0;
    float py = 0.0f;
    // The point is appended only if its index is still valid and at least 56 bytes of the buffer
    // remain; snprintf cuts off anything longer.
    if ((overPoint || SelectedPoint != -1) && SelectedPoint >= 0 && SelectedPoint < e->GetCount() && n > 0 && n < 200 &&
        e->GetPoint(SelectedPoint, &px, &py) == 0)
        std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ", POINT (%.2f,%.2f)", px, py);
    if (m_pTipFrame) {
        const platform::Point screen = views::ScreenOf(*this, platform::Point{x, y});
        m_pTipFrame->ShowTip(screen.x, screen.y, 1, text);
    }
    // During a drag the base class doesn't see the move, so it can't start an action of its own.
    if (!Dragging)
        return CChildWnd::OnMouseMove(keys, x, y);
    return 0;
}

int CArticulationFunctionsWnd::OnLButtonUp(int keys, int x, int y)
{
    if (Dragging) {
        Surface()->release();
        Dragging = 0;
        RedrawAll();
    }
    return CChildWnd::OnLButtonUp(keys, x, y);
}

// Returns 1 with the drag cursor in place and skips the base class, which could otherwise choose
// another shape. DragCursorOn outlasts the button release; the next move over the plot sets it
// again.
int CArticulationFunctionsWnd::UpdateCursor()
{
    if (!Surface())
        return 0;
    if (DragCursorOn) {
        Surface()->setCursorShape(kDragCursor);
        return 1;
    }
    Surface()->setCursorShape(kNormalCursor);
    return CChildWnd::UpdateCursor();
}

int CArticulationFunctionsWnd::ShowContextMenu(platform::Point client)
{
    using platform::MenuItem;
    const platform::MenuModel menu(
        0, {MenuItem::submenu("&Context", {MenuItem::command(kLoadCommand, "Load articulation functions..."),
                                           MenuItem::command(kSaveCommand, "Save articulation functions...")})});
    platform::trackPopup(menu, 0, views::ScreenOf(*this, client), *this);
    return 0;
}

bool CArticulationFunctionsWnd::handles(int id) const
{
    // Must name the same commands as onCommand, with the rest left to the base class in both.
    return id == kLoadCommand || id == kSaveCommand || CChildWnd::handles(id);
}

void CArticulationFunctionsWnd::onCommand(int id)
{
    if (id == kLoadCommand)
        OnLoadFunctions();
    else if (id == kSaveCommand)
        OnSaveFunctions();
    else
        CChildWnd::onCommand(id);
}

// The file is chosen before the lock is taken, so an open dialog doesn't hold up drawing. The lock
// then covers the whole load, which fills the workspace's envelopes in place, and is released
// before a message is shown.
void CArticulationFunctionsWnd::OnLoadFunctions()
{
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    if (!ws)
        return;
    const std::string path = platform::prompts().openFile("Load articulation functions",
                                                          platform::Filter::fromLegacy("Sms files (*.sms)|*.sms||"));
    if (path.empty())
        return;
    int result = 0;
    {
        std::lock_guard<platform::Mutex> inputs(ws->ArticulationLock);
        CArticulationFunctionsFile::Envelopes all{};
        for (int i = 0; i < kFunctions; ++i)
            all[static_cast<std::size_t>(i)] = Function(i);
        result = CArticulationFunctionsFile::Load(path, all);
    }
    if (result != CArticulationFunctionsFile::kOk)
        platform::messages().show(CArticulationFunctionsFile::Message(result, path));
    // The loaded curve may have fewer points, so the old index is dropped, after a failed load
    // too.
    SelectedPoint = -1;
    if (Surface())
        RedrawPanes(kDrawFull);
}

void CArticulationFunctionsWnd::OnSaveFunctions()
{
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    if (!ws)
        return;
    // A save dialog: a new name may be typed, and replacing a file is asked first.
    const std::string path = platform::prompts().saveFile("Save articulation functions",
                                                          platform::Filter::fromLegacy("SMS file (*.sms)|*.sms||"), "");
    if (path.empty())
        return;
    CArticulationFunctionsFile::Envelopes all{};
    // Slot i holds function i, the same order as in OnLoadFunctions, so each curve returns to its
    // own function. A slot is null when the workspace has no such envelope.
    for (int i = 0; i < kFunctions; ++i)
        all[static_cast<std::size_t>(i)] = Function(i);
    const int result = CArticulationFunctionsFile::Save(path, all);
    if (result != CArticulationFunctionsFile::kOk)
        platform::messages().show(CArticulationFunctionsFile::Message(result, path));
}
