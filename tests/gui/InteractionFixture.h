// The three-pane window in the work area of a main frame (which shows its tips), holding a
// real track of three regions (0.3, 0.4 and 0.3 s, a frame every 10 ms) in a sound-analysis
// workspace whose manager knows the window; pane 0 draws the region strip and the band.
#pragma once

#include <cmath>
#include <memory>

#include "PlotFixture.h"
#include "gui/MainFrame.h"
#include "platform/Keys.h"
#include "platform/qt/PopupMenu.h"
#include "support/SmallTrack.h"

struct InteractionFixture : PlotFixture {
    static constexpr platform::MouseButton kLeft = platform::MouseButton::Left;
    static constexpr platform::MouseButton kRight = platform::MouseButton::Right;

    InteractionFixture()
    {
        frame.OnCreate();
        frame.Frame().setGeometry(platform::Rect{0, 0, 700, 500});
        frame.Frame().show();
        h.pump();
        wnd = std::make_unique<CThreePaneWnd>(&frame);
        wnd->Create(&frame.Frame().workArea());
        wnd->MoveWindow(platform::Rect{0, 0, 405, 305}, true);
        wnd->ShowWindow(true);
        track = testsupport::MakeSmallTrack({0.3, 0.4, 0.3}, 0.01);
        wnd->SetViewKind(0);
        wnd->SetDataObject(track.get());
        wnd->m_DrawOverlays = true;
        manager.views = {wnd.get()};
        h.pump();
        wnd->ClearDraws();
    }
    ~InteractionFixture() override
    {
        platform::setPopupAnswerer([](const platform::MenuItem&, platform::Point) { return 0; });
        wnd.reset();
    }

    // The client column of pane 0 that shows time t.
    int XOf(double t)
    {
        const PlotPane& p = pane(0);
        return static_cast<int>(std::lround(p.PlotRect.left + (t / p.XTo - p.XOffset) * p.PlotRect.width() * p.XZoom));
    }
    // The time pane 0 shows at client column x.
    double TimeAt(int x)
    {
        const PlotPane& p = pane(0);
        return ((x - p.PlotRect.left) / static_cast<double>(p.PlotRect.width()) / p.XZoom + p.XOffset) * p.XTo;
    }
    int StripY() { return pane(0).PlotRect.top + 3; }
    int BandY() { return pane(0).PlotRect.bottom - 3; }
    int InsideY() { return pane(0).PlotRect.top + 30; }
    platform::Colour PixelAt(int x, int y) { return surface().snapshot().pixel(x, y); }
    platform::Colour Colour(int index) { return wnd->DrawingColour(index); }
    std::string Tip() { return *frame.GetTipText(); }

    CMainFrame frame{&manager};
    std::unique_ptr<CSmsTrack> track;
};
