#include "platform/qt/ShapeStamps.h"

#include <QImage>
#include <QLine>
#include <QList>
#include <QPainter>
#include <QPolygon>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <unordered_map>

namespace platform::qt {

namespace {

// Shapes larger than this are drawn by Qt each time.
constexpr int kMaxSide = 4096;
constexpr long long kMaxArea = 1 << 16;
// Entries kept per thread before the cache starts again.
constexpr std::size_t kMaxEntries = 1 << 15;

QImage Scratch(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(0u);
    return image;
}

// A painter set up as the image painter sets up its own: aliased, copy mode, no clip.
void Prepare(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

bool Set(const QImage& image, int x, int y)
{
    return (reinterpret_cast<const std::uint32_t*>(image.constScanLine(y))[x] & 0x00FFFFFFu) != 0;
}

template <class Value> struct Cache {
    std::unordered_map<std::uint64_t, std::optional<Value>> entries;
    const Value* find(std::uint64_t key, const auto& make)
    {
        auto it = entries.find(key);
        if (it == entries.end()) {
            if (entries.size() >= kMaxEntries)
                entries.clear();
            it = entries.emplace(key, make()).first;
        }
        return it->second ? &*it->second : nullptr;
    }
};

std::uint64_t Key(int a, int b, int c)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 40) ^
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(b)) << 8) ^ static_cast<std::uint64_t>(c);
}

std::optional<std::vector<StampSpan>> LearnLine(int dx, int dy, int width)
{
    const int margin = width + 2;
    const int w = std::abs(dx) + 2 * margin + 1, h = std::abs(dy) + 2 * margin + 1;
    const int ox = margin + (dx < 0 ? -dx : 0), oy = margin + (dy < 0 ? -dy : 0);
    QImage image = Scratch(w, h);
    {
        QPainter p(&image);
        Prepare(p);
        p.setPen(QPen(QColor(255, 255, 255), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLines(QList<QLine>{QLine(ox, oy, ox + dx, oy + dy)});
    }
    std::vector<StampSpan> spans;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w;) {
            if (!Set(image, x, y)) {
                ++x;
                continue;
            }
            int end = x + 1;
            while (end < w && Set(image, end, y))
                ++end;
            // A shape reaching the scratch border may be cut by it: draw it with Qt.
            if (x == 0 || end == w || y == 0 || y == h - 1)
                return std::nullopt;
            spans.push_back({y - oy, x - ox, end - ox});
            x = end;
        }
    }
    return spans;
}

std::optional<std::vector<int>> LearnQuad(int dx, int dy)
{
    // The bottom a few rows below both ends; the columns hold from their tops down to it.
    const int margin = 3, depth = 4;
    const int top = std::min(0, dy), bottom = std::max(0, dy) + depth;
    const int w = dx + 2 * margin + 1, h = bottom - top + 2 * margin + 1;
    const int ox = margin, oy = margin - top;
    QImage image = Scratch(w, h);
    {
        QPainter p(&image);
        Prepare(p);
        p.setPen(QPen(QColor(255, 255, 255), 1));
        p.setBrush(QColor(255, 255, 255));
        QPolygon quad;
        quad << QPoint(ox, oy) << QPoint(ox + dx, oy + dy) << QPoint(ox + dx, oy + bottom) << QPoint(ox, oy + bottom);
        p.drawPolygon(quad, Qt::OddEvenFill);
    }
    std::vector<int> tops(static_cast<std::size_t>(dx) + 1);
    for (int x = 0; x < w; ++x) {
        const int c = x - ox;
        int y = 0;
        while (y < h && !Set(image, x, y))
            ++y;
        if (c < 0 || c > dx) {
            if (y < h)
                return std::nullopt; // a pixel outside the columns
            continue;
        }
        if (y >= h)
            return std::nullopt;
        tops[static_cast<std::size_t>(c)] = y - oy;
        // Every row from the top down to the bottom row, and none below it.
        for (int r = y; r < h; ++r)
            if (Set(image, x, r) != (r <= oy + bottom))
                return std::nullopt;
    }
    return tops;
}

} // namespace

const std::vector<StampSpan>* LineStamp(int dx, int dy, int width)
{
    if (std::abs(dx) > kMaxSide || std::abs(dy) > kMaxSide ||
        (std::abs(dx) + 1LL) * (std::abs(dy) + 1LL) > kMaxArea || width < 1 || width > 64)
        return nullptr;
    thread_local Cache<std::vector<StampSpan>> cache;
    return cache.find(Key(dx, dy, width), [&] { return LearnLine(dx, dy, width); });
}

const std::vector<int>* QuadTops(int dx, int dy)
{
    if (dx <= 0 || dx > kMaxSide || std::abs(dy) > kMaxSide || (dx + 1LL) * (std::abs(dy) + 5LL) > kMaxArea)
        return nullptr;
    thread_local Cache<std::vector<int>> cache;
    return cache.find(Key(dx, dy, 0), [&] { return LearnQuad(dx, dy); });
}

} // namespace platform::qt
