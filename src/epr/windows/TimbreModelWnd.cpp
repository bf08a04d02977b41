/*
 * The code draws one timbre model as three rows of small labelled squares and turns mouse and key
 * input into actions on its frames. CTimbreViewLayout supplies the positions for painting, hit
 * testing and tips, all based on the plot rectangle, so a click lands on what was painted.
 * SetTimbreModel chooses the model; a click stores the pair selectedList and selectedFrame and
 * OpenFrame then replaces the workspace's sound and SMS data. Painting highlights that pair and
 * OnChar deletes the frame it names, so the pair must be reset whenever the model or its frame
 * lists change.
 */
#include "epr/windows/TimbreModelWnd.h"

#include <cmath>
#include <cstdio>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "epr/TimbreViewLayout.h"
#include "epr/windows/TimbreDBWnd.h"
#include "epr/windows/TimbreFrameWnd.h"
#include "platform/MessageSink.h"
#include "platform/WaitCursor.h"
#include "singerdb/DictionaryNames.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TimbreDB.h"
#include "singerdb/TimbreFrame.h"
#include "singerdb/TimbreModel.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

namespace {

using platform::Colour;
using platform::Rect;

// Colour-set entries of the rows: square, inner square.
constexpr int kRowColours[3][2] = {{9, 10}, {13, 14}, {16, 17}};

// Both numbers are passed in every case; a format with one conversion ignores the second. Text
// beyond 95 characters is cut off.
std::string Format(const char* format, double a, double b = 0.0)
{
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

} // namespace

CTimbreModelWnd::CTimbreModelWnd(CTipMDIFrame* frame)
{
    m_pTipFrame = frame;
    CTimbreDBWnd::SetListLook(*this, "PhU - ");
}

// The window is destroyed here, while the object is still a CTimbreModelWnd, so virtual calls made
// meanwhile still reach this class's overrides.
CTimbreModelWnd::~CTimbreModelWnd()
{
    StopPlayback();
    DestroyWindow();
}

// Null when there is no workspace or the pointer refers to another type; callers must check.
CWorkspace* CTimbreModelWnd::Workspace() const
{
    return dynamic_cast<CWorkspace*>(m_pWorkspace);
}

CWorkspaceManager* CTimbreModelWnd::Manager() const
{
    return dynamic_cast<CWorkspaceManager*>(m_pWorkspaceManager);
}

int CTimbreModelWnd::OnCreate()
{
    CTimbreDBWnd::FixViewRow(m_pWorkspaceManager, kKind, true);
    return CChildWnd::OnCreate() == -1 ? -1 : 0;
}

// Passing the model already shown keeps the selection in this window, but the workspace's
// SelectedFrame goes back to -1 in either case.
int CTimbreModelWnd::SetTimbreModel(CTimbreModel* shown)
{
    if (shown != model) {
        // A selection names a frame of the model it was made in.
        selectedList = -1;
        selectedFrame = -1;
    }
    model = shown;
    CWorkspace* ws = Workspace();
    if (ws) {
        ws->CurrentTimbreModel = model;
        ws->SelectedFrame = -1;
    }
    if (model) {
        const CPhoneticDictionary* dictionary = ws && ws->SingerDB ? ws->SingerDB->GetDictionary() : nullptr;
        // The cast brings the id into 0 to 255, so a stored -1 would look up unit 255. A unit
        // without a name gives an empty one, and the caption reads PhU "".
        const std::string name =
            DictionaryUnitName(dictionary, static_cast<unsigned char>(model->id)).value_or(std::string());
        m_CaptionText = "PhU \"" + name + "\"";
        if (ws)
            ws->CurrentPhoneme = model->id;
    }
    RedrawAll();
    return 0;
}

int CTimbreModelWnd::GetSelectedFramePoint(platform::Point* point) const
{
    const platform::Point inPane =
        CTimbreViewLayout::SelectedFramePoint(model, m_Panes[0].PlotRect, selectedList, selectedFrame);
    // The point (0, 0) is passed on unconverted, so a caller can still recognise it; the return
    // value is 0 on both paths and tells nothing.
    if (inPane.x == 0 && inPane.y == 0) {
        *point = inPane;
        return 0;
    }
    // In screen coordinates (the window's own when it has none yet).
    const auto* surface = const_cast<CTimbreModelWnd*>(this)->Surface();
    *point = surface ? surface->toScreen(inPane) : inPane;
    return 0;
}

// The result arrives through list and frame, since the return value is constantly 0. Callers here
// preset both to -1.
int CTimbreModelWnd::HitTestFrame(int x, int y, int* list, int* frame) const
{
    CTimbreViewLayout::HitTestFrame(model, m_Panes[0].PlotRect, x, y, list, frame);
    return 0;
}

int CTimbreModelWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool)
{
    if (!dc || !pane)
        return 0;
    // The lock lasts until the function returns, so the base class call at the end still runs
    // under it and is told so by its last argument.
    platform::Lock lock(WindowLock());
    const Rect r = pane->PlotRect;
    if (r.isEmpty())
        return 0;
    dc->clip(r);
    dc->fillRect(r, DrawingColour(1));
    if (model) {
        dc->setFont(m_CaptionFont);
        const int h = CTimbreViewLayout::RowHeight(r.height());
        for (int row = 0; row < CTimbreViewLayout::kRows; ++row) {
            // Bottom edge of the row, relative to the pane: with rows 100 high, row 1 has c = 200
            // and reaches from c - h = 100 to 200.
            const int c = (row + 1) * h;
            const std::vector<CTimbreViewLayout::FramePoint> points =
                CTimbreViewLayout::RowPoints(*model, row, r.width(), r.height());
            for (int j = 0; j < static_cast<int>(points.size()); ++j) {
                const CTimbreViewLayout::FramePoint& fp = points[static_cast<std::size_t>(j)];
                const bool selected = row == selectedList && j == selectedFrame;
                const double factor = selected ? 1.3 : 0.8;
                const Colour outer = CTimbreDBWnd::ScaleColour(DrawingColour(kRowColours[row][0]), factor);
                const Colour inner = CTimbreDBWnd::ScaleColour(DrawingColour(kRowColours[row][1]), factor);
                const int x = r.left + fp.x, y = r.top + fp.y;
                // The squares are 5 and 3 wide around the same point, so the outer colour remains
                // as a thin border.
                dc->fillRect(Rect{x - 2, y - 2, x + 3, y + 3}, outer);
                dc->fillRect(Rect{x - 1, y - 1, x + 2, y + 2}, inner);
                const platform::Point extent = dc->textExtent(fp.label);
                int tx = x - extent.x / 2;
                // The label is centred on its frame, then kept inside the pane. With edges 0 and
                // 200, a 40 wide label at x = 190 moves from 170 to 160. The left limit is applied
                // last, so an overlong label shows its beginning.
                tx = std::max(r.left, std::min(tx, r.right - extent.x));
                int ty = y - extent.y - 2;
                // A label that would rise into the row above goes below its square instead: with
                // the row top at 100, y = 110 and a height of 14, ty is 94 and becomes 113.
                if (ty < r.top + c - h)
                    ty = y + 3;
                dc->setTextColour(selected ? DrawingColour(4) : inner);
                dc->text(tx, ty, fp.label);
            }
            const int pens[3] = {4, 3, 2};
            // Three adjacent lines close the row, at 98, 99 and 100 for c = 100. They come after
            // the frames and so cover any square that reaches them.
            for (int k = 0; k < 3; ++k) {
                dc->setPen(DrawingColour(pens[k]));
                dc->moveTo(r.left, r.top + c - 2 + k);
                dc->lineTo(r.right, r.top + c - 2 + k);
            }
        }
    }
    dc->clearClip();
    return CChildWnd::DrawPane(dc, pane, true);
}

