// A plot window with three stacked panes that uses every area of the base: a waveform over
// time (pane 0), a pitch curve on a note axis (pane 1) and a spectrum in Hz (pane 2, zoom-link
// group 2), a caption with icon, a one-row tool strip, both zoom boxes, the unzoom box, both
// scroll bars and a play strip. Its data draw from caches made once (a min/max pyramid of the
// samples, one pitch per frame), so a redraw costs the pixels, not the data length. It records
// every pane drawing (pane, draw mode, thread) for the tests. Header-only: the benchmarks use it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "gui/AxisTicks.h"
#include "gui/ChildWnd.h"
#include "gui/SharedDrawing.h"
#include "platform/Thread.h"
#include "platform/qt/ClientPainter.h"
#include "smsmodel/SmsTrack.h"

class CThreePaneWnd : public CChildWnd {
public:
    struct DrawRecord {
        int pane;
        unsigned char mode;
        std::thread::id thread;
        const void* frame; // where the drawing's stack frame lay
    };

    static constexpr platform::Colour kBandColour = platform::Colour::rgb(200, 200, 200);
    static constexpr platform::Colour kBackground = platform::Colour::rgb(255, 255, 255);
    static constexpr platform::Colour kTrace = platform::Colour::rgb(0, 0, 160);

    explicit CThreePaneWnd(CTipMDIFrame* frame = nullptr)
    {
        m_pTipFrame = frame;
        m_CaptionShown = 1;
        m_CaptionText = "Three panes";
        m_CaptionIconShown = 1;
        m_CaptionIcon = platform::Image(20, 10, platform::Colour::rgb(0, 200, 0));
        m_XZoomBoxShown = m_YZoomBoxShown = m_UnzoomBoxShown = 1;
        m_HScrollBarShown = m_VScrollBarShown = 1;
        m_PlayStripShown = 1;
        m_PlayButtonCount = 2;
        m_PlayButtonWidths = {15, 15};
        m_PlayButtonBitmaps = {platform::Image(15, 15, platform::Colour::rgb(0, 128, 0)),
                               platform::Image(15, 15, platform::Colour::rgb(128, 0, 0))};
        m_ToolStripShown = 1;
        m_ToolStripHeight = 17;
        m_RowCount = 1;
        m_ToolRows[0].resize(3);
        m_ToolRows[0][0].Kind = ToolStripItem::kLabel;
        m_ToolRows[0][0].FixedWidth = 60;
        m_ToolRows[0][0].LabelText = "Gain";
        m_ToolRows[0][0].FillColour = platform::Colour::rgb(220, 220, 255);
        m_ToolRows[0][0].Font = gui::SharedFont(1);
        m_ToolRows[0][1].Kind = ToolStripItem::kButton;
        m_ToolRows[0][1].FixedWidth = 20;
        m_ToolRows[0][1].NormalBitmap = platform::Image(20, 16, platform::Colour::rgb(90, 90, 90));
        m_ToolRows[0][2].Kind = ToolStripItem::kLabel;
        m_ToolRows[0][2].FillColour = platform::Colour::rgb(255, 255, 220);
        m_ToolRows[0][2].Font = gui::SharedFont(1);
        m_ToolRows[0][2].LabelText = "ready";
        m_SelectionEnabled = 1;

        m_Panes.resize(3);
        for (int i = 0; i < 3; ++i) {
            PlotPane& p = m_Panes[i];
            p.PaneNumber = i;
            p.AxisBandColour = kBandColour;
            p.XAxis = p.YAxis = 1;
            p.XBandHeight = 15;
            p.YBandWidth = 35;
            p.XFont = p.YFont = gui::SharedFont(1);
            p.XAxisType = 4;
            p.XUnit = "sec";
            p.XTo = 1.0;
            p.YAxisType = 1;
            p.TimeCursorShown = 1;
            p.ValueCursorShown = 1;
        }
        m_Panes[0].YFrom = 1.0;
        m_Panes[0].YTo = -1.0;
        m_Panes[1].YAxisType = 9; // octaves relative to 440 Hz
        m_Panes[1].YFrom = 2.0;
        m_Panes[1].YTo = -2.0;
        m_Panes[1].YUnit = "Hz";
        m_Panes[2].XAxisType = 3;
        m_Panes[2].XUnit = "Hz";
        m_Panes[2].XTo = 22050.0;
        m_Panes[2].XLinkGroup = 2;
        m_Panes[2].YFrom = 0.0;
        m_Panes[2].YTo = -100.0;
        m_Panes[2].YUnit = "dB";
        m_Panes[2].CornerBox = 1;
        m_Spectrum.resize(1024);
        for (std::size_t k = 0; k < m_Spectrum.size(); ++k)
            m_Spectrum[k] = -20.0f - 60.0f * static_cast<float>(k) / 1024.0f - 10.0f * (k % 32 == 0);
    }

