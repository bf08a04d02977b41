#include "karaoke/windows/KaraokeWindowData.h"

#include <cstdio>

#include "app/Workspace.h"
#include "gui/ChildWnd.h"
#include "platform/MessageSink.h"
#include "smsmodel/SmsFile.h"
#include "views/SmsPlayback.h"

namespace karaoke_windows {

CWorkspace* WorkspaceOf(const CChildWnd& wnd)
{
    return dynamic_cast<CWorkspace*>(wnd.m_pWorkspace);
}

CSmsTrack* TrackOf(const CChildWnd& wnd, int i)
{
    const CWorkspace* ws = WorkspaceOf(wnd);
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
    return std::string(text).substr(0, 15);
}

} // namespace karaoke_windows
