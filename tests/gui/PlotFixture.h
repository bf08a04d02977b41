// A three-pane plot window in a headless host: 400 x 300 client pixels (the window is 5 pixels
// larger for its border strip), shown and painted once, the draws of that first paint cleared.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "FakeViewManager.h"
#include "ThreePaneWnd.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"

struct PlotFixture : ::testing::Test {
    PlotFixture()
    {
        resources::RegisterBitmaps();
        wnd = std::make_unique<CThreePaneWnd>();
        wnd->Create(&h.host());
        wnd->MoveWindow(platform::Rect{0, 0, 405, 305}, true);
        wnd->ShowWindow(true);
        h.pump();
        wnd->ClearDraws();
    }
    platform::PlotSurface& surface() { return *wnd->Surface(); }
    PlotPane& pane(int i) { return wnd->m_Panes[i]; }
    // Panes drawn since the last clear, with their draw modes.
    std::vector<std::pair<int, int>> drawn()
    {
        std::vector<std::pair<int, int>> out;
        for (const auto& d : wnd->Draws())
            out.emplace_back(d.pane, d.mode);
        return out;
    }

    platform::testing::Harness h;
    FakeViewManager manager;
    std::unique_ptr<CThreePaneWnd> wnd;
};
