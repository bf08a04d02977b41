// The timbre-model view (view kind 42): the frames of one timbre model in three rows, "pitch",
// "dynamics" and "opening", placed by their values (CTimbreViewLayout). A click on a frame loads its
// sound and EpR track as the workspace's analysis data and opens the frame in the Timbre Frame window;
// '.' deletes the selected frame and saves the database.
#pragma once

#include "gui/ChildWnd.h"

class CTimbreDB;
class CTimbreModel;
class CWorkspace;
class CWorkspaceManager;

class CTimbreModelWnd : public CChildWnd {
public:
    static constexpr int kKind = 42;

    explicit CTimbreModelWnd(CTipMDIFrame* frame = nullptr);
    ~CTimbreModelWnd() override;

    // Shows the model (null: none): the workspace's current timbre model and phoneme, the caption.
    int SetTimbreModel(CTimbreModel* shown);
    int GetSelectedFramePoint(platform::Point* point) const;
    int HitTestFrame(int x, int y, int* list, int* frame) const;

    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int OnPlayButton(int) override { return 0; }
    int OnMouseMove(int keys, int x, int y) override;
    int OnLButtonDown(int keys, int x, int y) override;
    int OnCreate() override;
    int OnChar(int character) override;

    CTimbreDB* timbreDB = nullptr;
    CTimbreModel* model = nullptr;
    int selectedList = -1;
    int selectedFrame = -1;

private:
    CWorkspace* Workspace() const;
    CWorkspaceManager* Manager() const;
    // Loads frame `frame` of list `list` into the workspace and the Timbre Frame window.
    void OpenFrame(int list, int frame);
};
