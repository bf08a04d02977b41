// The workspace and view-layout manager as far as the application, its frames and the plot
// windows use it so far: no workspace can be opened yet, so every current-workspace
// operation reports 8.
// Its fields and operations carry the names and results of the full manager, which
// replaces this class.
#pragma once

#include <cstdint>

#include "gui/ViewManager.h"

class CWorkspace;

class CWorkspaceManager : public gui::ViewManager {
public:
    static constexpr int kMaxWorkspaces = 5;
    static constexpr int kViewKinds = 80;
    static constexpr unsigned char kRowEnd = 255;

    CWorkspaceManager();
    ~CWorkspaceManager() override;

    int CloseWorkspace(int index) override;
    int TileViews(bool repaint) override;
    int TileViewsOnResize() override;
    int ResetViewSizes(bool repaint);
    int FindViewInLayout(int kind, int* row, int* column) override;
    int GetLayoutIndex() const override { return LayoutIndex; }
    gui::SizeWeight& GetSizeWeight(int layout, int row, int column) override;
    int GetWorkspaceCount() const override { return WorkspaceCount; }
    bool GetMouseFilter(const void** view, std::uint32_t* time) const override;

    // What the plot windows read: the shared colours and fonts; no workspace yet, so linking
    // reports 8 (10 for a bad group first).
    const platform::Colour* GetDrawingColours() const override;
    const platform::Font& GetFont(int index) const override;
    gui::ViewWorkspace* GetCurrentWorkspace() override { return nullptr; }
    int SetLinkedRange(int group, CChildWnd* source, double lo, double hi, int sourceMask, bool post) override;
    int SetLinkedCursor(int group, double value) override;
    int SetLinkedValue(int group, CChildWnd* source, double value) override;

    int WorkspaceCount = 0;
    int CurrentIndex = 0;
    CWorkspace* Workspaces[kMaxWorkspaces] = {};
    signed char ActiveViewKind = -1;
    int LayoutIndex = 0;
    int MouseFilterOn = 0;
    const void* MouseFilterView = nullptr;
    std::uint32_t MouseFilterTime = 0;
    // 1 plays through the sound card ("MMAPIS"), 0 plays nothing ("DIRECTSOUND").
    unsigned char OutputSoundMethod = 1;
    gui::SizeWeight SizeWeights[2][kViewKinds][kViewKinds];
    unsigned char TileGrid[kViewKinds][kViewKinds];
};
