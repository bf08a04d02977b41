// Plot-window base: the overlays window classes draw over pane 0 (the region strip with its
// boundaries, markers, unit labels and phonetic state scores; the synchronisation band of the
// time map in morph workspaces) and the region attribute commands of the region menu.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "gui/ChildWnd.h"
#include "gui/ChildWndSupport.h"
#include "gui/SharedDrawing.h"
#include "platform/qt/ClientPainter.h"
#include "recognition/PhoneticDictionary.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

using gui::kHybSynchronizeTime;
using gui::TruncToInt;
using platform::Rect;

// Drawing colours of the overlays.
constexpr int kBestStateColour = 13;
constexpr int kMarkerColour = 16;
constexpr int kBoundaryColour = 40;
constexpr int kEvenSegmentColour = 42;
constexpr int kOddSegmentColour = 45;
constexpr int kSelectedSegmentLight = 47;
constexpr int kSelectedSegmentFill = 48;
constexpr int kSelectedSegmentDark = 49;
constexpr int kArrowColours[3] = {50, 51, 52};
constexpr int kCurrentRegionFill = 51;
constexpr int kSegmentLight = 4;
constexpr int kSegmentDark = 1;
constexpr int kLabelHeight = 11;
constexpr int kScoreHeight = 13;

// The colour of a unit's label box: 25 colours from colour 2 on.
int UnitLabelColour(int unit)
{
    // Unit 0 gets colour 2, unit 24 gets 26, and unit 25 wraps round to 2 again. The unit must not
    // be negative, which holds because callers pass only indices that DictionaryUnit accepted.
    return unit % 25 + 2;
}

// The colour of a unit's score boxes: colour unit + 2, while that is a drawing colour.
int UnitScoreColour(int unit)
{
    // Past the end of the colour table the score boxes fall back to the wrapped label colour, so
    // the index handed to DrawingColour stays a valid one.
    return unit + 2 < gui::kDrawingColourCount ? unit + 2 : UnitLabelColour(unit);
}

// A unit byte as an index of the dictionary, -1 when it names no unit there.
int DictionaryUnit(const CPhoneticDictionary* dictionary, unsigned char unit)
{
    // The byte is read as signed, so 128 to 255 turn negative (255 becomes -1) and name no unit. A
    // unit with a null name is refused too, which lets callers build strings from GetUnitName
    // without a check of their own.
    const int u = static_cast<signed char>(unit);
    return dictionary && u >= 0 && u < dictionary->GetUnitCount() && dictionary->GetUnitName(u) ? u : -1;
}

} // namespace

// Looks up the three colours of a region kind. Each output pointer may be null when the caller has
// no use for that colour.
int CChildWnd::GetRegionTypeColours(int type, int* fill, int* darkEdge, int* lightEdge)
{
    static constexpr int kTable[8][3] = {{22, 23, 21}, {25, 26, 24}, {28, 29, 27}, {31, 33, 30},
                                         {35, 36, 34}, {38, 39, 37}, {0, 0, 0},    {2, 3, 1}};
    // Rows hold fill, dark edge, light edge in that order. A kind outside 0 to 7 takes row 6, so
    // its three colours are all 0.
    const int* row = type >= 0 && type < 8 ? kTable[type] : kTable[6];
    if (fill)
        *fill = row[0];
    if (darkEdge)
        *darkEdge = row[1];
    if (lightEdge)
        *lightEdge = row[2];
    return 0;
}

void CChildWnd::DrawDashes(platform::Painter& dc, int x, int fromY, int toY, int colour)
{
    dc.setPen(DrawingColour(colour));
    // Each period of 10 pixels is 5 drawn and 5 left open, and the last dash is cut at toY: from
    // 20 to 43 the dashes are 20-25, 30-35 and 40-43.
    for (int y = fromY; y < toY; y += 10) {
        dc.moveTo(x, y);
        dc.lineTo(x, std::min(y + 5, toY));
    }
}

// Small arrow heads at an edge every 20 pixels from fromY toward toY.
void CChildWnd::DrawEdgeArrows(platform::Painter& dc, int x, int fromY, int toY)
{
    // The sign of the step lets one loop run down the pane for region edges and up it for the
    // morph segments. Equal ends draw nothing.
    const int step = toY >= fromY ? 20 : -20;
    for (int y = fromY; step > 0 ? y < toY : y > toY; y += step)
        for (int i = 0; i < 3; ++i) {
            dc.setPen(DrawingColour(kArrowColours[i]));
            // The three rows narrow downwards, from x-3..x+4 to x-2..x+3 to x-1..x+2, so the head
            // points down whichever way the series runs.
            dc.moveTo(x - 3 + i, y + i);
            dc.lineTo(x + 4 - i, y + i);
        }
}

