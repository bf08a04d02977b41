// The real-time track player of a plot window: the play strip's requests (0 play, 1 stop, 2 the
// region strip) for a track, through one CPlaySmsThread that the window owns and joins.
#pragma once

#include <functional>
#include <memory>

#include "gui/ChildWndPlaybackView.h"

class CChildWnd;
class CPlaySmsThread;
class CSmsTrack;

class SmsPlayback {
public:
    explicit SmsPlayback(CChildWnd& window);
    ~SmsPlayback();
    SmsPlayback(const SmsPlayback&) = delete;
    SmsPlayback& operator=(const SmsPlayback&) = delete;

    // 0: plays the window's selection, else from its time cursor, else the whole track, with the
    // synthesis type (Shift held: 7); snapBegin puts the begin on the nearer frame boundary.
    // 1: stops. 2: switches the region strip. 1 when a player started.
    int Request(int request, CSmsTrack* track, float type, bool snapBegin);
    // Space: stop while playing, else play.
    int Toggle(CSmsTrack* track, float type, bool snapBegin);
    // Stops a running player and joins it.
    void Stop();
    CPlaySmsThread* GetPlayer() const { return player_.get(); }
    // Called on each new player after its parameters are prepared and before it starts.
    std::function<void(CPlaySmsThread&)> prepare;

private:
    CChildWnd& window_;
    unsigned char outputMode_ = 1;
    CChildWndPlaybackView view_;
    std::unique_ptr<CPlaySmsThread> player_;
};
