// A plot window whose player reads the window class's own members on every step (its
// samples, through a draw of pane 0 under the window lock) until it is asked to stop. Closing
// the window while it plays shows whether the player ends before those members go: under
// AddressSanitizer a late read is a use after free, under ThreadSanitizer a race with the
// destruction, and a player nobody stops keeps the join waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "gui/ChildWnd.h"
#include "platform/Thread.h"
#include "platform/qt/ClientPainter.h"

class CPlayingWnd : public CChildWnd {
public:
    // stopsItself: the window class stops its player first thing in its destructor; without
    // it the owner must (the workspace manager, the stacked frame).
    explicit CPlayingWnd(bool stopsItself = true) : m_StopsItself(stopsItself)
    {
        m_Panes.resize(1);
        m_Panes[0].XTo = 1.0;
    }
    ~CPlayingWnd() override
    {
        if (m_StopsItself)
            StopPlayback();
    }

    void StartPlayer()
    {
        m_StopRequested.store(false);
        BeginPlayback(PlaybackControl{[this] { m_StopRequested.store(true); }, [this] { m_Player.join(); }});
        m_Player.start([this] {
            while (!m_StopRequested.load()) {
                if (Surface()) {
                    platform::ClientPainter dc(*Surface());
                    SetDrawMode(kDrawPlayPosition);
                    DrawPane(&dc, &m_Panes[0], false);
                    SetDrawMode(kDrawFull);
                } else {
                    DrawPane(nullptr, &m_Panes[0], false);
                }
                m_Steps.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            EndPlayback();
        });
    }

    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override
    {
        platform::Lock lock(WindowLock());
        double sum = 0.0;
        for (float v : m_Samples)
            sum += v;
        m_LastSum = sum;
        if (dc && !pane->PlotRect.isEmpty())
            dc->fillRect(pane->PlotRect, sum > 0.0 ? platform::Colour::rgb(0, 0, 96) : platform::Colour{});
        return CChildWnd::DrawPane(dc, pane, true);
    }

    std::atomic<int> m_Steps{0};

private:
    bool m_StopsItself;
    std::vector<float> m_Samples = std::vector<float>(4096, 0.25f);
    double m_LastSum = 0.0;
    std::atomic<bool> m_StopRequested{false};
    // Last, so it is destroyed first: its join would wait for ever on a player nobody stopped.
    platform::Thread m_Player;
};
