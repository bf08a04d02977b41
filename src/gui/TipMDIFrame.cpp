/*
 * Keeps one tip bubble over a client area and turns border drags into new size weights. A tip
 * request stores its text under m_TipMutex and is drawn by DrawTipLocked, at once on the GUI
 * thread or through m_GuiCalls from another. The remembered text, anchor, colour and fill let
 * DrawTipText paint the tip into a view's own image. A drag runs from BeginBorderDrag through
 * OnBorderDrag calls to EndBorderDrag. AttachClientArea has to come first, since no bubble is
 * drawn without a client.
 */
#include "gui/TipMDIFrame.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

#include "platform/Image.h"
#include "platform/qt/Application.h"
#include "platform/qt/ImagePainter.h"

namespace {

constexpr platform::Colour kOrdinaryLineFill = platform::Colour::rgb(200, 200, 0);
constexpr platform::Colour kColourLineFillInViews = platform::Colour::rgb(100, 100, 200);

// Lines at each "/n" found after the first character; the markers are dropped.
std::vector<std::string> SplitTipLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The search starts at index 1, so a marker at the very front stays as text. "a/n/nb" gives
    // "a", an empty line and "b"; an empty text gives one empty line.
    std::size_t marker = text.find("/n", 1);
    while (marker != std::string::npos) {
        lines.push_back(text.substr(start, marker - start));
        start = marker + 2;
        marker = text.find("/n", std::max(start, std::size_t(1)));
    }
    lines.push_back(text.substr(start));
    return lines;
}

bool IsColourLine(const std::string& line)
{
    // Something, such as a blank, has to stand before "/c"; a line that begins with it is an
    // ordinary one.
    const std::size_t marker = line.find("/c");
    return marker != std::string::npos && marker > 0;
}

// The text a colour line shows: from the character after its first four words and their blanks.
std::string ColourLineText(const std::string& line, platform::Colour* colour)
{
    char word[256];
    int r = 0, g = 0, b = 0;
    // The width 255 leaves room for the terminator in word. Numbers that cannot be read stay 0.
    std::sscanf(line.c_str(), "%255s %d %d %d", word, &r, &g, &b);
    *colour = platform::Colour::rgb(r, g, b);
    std::istringstream words(line);
    std::string w;
    std::size_t start = 0;
    for (int i = 0; i < 4 && words >> w; ++i)
        start += w.size() + 1;
    // Allows for one blank in front of "/c". In " /c 10 20 30 Hot" the four words with their
    // blanks count 3 + 3 + 3 + 3 = 12, and the text starts at 13.
    start += 1;
    return start < line.size() ? line.substr(start) : std::string();
}

}  // namespace

CTipMDIFrame::CTipMDIFrame() = default;

CTipMDIFrame::~CTipMDIFrame() = default;

const platform::Font& CTipMDIFrame::TipFont()
{
    static const platform::Font font{"Comic Sans MS", 75};
    return font;
}

void CTipMDIFrame::AttachClientArea(platform::Window* client)
{
    m_Client = client;
    // Replaces any earlier overlay; a null client just drops it.
    m_Overlay = client ? std::make_unique<platform::TipOverlay>(*client) : nullptr;
}

void CTipMDIFrame::ShowTip(int x, int y, int show, const std::string& text)
{
    // Reuses the text colour and fill of the last tip drawn.
    DrawTip(x, y, show, text, m_TextColour, m_Fill);
}

void CTipMDIFrame::HideTip()
{
    ShowTip(0, 0, 0, "");
}

void CTipMDIFrame::DrawTip(int x, int y, int show, const std::string& text, platform::Colour textColour, int fill)
{
    platform::Lock lock(m_TipMutex);
    // Stored before the thread check, so GetTipText returns the new text even while the bubble is
    // still queued. A queued call draws the text it finds when it runs, but with the position and
    // colours of its own request.
    m_TipText = text;
    if (!platform::onGuiThread()) {
        // Windows belong to the GUI thread: the bubble follows through the event queue, unless
        // the frame has gone by then.
        m_GuiCalls.post([this, x, y, show, textColour, fill] {
            platform::Lock again(m_TipMutex);
            DrawTipLocked(x, y, show, textColour, fill);
        });
        return;
    }
    DrawTipLocked(x, y, show, textColour, fill);
}

