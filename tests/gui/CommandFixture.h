// A plot window on a real track of three regions (0.3, 0.4 and 0.3 s, a frame every 10 ms) with
// a linked copy, whose region and selection commands are chosen from the real context menus.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "InteractionFixture.h"
#include "platform/qt/PopupMenu.h"
#include "smsmodel/SmsRegion.h"
#include "support/TempDir.h"

namespace ui = platform::testing;

struct CommandFixture : InteractionFixture {
    CommandFixture()
    {
        linked = testsupport::MakeSmallTrack({0.3, 0.4, 0.3}, 0.01);
        manager.workspace.linked = linked.get();
    }
    // The window shows `t` (the fixture's track is replaced).
    void Show(std::unique_ptr<CSmsTrack> t)
    {
        track = std::move(t);
        wnd->SetDataObject(track.get());
        h.pump();
    }
    // A right double-click on the region strip over time t, answered with the command.
    void RegionCommand(double t, int id) { Choose(platform::Point{XOf(t), StripY()}, id); }
    // A selection of track times a .. b, then a right double-click inside pane 0 answered with the command.
    void SelectionCommand(double a, double b, int id)
    {
        wnd->m_SelectionPresent = 1;
        wnd->m_SelXStart = a;
        wnd->m_SelXEnd = b;
        Choose(platform::Point{XOf((a + b) / 2), InsideY()}, id);
    }
    void Choose(platform::Point p, int id)
    {
        platform::setPopupAnswerer([id](const platform::MenuItem&, platform::Point) { return id; });
        ui::doubleClick(surface(), kRight, p);
        h.pump();
    }
    std::vector<float> Pitches(const CSmsRegion& r)
    {
        std::vector<float> out;
        for (int j = 0; j < r.GetFrameCount(); ++j)
            out.push_back(r.GetFrame(j)->GetStoredPitch());
        return out;
    }
    std::vector<double> Times(const CSmsRegion& r)
    {
        std::vector<double> out;
        for (int j = 0; j < r.GetFrameCount(); ++j)
            out.push_back(r.GetFrame(j)->GetTime());
        return out;
    }
    // Region starts of a track.
    static std::vector<double> Starts(const CSmsTrack& t)
    {
        std::vector<double> out;
        for (int i = 0; i < t.GetRegionCount(); ++i)
            out.push_back(std::round(t.GetRegionStart(i) * 1000.0) / 1000.0);
        return out;
    }

    std::unique_ptr<CSmsTrack> linked;
    testsupport::TempDir dir;
};
