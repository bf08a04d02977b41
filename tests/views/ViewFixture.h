// A plot window of this layer in a headless host: 400 x 300 client pixels, shown and painted
// once, with the test workspace manager of the window tests registered.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "gui/FakeViewManager.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"

template <class Wnd> struct ViewFixture : ::testing::Test {
    ViewFixture() { resources::RegisterBitmaps(); }
    // Makes the window (the caller has configured it) and paints it once.
    Wnd& Show(std::unique_ptr<Wnd> w)
    {
        wnd = std::move(w);
        wnd->Create(&h.host());
        wnd->MoveWindow(platform::Rect{0, 0, 405, 305}, true);
        wnd->ShowWindow(true);
        h.pump();
        return *wnd;
    }
    platform::Image Paint()
    {
        wnd->Surface()->invalidateAll();
        h.pump();
        return wnd->Surface()->grab();
    }

    platform::testing::Harness h;
    FakeViewManager manager;
    std::unique_ptr<Wnd> wnd;
};
