/*
 * Runs at most one player thread for a plot window. A play request joins the previous thread,
 * works out the time range, fills a new player and lets the prepare hook adjust it before the
 * start. The window's running flag is shared with the thread through the link, and decides whether
 * Toggle stops or plays.
 */
#include "views/SmsPlayback.h"

#include <algorithm>

#include "gui/ChildWnd.h"
#include "platform/Keys.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/PlaySmsThread.h"
#include "views/ViewSupport.h"

SmsPlayback::SmsPlayback(CChildWnd& window) : window_(window), view_(window) {}

SmsPlayback::~SmsPlayback()
{
    Stop();
}

void SmsPlayback::Stop()
{
    if (player_)
        player_->StopAndJoin();
}

int SmsPlayback::Request(int request, CSmsTrack* track, float type, bool snapBegin)
{
    if (request == 1) {
        if (window_.m_PlaybackRunning.load() && player_)
            player_->RequestStop();
        return 0;
    }
    if (request == 2) {
        window_.m_RegionsShown = !window_.m_RegionsShown;
        window_.Handle().post(platform::kRedrawAllMessage);
        return 0;
    }
    if (request != 0 || window_.m_PlaybackRunning.load() || !track)
        return 0;
    // A player that has finished is still joined before its object is replaced below.
    Stop();
    if (platform::KeyState::isDown(platform::key::kShift))
        type = 7.0f;
    double begin = 0.0, end = track->GetDuration();
    views::PlayRange(window_, track->GetDuration(), &begin, &end);
    const double period = track->GetFramePeriod();
    // Adding 0.5 before the truncation rounds to the nearest frame: with a period of 0.01, a begin
    // of 0.127 gives 13 frames, so 0.13.
    if (snapBegin && period > 0.0)
        begin = std::clamp(period * static_cast<int>(begin / period + 0.5), 0.0, 10000.0);
    player_ = std::make_unique<CPlaySmsThread>();
    CPlaySmsThread::PrepareParams(&player_->params, *track, begin, end, type);
    player_->inputTrack = track;
    outputMode_ = views::OutputMode(window_.m_pWorkspaceManager);
    player_->link = PlaybackLink{&window_.m_DoneEvent, &window_.m_PlaybackRunning, &outputMode_, &view_};
    if (prepare)
        prepare(*player_);
    return player_->Start() ? 1 : 0;
}

int SmsPlayback::Toggle(CSmsTrack* track, float type, bool snapBegin)
{
    return Request(window_.m_PlaybackRunning.load() ? 1 : 0, track, type, snapBegin);
}