int CTimbreModelWnd::OnMouseMove(int keys, int x, int y)
{
    int list = -1, frame = -1;
    HitTestFrame(x, y, &list, &frame);
    if (m_pTipFrame) {
        // An empty tip text means there is nothing to show under the mouse, and hides a tip left
        // from an earlier move.
        const std::string tip = CTimbreViewLayout::FrameTip(model, list, frame);
        if (tip.empty()) {
            m_pTipFrame->HideTip();
        } else {
            const platform::Point at = Surface() ? Surface()->toScreen(platform::Point{x, y}) : platform::Point{x, y};
            m_pTipFrame->ShowTip(at.x, at.y, 1, tip);
        }
    }
    return CChildWnd::OnMouseMove(keys, x, y);
}

int CTimbreModelWnd::OnLButtonDown(int keys, int x, int y)
{
    int list = -1, frame = -1;
    HitTestFrame(x, y, &list, &frame);
    // Stored before the range check, so a click that hits no frame clears the selection.
    selectedList = list;
    selectedFrame = frame;
    if (list < 0 || list >= CTimbreViewLayout::kRows || frame < 0)
        return CChildWnd::OnLButtonDown(keys, x, y);
    OpenFrame(list, frame);
    return 0;
}

// Returns before changing anything unless the workspace, the manager and the frame are all found.
void CTimbreModelWnd::OpenFrame(int list, int index)
{
    CWorkspace* ws = Workspace();
    CWorkspaceManager* manager = Manager();
    CTimbreFrame* chosen = model ? model->GetFrameByList(list, index) : nullptr;
    if (!ws || !manager || !chosen)
        return;
    // The manager's commands take a workspace index, not a pointer, so the index is looked up
    // first.
    int wsIndex = -1;
    for (int i = 0; i < manager->WorkspaceCount; ++i)
        if (manager->GetWorkspace(i) == ws)
            wsIndex = i;
    if (wsIndex < 0)
        return;
    platform::WaitCursor wait;
    std::unique_ptr<CSound> sound = chosen->LoadSound();
    std::unique_ptr<CSmsTrack> track = chosen->LoadEpRTrack(1);

    // The frame's sound becomes the workspace's input sound and the waveform views'.
    manager->WorkspaceCommand(wsIndex, kSetInputSoundName, const_cast<char*>(""), 0);
    // The views get the bare pointer before the workspace takes ownership. Moving the unique_ptr
    // later does not move the sound itself, so the pointer stays valid.
    for (int kind : {0, 1})
        if (CChildWnd* view = ws->GetView(kind))
            view->SetSoundObject(sound.get(), nullptr);
    // The old sound is set aside rather than destroyed, which keeps pointers to it usable. This
    // must precede the assignment below, which would delete it.
    if (ws->InputSound)
        ws->Retired.push_back(std::move(ws->InputSound));
    ws->InputSound = std::move(sound);
    if (!ws->InputSound)
        manager->CloseView(wsIndex, 0, 0);

    // A new SMS file holding the frame's EpR track.
    auto file = std::make_unique<CSmsFile>();
    // Taken before the move below empties track; the views are attached through this pointer at
    // the end.
    CSmsTrack* shownTrack = track.get();
    if (track) {
        auto generic = std::make_unique<CSmsGeneric>();
        generic->SetLayoutCode(1);
        generic->AppendTrack(std::move(track));
        file->AppendGeneric(std::move(generic));
    } else {
        for (int kind = 20; kind <= 27; ++kind)
            manager->CloseView(wsIndex, static_cast<signed char>(kind), 0);
    }
    // Counted before release(), after which file is null.
    const int generics = file->GetGenericCount();
    CSmsFile* raw = file.release();
    manager->WorkspaceCommand(wsIndex, kSetSmsFile, &raw, 0);
    // Refers to track 0 of the last generic; an empty file gives index 0 instead of -1.
    ws->InputTrack = TrackReference::Of(generics > 0 ? generics - 1 : 0, 0);
    manager->AttachTrackToViews(shownTrack, nullptr);

    // The frame in the Timbre Frame window.
    ViewRequest request;
    request.Kind = 43;
    request.Show = 1;
    // The show command precedes GetView(43), so that a window not yet open can be found there.
    manager->WorkspaceCommand(wsIndex, kShowView, &request, kShowNormal);
    const CSmsFrame* frame = chosen->GetFrame();
    if (auto* window = dynamic_cast<CTimbreFrameWnd*>(ws->GetView(43)); window && frame) {
        const std::string name = DictionaryUnitName(ws->SingerDB ? ws->SingerDB->GetDictionary() : nullptr,
                                                    static_cast<unsigned char>(model->id))
                                     .value_or(std::string());
        std::string caption = "PhU \"" + name + "\" Timbre frame - ";
        float value = 0.0f;
        model->GetFrameValueByList(list, index, &value);
        if (list == 0) {
            // The pitch is in cents relative to 440 Hz: 1200 cents give 880 Hz, -1200 give 220 Hz.
            const double cents = frame->GetPitchInCents();
            caption += Format("PITCH %.2f cents, %.2f Hz", cents, 440.0 * std::pow(2.0, cents / 1200.0));
        } else {
            caption += Format(list == 1 ? "DYNAMICS %.2f" : "OPENING %.2f", value);
        }
        // Half the sampling rate is the highest frequency the sound can hold; without a database
        // that is 22050 Hz.
        const float rate = ws->SingerDB ? ws->SingerDB->samplingRate : 44100.0f;
        window->OpenFrame(*frame, rate / 2.0f, caption);
    }
    manager->ShowAllViews(kShowNormal);
    const double time = frame ? frame->GetTime() : 0.0;
    manager->SetLinkedCursor(0, time);
    manager->SetLinkedValue(0, nullptr, time);
}

