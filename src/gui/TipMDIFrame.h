// The base of the main frame and the stacked pop-up frames: one tip bubble at a time over
// the client area (multi-line, lines of their own colour), and the border drag that
// resizes tiled views by scaling the workspace manager's size weights.
#pragma once

#include <memory>
#include <string>

#include "gui/LayoutOwner.h"
#include "platform/Font.h"
#include "platform/Painter.h"
#include "platform/Sync.h"
#include "platform/qt/Application.h"
#include "platform/qt/TipOverlay.h"
#include "platform/qt/Window.h"

class CTipMDIFrame {
public:
    static constexpr int kNoDrag = 255;

    CTipMDIFrame();
    virtual ~CTipMDIFrame();

    // x, y: screen coordinates.
    void ShowTip(int x, int y, int show, const std::string& text);
    void HideTip();
    void DrawTip(int x, int y, int show, const std::string& text, platform::Colour textColour, int fill);
    // Draws the current tip into a window's image; (originX, originY) is that image's screen origin.
    void DrawTipText(platform::Painter& dc, int originX, int originY);
    // A copy of the tip text taken under the tip lock.
    std::unique_ptr<std::string> GetTipText();
    void DiscardTipBackground();

    // A view pressed near its right (horizontal) or bottom border starts a drag.
    void BeginBorderDrag(int x, int y, int horizontal, int kind, gui::LayoutOwner* layout);
    virtual void EndBorderDrag();
    // A mouse move while the frame has the mouse; screen coordinates.
    virtual void OnBorderDrag(platform::Point screen);
    virtual void OnKillFocus();

    // What the bubble looks like now (for the frame's owner and tests).
    bool IsTipShown() const { return m_TipShown != 0; }
    platform::Rect GetTipRect() const { return m_TipRect; }
    platform::Point GetTipAnchor() const { return platform::Point{m_TipAnchorX, m_TipAnchorY}; }
    int GetDraggedKind() const { return m_DraggedKind; }
    // Held by a window that takes the tip away and puts it back around its own drawing.
    platform::Mutex& TipMutex() { return m_TipMutex; }

    static const platform::Font& TipFont();

protected:
    // The frame's client area, where the bubble is laid; set by the subclass once it exists.
    void AttachClientArea(platform::Window* client);
    platform::Window* ClientArea() const { return m_Client; }
    virtual void SetDragCursor(int cursorId) = 0;
    virtual void CaptureMouse() = 0;
    virtual void ReleaseMouse() = 0;

private:
    void DrawTipLocked(int x, int y, int show, platform::Colour textColour, int fill);

    std::string m_TipText;
    int m_TipShown = 0;
    platform::Rect m_TipRect;
    int m_TipAnchorX = 0, m_TipAnchorY = 0;
    platform::Colour m_TextColour{};
    int m_Fill = 1;
    int m_DraggedKind = kNoDrag;
    int m_DragStartX = 0, m_DragStartY = 0;
    int m_DragHorizontal = 1;
    gui::LayoutOwner* m_LayoutOwner = nullptr;
    platform::Mutex m_TipMutex;

    platform::Window* m_Client = nullptr;
    std::unique_ptr<platform::TipOverlay> m_Overlay;
    // Tips raised by workers, on their way to the GUI thread.
    platform::GuiCallGuard m_GuiCalls;
};