// Draws in layers, later ones over earlier: region bands and boundaries, then unit labels and
// scores, then markers. dx and dy shift the pane's rectangle for painters with another origin. The
// early returns all come before the clip is set, so none leaves the painter clipped.
int CChildWnd::DrawRegionStrip(platform::Painter* dc, int dx, int dy)
{
    if (!dc || !m_RegionsShown || !m_pDataObject || m_Panes.empty())
        return 0;
    const CSmsTrack& track = *m_pDataObject;
    // Held until the function returns, because the region pointers and the count n are used
    // throughout the drawing.
    platform::Lock trackLock(track.GetLock());
    const int n = track.GetRegionCount();
    const PlotPane& p0 = m_Panes[0];
    // xOf divides by XTo, so an axis ending at 0 cannot be drawn.
    if (n == 0 || p0.XTo == 0.0)
        return 0;
    const CPhoneticDictionary* dictionary = m_pWorkspace ? m_pWorkspace->GetPhoneticDictionary() : nullptr;
    // A frame's scores are laid out as one block per region, in region order, with as many entries
    // as the region's unit has states. A region without a known unit takes no entries, and a
    // negative count becomes 0 before it is widened to an unsigned size.
    auto states = [&](int region) {
        const int u = DictionaryUnit(dictionary, track.GetRegion(region)->GetPhoneticUnit());
        return u >= 0 ? std::max(dictionary->GetUnitStateCount(u), 0) : 0;
    };

    // 1. The best phonetic state of the frame under the time cursor.
    const std::vector<double>* scores = nullptr;
    // Stays -1 when no score qualifies, and then no state index matches it in the score loop
    // below.
    int best = -1;
    if (m_PhoneticScoresShown && !m_PhoneticFrameScores.empty() && dictionary && dictionary->GetUnitCount() > 0 &&
        dictionary->GetUnitStateCount(0) > 0) {
        const double period = track.GetFramePeriod();
        // The frame is the whole number of periods before the cursor: 0.057 s at a period of 0.01
        // s gives frame 5. The clamp is done on the double before the cast, so times before the
        // start or past the end take the first or last frame, and NaN takes frame 0.
        const double f = period > 0.0 ? std::trunc(p0.TimeCursorValue / period) : 0.0;
        const double last = static_cast<double>(m_PhoneticFrameScores.size() - 1);
        scores = &m_PhoneticFrameScores[static_cast<std::size_t>(std::clamp(std::isnan(f) ? 0.0 : f, 0.0, last))];
        std::size_t total = 0;
        for (int r = 0; r < n; ++r)
            total += static_cast<std::size_t>(states(r));
        // Starting this low lets negative scores win. Exact zeros are passed over: of -5, 0 and -2
        // the best is index 2. On a tie the earlier state stays.
        double top = -1e300;
        for (std::size_t j = 0; j < std::min(total, scores->size()); ++j)
            if ((*scores)[j] != 0.0 && (*scores)[j] > top) {
                top = (*scores)[j];
                best = static_cast<int>(j);
            }
    }

    // 2. The regions in the visible window.
    const Rect plot{p0.PlotRect.left + dx, p0.PlotRect.top + dy, p0.PlotRect.right + dx, p0.PlotRect.bottom + dy};
    const Rect strip{plot.left, plot.top, plot.right, plot.top + kStripHeight};
    int first = -1;
    // XOffset is the hidden fraction on the left and 1/XZoom the visible fraction. With XTo 2,
    // offset 0.25 and zoom 4 the query covers 0.5 to 1.0.
    const int count = track.CountRegionsInRange(p0.XOffset * p0.XTo, p0.XTo * (p0.XOffset + 1.0 / p0.XZoom), &first);
    if (count <= 0 || first < 0 || first >= n)
        return 0;
    // Index of the last visible region, inclusive and held to the track: first 3, count 4 and n 6
    // give 5.
    const int last = std::min(first + count, n) - 1;
    const int width = plot.width();
    // Time to pixel, rounded by the added 0.5. With XTo 2, offset 0.25, zoom 4 and a width of 400,
    // time 0.75 lands 200 pixels from the left edge. Times outside the window give pixels outside
    // the plot, which the clip cuts away.
    auto xOf = [&](double s) { return strip.left + TruncToInt((s / p0.XTo - p0.XOffset) * width * p0.XZoom + 0.5); };
    auto regionEnd = [&](int r) { return track.GetRegionStart(r) + track.GetRegion(r)->GetDuration(); };
    const bool anyGrabbed = m_LeftEdgeGrabbed || m_RightEdgeGrabbed;
    auto isCurrent = [&](int r) { return m_CurrentRegionSet && r == m_CurrentRegion; };

    dc->setMode(platform::DrawMode::Copy);
    dc->clip(plot);
    if (first == last) {
        // 3. One region fills the strip.
        int fill = 0, dark = 0, light = 0;
        const int type = track.GetRegion(first)->GetKind();
        GetRegionTypeColours(type, &fill, &dark, &light);
        // Silence is left unpainted so the plot shows through, unless it is the current region,
        // which must stay visible as such. The band lambda follows the same rule.
        if (isCurrent(first) || type != CSmsRegion::kSilence) {
            dc->fillRect(strip, DrawingColour(isCurrent(first) ? kCurrentRegionFill : fill));
            dc->setPen(DrawingColour(light));
            dc->moveTo(strip.left, strip.top);
            dc->lineTo(strip.right, strip.top);
            dc->setPen(DrawingColour(dark));
            dc->moveTo(strip.left, strip.bottom - 1);
            dc->lineTo(strip.right, strip.bottom - 1);
        }
    } else {
        // 4. A band per region between the boundaries, which get dashed lines.
        auto band = [&](int r, int x0, int x1) {
            int fill = 0, dark = 0, light = 0;
            const int type = track.GetRegion(r)->GetKind();
            GetRegionTypeColours(type, &fill, &dark, &light);
            if (type == CSmsRegion::kSilence && !isCurrent(r))
                return;
            const Rect box{x0, strip.top, x1, strip.bottom + 1};
            dc->fillRect(box, DrawingColour(isCurrent(r) ? kCurrentRegionFill : fill));
            // The border needs two light columns on the left and a dark one on the right, so
            // narrower bands keep the plain fill.
            if (box.width() > 2) {
                dc->setPen(DrawingColour(light));
                for (int c = 0; c < 2; ++c) {
                    dc->moveTo(x0 + c, box.bottom - 1);
                    dc->lineTo(x0 + c, box.top);
                }
                dc->moveTo(x0, box.top);
                dc->lineTo(x1, box.top);
                dc->setPen(DrawingColour(dark));
                dc->moveTo(x0, box.bottom - 1);
                dc->lineTo(x1, box.bottom - 1);
                dc->moveTo(x1 - 1, box.top);
                dc->lineTo(x1 - 1, box.bottom);
            }
            if (isCurrent(r) && anyGrabbed)
                DrawEdgeArrows(*dc, m_LeftEdgeGrabbed ? xOf(track.GetRegionStart(r)) : xOf(regionEnd(r)), strip.bottom,
                               plot.bottom);
        };
        // The first visible region may begin left of the window, so its band starts at the strip's
        // edge. Each pass paints the region before the boundary it has reached: for regions 2 to 4
        // the loop paints 2 and 3, and the call after it paints 4 up to the right edge.
        int previous = strip.left;
        for (int r = first + 1; r <= last; ++r) {
            const int x = xOf(track.GetRegionStart(r));
            band(r - 1, previous, x);
            DrawDashes(*dc, x, strip.bottom, plot.bottom, kBoundaryColour);
            previous = x;
        }
        band(last, previous, strip.right);
    }

    // 5. Unit labels at the foot of the pane; 6. the state scores of the frame.
    const int category = m_pWorkspaceManager ? m_pWorkspaceManager->GetVoiceDBCategory() : -1;
    // Scores of regions left of the window are skipped here, so that offset points at the block of
    // the first visible region.
    std::size_t offset = 0;
    for (int r = 0; r < first; ++r)
        offset += static_cast<std::size_t>(states(r));
    dc->setFont(m_CaptionFont);
    dc->setTextColour(DrawingColour(0));
    for (int r = first; r <= last; ++r) {
        const CSmsRegion* region = track.GetRegion(r);
        const int unit = DictionaryUnit(dictionary, region->GetPhoneticUnit());
        const int x = xOf(track.GetRegionStart(r));
        if (unit >= 0) {
            std::string text = dictionary->GetUnitName(unit);
            const int second = DictionaryUnit(dictionary, region->GetSecondPhoneticUnit());
            if (second >= 0)
                text += std::string(" - ") + dictionary->GetUnitName(second);
            // In this category the label shows the two articulation units, the second one first,
            // provided both are known and agree in voicing. Otherwise only the region's own unit
            // is named. A valid unit implies a dictionary, and that came from m_pWorkspace, so the
            // pointer is not null here.
            if (category == 2) {
                const int a1 =
                    DictionaryUnit(dictionary, static_cast<unsigned char>(m_pWorkspace->GetArticulationUnit(0)));
                const int a2 =
                    DictionaryUnit(dictionary, static_cast<unsigned char>(m_pWorkspace->GetArticulationUnit(1)));
                if (a1 >= 0 && a2 >= 0 &&
                    dictionary->IsUnitUnvoiced(static_cast<unsigned char>(a1)) ==
                        dictionary->IsUnitUnvoiced(static_cast<unsigned char>(a2)))
                    text = std::string(dictionary->GetUnitName(a2)) + " - " + dictionary->GetUnitName(a1);
                else
                    text = dictionary->GetUnitName(unit);
            }
            const int w = dc->textExtent(text).x;
            dc->fillRect(Rect{x, plot.bottom - kLabelHeight, x + w + 10, plot.bottom},
                         DrawingColour(UnitLabelColour(unit)));
            dc->text(x + 5, plot.bottom - kLabelHeight, text);
        }
        const std::size_t regionStates = static_cast<std::size_t>(states(r));
        // Only the first score of the block is tested for zero. Once it passes, the region's
        // states are listed including any zeros among them, as far as the score vector reaches.
        if (scores && unit >= 0 && offset < scores->size() && (*scores)[offset] != 0.0) {
            for (std::size_t j = 0; j < regionStates && offset + j < scores->size(); ++j) {
                char text[64];
                std::snprintf(text, sizeof text, "%g", (*scores)[offset + j]);
                const int w = dc->textExtent(text).x;
                // Odd regions start 39 pixels lower, which is three rows of 13, so neighbours with
                // up to three states do not overlap. Even regions use rows at 10, 23 and 36, odd
                // ones begin at 49.
                const int y = plot.top + 10 + kScoreHeight * static_cast<int>(j) + 39 * (r % 2);
                dc->fillRect(Rect{x, y, x + w + 10, y + kScoreHeight}, DrawingColour(UnitScoreColour(unit)));
                dc->text(x + 5, y, text);
                // offset + j is the state's index in the whole frame, the same numbering in which
                // best was found. The mark sits just right of the text, inside the box's 10 spare
                // pixels.
                if (static_cast<int>(offset + j) == best) {
                    dc->setPen(DrawingColour(kBestStateColour));
                    dc->ellipse(Rect{x + 5 + w + 1, y + 3, x + 5 + w + 7, y + 9}, DrawingColour(UnitScoreColour(unit)));
                }
            }
        }
        // Advanced for regions that drew nothing as well, or the following regions would show each
        // other's scores.
        offset += regionStates;
    }

    // 7. Markers.
    for (int r = first; r <= last; ++r) {
        const CSmsRegion* region = track.GetRegion(r);
        // Marker positions count from the region's start, so the start is added before the
        // conversion to pixels.
        if (!(region->GetRegionFlags() & CSmsRegion::kHasMarkers))
            continue;
        for (int m = 0; m < region->GetMarkerCount(); ++m)
            DrawDashes(*dc, xOf(track.GetRegionStart(r) + region->GetMarker(m)), strip.bottom, plot.bottom,
                       kMarkerColour);
    }
    dc->clearClip();
    return 0;
}

