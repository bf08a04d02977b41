// The "Articulation functions" view (kind 34) of a singer-template workspace: draws the workspace's five
// articulation envelopes over x 0..1, each in its own colour and with its own zoom, and edits the
// selected one point by point (drag, Shift adds, Ctrl deletes). Its context menu loads and saves all
// five in one file. The envelopes belong to the workspace; edits hold its articulation lock, and each
// one asks the Articulation view (and for "Articulation" the model-space view) to redraw.
#pragma once

#include <array>
#include <memory>

#include "gui/ChildWnd.h"
#include "gui/TipButton.h"

class CEnvelope;

class CArticulationFunctionsWnd : public CChildWnd {
public:
    static constexpr int kFunctions = 5;
    static constexpr int kFirstFunctionCommand = 407; // 407 .. 410, 413
    static constexpr int kLoadCommand = 418;
    static constexpr int kSaveCommand = 419;
    static constexpr int kTolerance = 10; // pixels

    CArticulationFunctionsWnd(const platform::Font* fonts, CTipMDIFrame* frame);
    ~CArticulationFunctionsWnd() override;

    int OnCreate() override;
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int DrawToolStrip(platform::Painter* dc, bool buttonsOnly) override;
    int OnMouseMove(int keys, int x, int y) override;
    int OnLButtonDown(int keys, int x, int y) override;
    int OnLButtonUp(int keys, int x, int y) override;
    int UpdateCursor() override;
    int ShowContextMenu(platform::Point client) override;
    bool handles(int id) const override;
    void onCommand(int id) override;

    void SelectFunction(int i);
    // The workspace's envelope of function i, or null.
    CEnvelope* Function(int i) const;
    void OnLoadFunctions();
    void OnSaveFunctions();

    signed char SelectedFunction = 0;
    int Dragging = 0;
    int SelectedPoint = -1;
    int DragCursorOn = 0;
    std::array<double, kFunctions> FunctionXOffset{0, 0, 0, 0, 0};
    std::array<double, kFunctions> FunctionXZoom{1, 1, 1, 1, 1};
    std::array<double, kFunctions> FunctionXStart{0, 0, 0, 0, 0};
    std::array<double, kFunctions> FunctionXEnd{1, 1, 1, 1, 1};
    std::array<double, kFunctions> FunctionYOffset{0, 0, 0, 0, 0};
    std::array<double, kFunctions> FunctionYZoom{1, 2, 1, 1, 1};
    std::array<double, kFunctions> FunctionYTop{1.1, 0, 2.1, 1.1, 21};
    std::array<double, kFunctions> FunctionYBottom{-0.1, -100, 0.4, -0.1, -41};

    // The colour index of function i's curve (drawing colours 9, 6, 13, 15, 4).
    static int CurveColour(int i);

private:
    // The pane's view of function i (x and y ranges, offsets and zooms).
    void TakeView(PlotPane& p, int i) const;
    // The selected function's value pair under client point (x, y), and the tolerances.
    void ValueAt(int x, int y, double* vx, double* vy, double* tx, double* ty) const;
    // After a point edit: the other articulation views are told.
    void EditDone();

    const platform::Font* m_pFonts;
    std::array<std::unique_ptr<CTipButton>, kFunctions> m_Buttons;
    std::array<platform::Colour, kFunctions> m_TextColours{};
};