// Handles '.' alone and leaves other characters to the base class. Without a valid selection the
// key is consumed with no effect.
int CTimbreModelWnd::OnChar(int character)
{
    if (character != '.')
        return CChildWnd::OnChar(character);
    CWorkspace* ws = Workspace();
    if (!model || selectedList < 0 || selectedList >= CTimbreViewLayout::kRows || selectedFrame < 0)
        return 0;
    std::unique_ptr<CTimbreFrame> removed;
    model->RemoveFrame(CTimbreModel::ListName(selectedList), selectedFrame, &removed);
    // The removed frame goes now; the selection named it, and the next frame must not take its place.
    removed.reset();
    model->SetModified(1);
    selectedList = -1;
    selectedFrame = -1;
    if (ws) {
        ws->SelectedFrame = -1;
        // A nonzero result counts as failure and is reported; the frame stays removed from the
        // model in memory.
        if (ws->SingerDB && ws->SingerDB->SaveFile(0) != 0)
            platform::messages().show("The database could not be saved: " + ws->SingerDB->GetFolderPath());
    }
    {
        platform::WaitCursor wait;
        // The analysis views of this workspace may still show data loaded from the deleted frame,
        // so they are closed.
        if (CWorkspaceManager* manager = Manager())
            for (int i = 0; i < manager->WorkspaceCount; ++i)
                if (manager->GetWorkspace(i) == ws)
                    manager->CloseAnalysisViews(i);
    }
    RedrawAll();
    if (m_pWorkspaceManager)
        m_pWorkspaceManager->InvalidateView(CTimbreDBWnd::kKind);
    return 0;
}
