// The timbre-database view (view kind 41): a horizontal strip with one cell per timbre model, showing
// the phoneme and the frame counts of its three lists (a cross when all are empty). A click on a cell
// shows that model in the timbre-model view.
#pragma once

#include "gui/ChildWnd.h"

class CTimbreDB;
class CTimbreModel;

class CTimbreDBWnd : public CChildWnd {
public:
    static constexpr int kKind = 41;

    explicit CTimbreDBWnd(CTipMDIFrame* frame = nullptr);
    ~CTimbreDBWnd() override;

    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int OnPlayButton(int) override { return 0; }
    int FormatCursorText(double, double, int, std::string* out) override;
    int OnLButtonDown(int keys, int x, int y) override;
    int OnCreate() override;
    void OnHScroll(int code, int position, platform::ScrollBar* bar) override;

    // The model in the cell, null outside.
    CTimbreModel* ModelAt(int index) const;
    int ModelCount() const;
    // The scroll bar's range as the last drawing set it.
    int ScrollRange() const { return m_ScrollRange; }

    // A colour with each channel multiplied by factor, truncated and clamped at 255.
    static platform::Colour ScaleColour(platform::Colour colour, double factor);
    // The timbre views' grid row: a fixed height of 79 pixels plus the caption band and the bar; the
    // model view's cell also half the row's width.
    static void FixViewRow(gui::ViewManager* manager, int kind, bool halfCell);
    // The look the timbre lists share: a caption with that text, one pane of "Confidence" over 0 .. 1.
    static void SetListLook(CChildWnd& wnd, const char* caption);

    CTimbreDB* timbreDB = nullptr;
    int cellWidth = 18;
    int selectedModel = 0;

private:
    int m_ScrollRange = 0;
};
