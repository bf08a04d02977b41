/*
 * Gives the karaoke windows access to their workspace's tracks and scores and sets up their row of
 * toggle buttons. The lookups go through WorkspaceOf and return null for a missing workspace or an
 * empty slot, so callers must test the result. The pointers are borrowed. SetTogglePane has to
 * come before LoadToggleBitmaps, which works on the tool row it creates.
 */
#include "karaoke/windows/KaraokeWindowData.h"

#include <cstdio>

#include "app/Workspace.h"
#include "gui/ChildWnd.h"
#include "gui/ToolStripBuilder.h"
#include "platform/MessageSink.h"
#include "smsmodel/SmsFile.h"
#include "views/SmsPlayback.h"
#include "views/ViewSupport.h"

namespace karaoke_windows {

namespace {

constexpr int kButtonWidth = 25;
constexpr int kToolRowHeight = 20;

// Keeps the order of the buttons, so a button's index is also its index in the tool row. Layout
// and picture loading both use it and therefore agree.
std::vector<gui::ToolItemLook> ToggleLooks(std::span<const ToggleButton> buttons)
{
    std::vector<gui::ToolItemLook> looks;
    for (const ToggleButton& b : buttons)
        looks.push_back({ToolStripItem::kButton, kButtonWidth, /*normal=*/b.raised, /*pressed=*/b.flat,
                         /*alternate=*/b.sunken});
    return looks;
}

} // namespace

void SetTogglePane(CChildWnd& wnd, double yFrom, double yTo, std::span<const ToggleButton> buttons)
{
    PlotPane& p = views::SetAnalysisWindow(wnd);
    p.YFrom = p.DataYStart = yFrom;
    p.YTo = p.DataYEnd = yTo;
    p.ValueCursorShown = 1;
    p.ValueCursorPixel = -1;
    gui::SetOneToolRow(wnd, kToolRowHeight, ToggleLooks(buttons));
    // Has to follow SetOneToolRow, since it indexes the items made there.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        wnd.m_ToolRows[0][i].Alternate = buttons[i].on ? 1 : 0;
}

void LoadToggleBitmaps(CChildWnd& wnd, std::span<const ToggleButton> buttons)
{
    gui::LoadToolBitmaps(wnd.m_ToolRows[0], ToggleLooks(buttons));
}

CWorkspace* WorkspaceOf(const CChildWnd& wnd)
{
    // Gives null both for no workspace and for one of another type.
    return dynamic_cast<CWorkspace*>(wnd.m_pWorkspace);
}

CSmsTrack* TrackOf(const CChildWnd& wnd, int i)
{
    const CWorkspace* ws = WorkspaceOf(wnd);
    // The index is not range checked, so i must be a valid slot; the same holds for ScoreOf and
    // RegionTrackOf.
    if (!ws || !ws->KaraokeFiles[static_cast<std::size_t>(i)])
        return nullptr;
    return ws->KaraokeFiles[static_cast<std::size_t>(i)]->GetTrack(0, 0);
}

CExpressionScore* ScoreOf(const CChildWnd& wnd, int i)
{
    const CWorkspace* ws = WorkspaceOf(wnd);
    return ws ? ws->KaraokeScores[static_cast<std::size_t>(i)].get() : nullptr;
}

const CExpressionRegionTrack* RegionTrackOf(const CChildWnd& wnd, int i)
{
    const CWorkspace* ws = WorkspaceOf(wnd);
    return ws ? ws->KaraokeRegionTracks[static_cast<std::size_t>(i)].get() : nullptr;
}

CSmsTrack* PickedTrack(const CChildWnd& wnd, int pick)
{
    // Pick codes are not slot numbers: 1, 2 and 4 lead to slots 0, 1 and 3. A sum such as 3 names
    // no track and gives null.
    switch (pick) {
    case kReferenceTrack:
        return TrackOf(wnd, 0);
    case kUserTrack:
        return TrackOf(wnd, 1);
    case kModelTrack:
        return TrackOf(wnd, 3);
    default:
        return nullptr;
    }
}

int PlayPicked(CChildWnd& wnd, SmsPlayback& playback, int request, CSmsTrack* picked)
{
    // Request 0 is play. The running test comes first, so play during a playback returns without
    // asking for a track; other requests go on even when picked is null.
    if (request == 0) {
        if (wnd.m_PlaybackRunning.load())
            return 0;
        if (!picked) {
            platform::messages().show(kSelectTrackMessage);
            return 0;
        }
    }
    return playback.Request(request, picked, 1.0f, false);
}

std::string ReadoutNumber(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", v);
    // Cuts without rounding: 12345678901.5 prints as 12345678901.5000 and is returned as
    // 12345678901.500. Very large values are already shortened by the buffer.
    return std::string(text).substr(0, 15);
}

} // namespace karaoke_windows