// Paints one band at the foot of pane 0 between each two neighbouring points of the
// synchronisation envelope. useValues picks which side of the time map is shown: the points'
// values when set, their positions otherwise.
int CChildWnd::DrawMorphTimeEnvelope(platform::Painter* dc, bool useValues, int dx, int dy)
{
    CSynthesisParams* params = m_pWorkspace ? m_pWorkspace->GetSynthesisParams() : nullptr;
    CEnvelope* sync = nullptr;
    if (!dc || !params || !m_pDataObject || m_Panes.empty() || params->GetEnvelope(kHybSynchronizeTime, &sync) != 0 ||
        !sync)
        return 0;
    const PlotPane& p0 = m_Panes[0];
    if (p0.XTo == 0.0)
        return 0;
    // Envelope coordinates are fractions of the data's duration, while the pane works in fractions
    // of its axis. With a duration of 1.5 on an axis to 2 the scale is 0.75, and a point at 0.4 is
    // drawn at 0.3.
    const double scale = m_pDataObject->GetDuration() / p0.XTo;
    const Rect plot{p0.PlotRect.left + dx, p0.PlotRect.top + dy, p0.PlotRect.right + dx, p0.PlotRect.bottom + dy};
    const double lo = p0.XOffset, hi = p0.XOffset + 1.0 / p0.XZoom;
    auto coordinate = [&](int j) {
        double x = 0.0;
        float y = 0.0f;
        sync->GetPoint(j, &x, &y);
        return scale * (useValues ? static_cast<double>(y) : x);
    };
    auto pixel = [&](double f) { return TruncToInt(plot.left + plot.width() * (f - p0.XOffset) * p0.XZoom); };
    dc->setMode(platform::DrawMode::Copy);
    dc->clip(plot);
    // n points make n - 1 segments, so an envelope with fewer than two points draws nothing.
    for (int i = 0; i + 1 < sync->GetPointCount(); ++i) {
        const double a = coordinate(i), b = coordinate(i + 1);
        if (std::max(a, b) < lo || std::min(a, b) > hi)
            continue;
        // The box needs its edges in ascending order, but a and b stay as they are, because the
        // arrows below must follow the grabbed point and not the leftmost pixel.
        const int x0 = std::min(pixel(a), pixel(b)), x1 = std::max(pixel(a), pixel(b));
        const Rect box{x0, plot.bottom - kStripHeight, x1, plot.bottom};
        const bool selected = m_MorphSegmentSelected && i == m_SelectedMorphSegment;
        dc->fillRect(box, DrawingColour(selected     ? kSelectedSegmentFill
                                        : i % 2 == 0 ? kEvenSegmentColour
                                                     : kOddSegmentColour));
        // A raised border: light top and left, dark bottom and right.
        dc->setPen(DrawingColour(selected ? kSelectedSegmentLight : kSegmentLight));
        dc->moveTo(x0, box.bottom - 1);
        dc->lineTo(x0, box.top);
        dc->lineTo(x1, box.top);
        dc->setPen(DrawingColour(selected ? kSelectedSegmentDark : kSegmentDark));
        dc->moveTo(x1 - 1, box.top);
        dc->lineTo(x1 - 1, box.bottom - 1);
        dc->lineTo(x0, box.bottom - 1);
        // The target lies above the start here, so the arrow heads climb from 20 pixels over the
        // band to the top of the plot.
        if (selected && (m_LeftPointGrabbed || m_RightPointGrabbed))
            DrawEdgeArrows(*dc, m_LeftPointGrabbed ? pixel(a) : pixel(b), box.top - 20, plot.top);
    }
    dc->clearClip();
    return 0;
}