    ~CThreePaneWnd() override { StopPlayback(); }

    // Samples at a rate; the pyramid of block minima and maxima is made here, once.
    void SetSamples(std::vector<short> samples, int rate)
    {
        platform::Lock lock(WindowLock());
        m_Samples = std::move(samples);
        m_Rate = rate;
        m_Levels.clear();
        std::vector<std::pair<short, short>> level;
        for (std::size_t b = 0; b < m_Samples.size(); b += kBaseBlock) {
            const auto first = m_Samples.begin() + static_cast<std::ptrdiff_t>(b);
            const auto last =
                m_Samples.begin() + static_cast<std::ptrdiff_t>(std::min(b + kBaseBlock, m_Samples.size()));
            const auto mm = std::minmax_element(first, last);
            level.emplace_back(*mm.first, *mm.second);
        }
        while (!level.empty()) {
            m_Levels.push_back(level);
            if (level.size() == 1)
                break;
            std::vector<std::pair<short, short>> next;
            for (std::size_t i = 0; i < level.size(); i += 2) {
                auto m = level[i];
                if (i + 1 < level.size()) {
                    m.first = std::min(m.first, level[i + 1].first);
                    m.second = std::max(m.second, level[i + 1].second);
                }
                next.push_back(m);
            }
            level = std::move(next);
        }
    }

    // One pitch (Hz) per frame of the data object.
    void SetPitches(std::vector<float> pitches)
    {
        platform::Lock lock(WindowLock());
        m_Pitches = std::move(pitches);
    }

    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override
    {
        platform::Lock lock(WindowLock());
        const int index = static_cast<int>(pane - m_Panes.data());
        {
            std::lock_guard<std::mutex> g(m_DrawsMutex);
            m_Draws.push_back(DrawRecord{index, GetDrawMode(), std::this_thread::get_id(), __builtin_frame_address(0)});
        }
        const platform::Rect r = pane->PlotRect;
        if (!r.isEmpty() && dc) {
            dc->fillRect(r, kBackground);
            dc->setPen(kTrace);
            if (index == 0)
                DrawWave(*dc, *pane);
            else if (index == 1)
                DrawPitch(*dc, *pane);
            else
                DrawSpectrum(*dc, *pane);
            if (index == 0 && m_DrawOverlays) {
                DrawRegionStrip(dc, 0, 0);
                DrawMorphTimeEnvelope(dc, m_OverlayUsesValues, 0, 0);
            }
            DrawTimeCursors(dc, index, 0, 0, false);
            DrawValueCursor(dc, index, 0, 0);
        }
        return CChildWnd::DrawPane(dc, pane, true);
    }

    std::vector<DrawRecord> Draws()
    {
        std::lock_guard<std::mutex> g(m_DrawsMutex);
        return m_Draws;
    }
    void ClearDraws()
    {
        std::lock_guard<std::mutex> g(m_DrawsMutex);
        m_Draws.clear();
    }

