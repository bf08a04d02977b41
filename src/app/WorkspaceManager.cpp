#include "app/WorkspaceManager.h"

#include <initializer_list>

#include "gui/SharedDrawing.h"

CWorkspaceManager::CWorkspaceManager()
{
    for (auto& row : TileGrid)
        for (unsigned char& cell : row)
            cell = kRowEnd;
    const std::initializer_list<std::initializer_list<int>> rows = {
        {42, 41, 52, 50, 45, 44, 49, 48, 47, 46}, {51}, {43}, {53, 54}, {55, 56, 57, 58}, {59, 60}, {37, 39},
        {38, 40}, {0, 10, 20}, {63}, {61}, {62}, {64}, {65}, {67}, {68}, {69}, {70}, {71}, {72}, {73}, {74}, {75},
        {76}, {77}, {66}, {2, 12, 22}, {3, 13, 23, 4, 14, 24}, {5, 15, 25}, {6, 16, 26}, {7, 17, 27}, {8, 18, 28},
        {9, 19, 29}, {1, 11, 21}, {78, 79}, {31, 32, 35}, {36, 33, 34}};
    int r = 0;
    for (const auto& kinds : rows) {
        int c = 0;
        for (int kind : kinds)
            TileGrid[r][c++] = static_cast<unsigned char>(kind);
        ++r;
    }
}

CWorkspaceManager::~CWorkspaceManager()
{
    while (WorkspaceCount > 0)
        CloseWorkspace(0);
}

int CWorkspaceManager::CloseWorkspace(int index)
{
    if (index < 0 || index >= WorkspaceCount)
        return 1;
    return 0;
}

int CWorkspaceManager::TileViews(bool)
{
    if (CurrentIndex < 0 || CurrentIndex >= WorkspaceCount)
        return 8;
    return 0;
}

int CWorkspaceManager::TileViewsOnResize()
{
    TileViews(true);
    return 0;
}

int CWorkspaceManager::ResetViewSizes(bool repaint)
{
    for (auto& row : SizeWeights[LayoutIndex])
        for (gui::SizeWeight& w : row)
            w = gui::SizeWeight{};
    TileViews(repaint);
    return 0;
}

int CWorkspaceManager::FindViewInLayout(int kind, int* row, int* column)
{
    *row = -1;
    *column = -1;
    const unsigned char wanted = static_cast<unsigned char>(kind);
    for (int r = 0; r < kViewKinds; ++r)
        for (int c = 0; c < kViewKinds; ++c)
            if (TileGrid[r][c] == wanted) {
                *row = r;
                *column = c;
                return 0;
            }
    return 0;
}

gui::SizeWeight& CWorkspaceManager::GetSizeWeight(int layout, int row, int column)
{
    return SizeWeights[layout & 1][row][column];
}

bool CWorkspaceManager::GetMouseFilter(const void** view, std::uint32_t* time) const
{
    *view = MouseFilterView;
    *time = MouseFilterTime;
    return MouseFilterOn != 0;
}

const platform::Colour* CWorkspaceManager::GetDrawingColours() const
{
    return gui::DrawingColours();
}

const platform::Font& CWorkspaceManager::GetFont(int index) const
{
    return gui::SharedFont(index);
}

int CWorkspaceManager::SetLinkedRange(int group, CChildWnd*, double, double, int, bool)
{
    if (CurrentIndex < 0 || CurrentIndex >= WorkspaceCount)
        return 8;
    return group < 0 || group > 3 ? 10 : 0;
}

int CWorkspaceManager::SetLinkedCursor(int group, double)
{
    if (CurrentIndex < 0 || CurrentIndex >= WorkspaceCount)
        return 8;
    return group < 0 || group > 3 ? 10 : 0;
}

int CWorkspaceManager::SetLinkedValue(int group, CChildWnd*, double)
{
    if (CurrentIndex < 0 || CurrentIndex >= WorkspaceCount)
        return 8;
    return group < 0 || group > 4 ? 10 : 0;
}
