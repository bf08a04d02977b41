// A layout owner for tests: counts tilings and closes, answers the mouse filter it is given.
#pragma once

#include <cstdint>

#include "gui/LayoutOwner.h"

// Implements the layout calls over plain public fields, so a test sets the answers and reads the
// counters directly. The base is a parameter so that the same overrides can serve a wider
// interface, as FakeViewManager does with gui::ViewManager.
template <class Base = gui::LayoutOwner>
class FakeLayoutOf : public Base {
public:
    int TileViews(bool) override { ++tiles; return 8; }
    int TileViewsOnResize() override { return TileViews(true); }
    // Kind 0 sits at row 8, column 1, which is the cell of weights a border drag of that kind
    // changes.
    int FindViewInLayout(int kind, int* row, int* column) override
    {
        *row = kind == 0 ? 8 : -1;
        *column = kind == 0 ? 1 : -1;
        return 0;
    }
    int GetLayoutIndex() const override { return layout; }
    gui::SizeWeight& GetSizeWeight(int l, int r, int c) override { return weights[l][r][c]; }
    int GetWorkspaceCount() const override { return count; }
    int CloseWorkspace(int) override { --count; ++closes; return 0; }
    bool GetMouseFilter(const void** v, std::uint32_t* t) const override { *v = view; *t = time; return on; }

    int tiles = 0, layout = 0, count = 0, closes = 0;
    bool on = false;
    const void* view = nullptr;
    std::uint32_t time = 0;
    gui::SizeWeight weights[2][80][80];
};

using FakeLayout = FakeLayoutOf<>;
