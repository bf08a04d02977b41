// A workspace manager with a shown main frame, for the headless tests of workspaces, loaders,
// tiling and links. Workspaces still open when a test ends are closed before the frame goes.
#pragma once

#include <gtest/gtest.h>

#include "app/WorkspaceManager.h"
#include "core/CoreChunks.h"
#include "gui/MainFrame.h"
#include "platform/qt/Harness.h"
#include "smsmodel/SmsModelChunks.h"

struct WorkspaceFixture : ::testing::Test {
    WorkspaceFixture()
    {
        gui::SetViewManager(&manager);
        RegisterCoreChunks();
        RegisterSmsModelChunks();
        frame.OnCreate();
        frame.Frame().setGeometry(platform::Rect{0, 0, 640, 480});
        frame.Frame().show();
        h.pump();
    }
    ~WorkspaceFixture() override
    {
        while (manager.WorkspaceCount > 0)
            manager.CloseWorkspace(0);
        gui::SetViewManager(nullptr);
    }

    // Creates a workspace of the type and returns its index.
    int Create(signed char type)
    {
        int index = -1;
        EXPECT_EQ(manager.CreateWorkspace(type, &index, &frame), kWorkspaceOk);
        return index;
    }
    int Activate(int index, int showCommand = kShowNormal)
    {
        return manager.WorkspaceCommand(index, kActivateWorkspace, nullptr, showCommand);
    }
    platform::Rect WorkArea() { return frame.Frame().workArea().clientRect(); }

    platform::testing::Harness h;
    CWorkspaceManager manager;
    CMainFrame frame{&manager};
};
