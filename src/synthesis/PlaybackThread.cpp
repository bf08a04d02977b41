#include "synthesis/PlaybackThread.h"

CPlaybackThread::~CPlaybackThread()
{
    // A derived destructor has joined already; this only covers a player that never ran.
    thread_.join();
}

bool CPlaybackThread::Start()
{
    if (running_.load())
        return false;
    if (link.playingFlag) {
        int idle = 0;
        if (!link.playingFlag->compare_exchange_strong(idle, 1))
            return false;
    }
    thread_.join(); // a job that ran before has ended; its thread is collected here
    if (link.doneEvent)
        link.doneEvent->rearm();
    running_.store(true);
    thread_.start([this] {
        Run();
        End();
    });
    return true;
}

void CPlaybackThread::StopAndJoin()
{
    RequestStop();
    Join();
}

void CPlaybackThread::End()
{
    running_.store(false);
    if (link.playingFlag)
        link.playingFlag->store(0);
    if (link.doneEvent)
        link.doneEvent->signal();
}