// The region attribute commands.

int CChildWnd::OnRegionType(int commandId)
{
    // The command id carries the kind as its distance from kRegionTypeCommand, with kSilence the
    // highest accepted.
    if (!m_pDataObject || commandId < kRegionTypeCommand || commandId > kRegionTypeCommand + CSmsRegion::kSilence)
        return 0;
    {
        // The inner block releases the track lock before the views are asked to redraw;
        // DrawRegionStrip takes that lock itself.
        platform::Lock lock(m_pDataObject->GetLock());
        CSmsRegion* region = m_pDataObject->GetRegion(m_CommandRegion);
        if (!region)
            return 0;
        region->SetKind(commandId - kRegionTypeCommand);
    }
    if (m_pWorkspaceManager)
        m_pWorkspaceManager->RedrawAllViews(false);
    return 0;
}

// Stores the unit coded in the command id, 0 to 255 above the base, in the region the menu was
// opened for. DictionaryUnit reads values from 128 up as no unit, so such a region gets no label.
int CChildWnd::SetRegionPhoneticUnit(int commandId)
{
    if (!m_pDataObject || commandId < kPhoneticUnitCommand || commandId > kPhoneticUnitCommand + 255)
        return 0;
    {
        platform::Lock lock(m_pDataObject->GetLock());
        CSmsRegion* region = m_pDataObject->GetRegion(m_CommandRegion);
        if (!region)
            return 0;
        // The flag is set along with the byte and the other flags are kept.
        region->SetRegionFlags(region->GetRegionFlags() | CSmsRegion::kHasPhoneticUnit);
        region->SetPhoneticUnit(static_cast<unsigned char>(commandId - kPhoneticUnitCommand));
    }
    if (m_pWorkspaceManager)
        m_pWorkspaceManager->RedrawAllViews(false);
    return 0;
}