    // A playback thread as the sound player runs one: it marks the play position in pane 0 with
    // draw mode 2 through a client painter, until asked to stop; its last act ends the playback.
    void StartPlayer(int steps)
    {
        m_StopPlayer.store(false);
        BeginPlayback(PlaybackControl{[this] { m_StopPlayer.store(true); }, [this] { m_Player.join(); }});
        m_Player.start([this, steps] {
            for (int k = 0; (steps < 0 || k < steps) && !m_StopPlayer.load(); ++k) {
                {
                    platform::ClientPainter dc(*Surface());
                    const unsigned char saved = GetDrawMode();
                    SetDrawMode(kDrawPlayPosition);
                    m_PrevPlayCursorTime.store(m_PlayCursorTime.load());
                    m_PlayCursorTime.store(0.001 * k);
                    m_PlayCursorShown.store(1);
                    DrawPane(&dc, &m_Panes[0], false);
                    DrawCaption(&dc, true, (k / 5) % 2 != 0);
                    SetDrawMode(saved);
                }
                // A player waits for the sound device between cursor updates.
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            EndPlayback();
        });
    }

    std::atomic<bool> m_StopPlayer{false};
    // Pane 0 shows the region strip and the synchronisation band over its data.
    bool m_DrawOverlays = false;
    bool m_OverlayUsesValues = false;

private:
    static constexpr std::size_t kBaseBlock = 64;

    int YOf(const PlotPane& p, double v) const
    {
        return p.PlotRect.top + gui::TruncToInt((v - YWindowStart(p)) / YWindowWidth(p) * p.PlotRect.height());
    }

    // Min and max of samples [s0, s1) from the pyramid: whole blocks of the coarsest level
    // whose block is at most half the span, the samples themselves for short spans.
    std::pair<short, short> MinMax(std::size_t s0, std::size_t s1) const
    {
        s1 = std::min(s1, m_Samples.size());
        if (s0 >= s1)
            return {0, 0};
        const std::size_t n = s1 - s0;
        if (n <= 2 * kBaseBlock || m_Levels.empty()) {
            const auto mm = std::minmax_element(m_Samples.begin() + static_cast<std::ptrdiff_t>(s0),
                                                m_Samples.begin() + static_cast<std::ptrdiff_t>(s1));
            return {*mm.first, *mm.second};
        }
        std::size_t level = 0, block = kBaseBlock;
        while (level + 1 < m_Levels.size() && block * 4 <= n) {
            ++level;
            block *= 2;
        }
        std::pair<short, short> m{32767, -32768};
        for (std::size_t b = s0 / block; b <= (s1 - 1) / block && b < m_Levels[level].size(); ++b) {
            m.first = std::min(m.first, m_Levels[level][b].first);
            m.second = std::max(m.second, m_Levels[level][b].second);
        }
        return m;
    }

    void DrawWave(platform::Painter& dc, const PlotPane& p) const
    {
        if (m_Samples.empty() || m_Rate <= 0)
            return;
        const double start = XWindowStart(p), width = XWindowWidth(p);
        const int w = p.PlotRect.width();
        for (int x = 0; x < w; ++x) {
            const double t0 = start + width * x / w, t1 = start + width * (x + 1) / w;
            const auto s0 = static_cast<std::size_t>(std::max(t0 * m_Rate, 0.0));
            const auto s1 = static_cast<std::size_t>(std::max(t1 * m_Rate, 0.0)) + 1;
            const auto m = MinMax(s0, s1);
            const int yTop = YOf(p, m.second / 32768.0), yBottom = YOf(p, m.first / 32768.0);
            dc.moveTo(p.PlotRect.left + x, yTop);
            dc.lineTo(p.PlotRect.left + x, yBottom + 1);
        }
    }

    void DrawPitch(platform::Painter& dc, const PlotPane& p) const
    {
        const double period = m_pDataObject ? m_pDataObject->GetFramePeriod() : 0.0;
        if (m_Pitches.empty() || period <= 0.0)
            return;
        const double start = XWindowStart(p), width = XWindowWidth(p);
        const int w = p.PlotRect.width();
        for (int x = 0; x < w; ++x) {
            const double t = start + width * x / w;
            const auto frame = static_cast<std::size_t>(std::max(t / period, 0.0));
            if (frame >= m_Pitches.size())
                break;
            const int y = YOf(p, std::log2(m_Pitches[frame] / 440.0));
            if (x == 0)
                dc.moveTo(p.PlotRect.left, y);
            else
                dc.lineTo(p.PlotRect.left + x, y);
        }
    }

    void DrawSpectrum(platform::Painter& dc, const PlotPane& p) const
    {
        const double start = XWindowStart(p), width = XWindowWidth(p);
        const int w = p.PlotRect.width();
        for (int x = 0; x < w; ++x) {
            const double hz = start + width * x / w;
            const auto bin =
                std::min<std::size_t>(static_cast<std::size_t>(std::max(hz / 22050.0 * 1024.0, 0.0)), 1023);
            const int y = YOf(p, m_Spectrum[bin]);
            if (x == 0)
                dc.moveTo(p.PlotRect.left, y);
            else
                dc.lineTo(p.PlotRect.left + x, y);
        }
    }

    std::vector<short> m_Samples;
    int m_Rate = 0;
    std::vector<std::vector<std::pair<short, short>>> m_Levels;
    std::vector<float> m_Pitches;
    std::vector<float> m_Spectrum;
    std::mutex m_DrawsMutex;
    std::vector<DrawRecord> m_Draws;
    platform::Thread m_Player;
};