// The caller holds m_TipMutex. x and y are screen coordinates and are turned into client ones for
// the bubble.
void CTipMDIFrame::DrawTipLocked(int x, int y, int show, platform::Colour textColour, int fill)
{
    if (!show) {
        if (m_TipShown && m_Overlay)
            m_Overlay->hideTip();
        m_TipShown = 0;
        return;
    }
    if (m_TipText.empty() || !m_Client)
        return;
    m_TipAnchorX = x;
    m_TipAnchorY = y;
    const platform::Point client = m_Client->toClient(platform::Point{x, y});
    const std::vector<std::string> lines = SplitTipLines(m_TipText);
    std::vector<std::string> shown;
    std::vector<platform::Colour> fills;
    std::vector<platform::Point> sizes;
    int width = 0, height = 0;
    for (const std::string& line : lines) {
        platform::Colour lineFill = kOrdinaryLineFill;
        std::string text = line;
        if (IsColourLine(line))
            text = ColourLineText(line, &lineFill);
        // Lines are measured as written; a colour line then shows only its final words.
        const platform::Point size = platform::measureText(TipFont(), line);
        width = std::max(width, size.x);
        height += size.y;
        shown.push_back(text);
        fills.push_back(lineFill);
        sizes.push_back(size);
    }
    const platform::Rect area = m_Client->clientRect();
    // How far the bubble would pass the right limit, 15 pixels inside the edge. With client.x 900,
    // width 120 and area.right 1000 it is 1030 - 985 = 45, so the bubble moves left to span 865 to
    // 985.
    const int dx = std::max(0, client.x + width + 10 - (area.right - 15));
    const int dy = std::max(0, client.y + height + 12 - (area.bottom - 10));
    // The anchor moves by the same amount, so DrawTipText, which works from the anchor, puts its
    // copy in the same place as the bubble.
    m_TipAnchorX -= dx;
    m_TipAnchorY -= dy;
    m_TipRect = platform::Rect{client.x - dx + 10, client.y - dy + 12, client.x - dx + 10 + width,
                               client.y - dy + 12 + height};

    // Untouched pixels stay transparent: the views under the bubble show through its gaps.
    platform::Image bubble(width, height);
    std::fill_n(bubble.bits(), static_cast<std::size_t>(width) * height, 0u);
    platform::ImagePainter painter(bubble);
    painter.setFont(TipFont());
    painter.setTextColour(textColour);
    int top = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Each line's fill is as wide as that line, not as the whole bubble; with fill 0 the text
        // stands on a transparent ground.
        if (fill)
            painter.fillRect(platform::Rect{0, top, sizes[i].x, top + sizes[i].y}, fills[i]);
        painter.text(0, top, shown[i]);
        top += sizes[i].y;
    }
    if (m_Overlay)
        m_Overlay->showTip(bubble, m_TipRect);
    m_TipShown = 1;
    // Kept for the next ShowTip and for DrawTipText.
    m_TextColour = textColour;
    m_Fill = fill;
}

void CTipMDIFrame::DrawTipText(platform::Painter& dc, int originX, int originY)
{
    platform::Lock lock(m_TipMutex);
    if (m_TipText.empty())
        return;
    dc.setFont(TipFont());
    dc.setTextColour(m_TextColour);
    // Turns the screen anchor into image coordinates with the bubble's own offsets of 10 and 12:
    // anchor x 500 over an image at 300 gives 210.
    const int x = m_TipAnchorX - originX + 10;
    int y = m_TipAnchorY - originY + 12;
    for (const std::string& line : SplitTipLines(m_TipText)) {
        std::string text = line;
        platform::Colour lineFill = kOrdinaryLineFill;
        if (IsColourLine(line)) {
            text = line.substr(line.find("/c"));
            lineFill = kColourLineFillInViews;
        }
        const platform::Point size = dc.textExtent(text);
        if (m_Fill)
            dc.fillRect(platform::Rect{x, y, x + size.x, y + size.y}, lineFill);
        dc.text(x, y, text);
        y += size.y;
    }
}

std::unique_ptr<std::string> CTipMDIFrame::GetTipText()
{
    platform::Lock lock(m_TipMutex);
    return std::make_unique<std::string>(m_TipText);
}

void CTipMDIFrame::DiscardTipBackground()
{
    platform::Lock lock(m_TipMutex);
    m_TipShown = 0;
}

void CTipMDIFrame::BeginBorderDrag(int x, int y, int horizontal, int kind, gui::LayoutOwner* layout)
{
    m_DragStartX = x;
    m_DragStartY = y;
    m_DraggedKind = kind;
    m_DragHorizontal = horizontal;
    // Kept but not owned; the layout owner has to outlive the drag.
    m_LayoutOwner = layout;
    SetDragCursor(horizontal ? platform::kCursorSizeWidth : platform::kCursorSizeHeight);
    CaptureMouse();
}

void CTipMDIFrame::EndBorderDrag()
{
    ReleaseMouse();
    m_DraggedKind = kNoDrag;
}

void CTipMDIFrame::OnBorderDrag(platform::Point screen)
{
    if (!m_LayoutOwner)
        return;
    const int dx = screen.x - m_DragStartX, dy = screen.y - m_DragStartY;
    int row = -1, column = -1;
    m_LayoutOwner->FindViewInLayout(m_DraggedKind, &row, &column);
    const int layout = m_LayoutOwner->GetLayoutIndex();
    // Each pixel changes the weight by half a percent: 20 pixels give 1.1 and -40 give 0.8. One
    // move at most halves or doubles it, which is reached at -100 and 200 pixels.
    const float factor = std::clamp(1.0f + 0.005f * static_cast<float>(m_DragHorizontal ? dx : dy), 0.5f, 2.0f);
    // A kind outside the grid has no weight to change.
    if (row >= 0 && column >= 0) {
        gui::SizeWeight& own = m_LayoutOwner->GetSizeWeight(layout, row, column);
        gui::SizeWeight& first = m_LayoutOwner->GetSizeWeight(layout, row, 0);
        // In layout 0 a width belongs to the cell itself and a height to the row's column 0. In
        // the other layouts it is the other way round.
        float& weight = m_DragHorizontal ? (layout == 0 ? own.WidthWeight : first.WidthWeight)
                                         : (layout == 0 ? first.HeightWeight : own.HeightWeight);
        // A weight of zero or less is left as it is.
        if (weight > 0)
            weight *= factor;
    }
    m_LayoutOwner->TileViews(true);
    SetDragCursor(m_DragHorizontal ? platform::kCursorSizeWidth : platform::kCursorSizeHeight);
    // The next move is measured from here, since this one is already in the weight; two moves of
    // 20 pixels multiply it by 1.1 twice, giving 1.21.
    m_DragStartX = screen.x;
    m_DragStartY = screen.y;
    ShowTip(0, 0, 0, "");
}

void CTipMDIFrame::OnKillFocus()
{
    ShowTip(0, 0, 0, "");
}
