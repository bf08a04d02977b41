/*
 * Shows the segments of one vibrato unit as markers in three stacked bands and turns pointer
 * positions back into a PhU and a segment. Drawing and hit testing both take their lists from
 * ListBand, so entry j means the same segment to both. A press installs the PhU through the
 * workspace and brings the dependent views up to date, and the '.' key deletes the selected one.
 */
#include "singerdb/windows/VibratoPhUWnd.h"

#include <cstdio>
#include <vector>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "platform/qt/ImagePainter.h"
#include "singerdb/VibratoUnit.h"
#include "singerdb/windows/VoiceDBViewSupport.h"

namespace {
constexpr int kOutputSinesKind = 22;
constexpr int kBands = 3;

struct BandSegments {
    std::vector<int> phu, segment;
};

// The two vectors run in parallel and are cut to the number actually written, so their length is
// the marker count.
BandSegments ListBand(const CVibratoUnit& unit, int part)
{
    BandSegments band;
    const int count = unit.CountSegments(part);
    band.phu.resize(static_cast<std::size_t>(count));
    band.segment.resize(static_cast<std::size_t>(count));
    const int written = count > 0 ? unit.ListSegments(part, band.phu.data(), band.segment.data()) : 0;
    band.phu.resize(static_cast<std::size_t>(written));
    band.segment.resize(static_cast<std::size_t>(written));
    return band;
}
} // namespace

int CVibratoPhUWnd::SelectUnit(int phoneme)
{
    return SelectPhonemeUnit(phoneme, true);
}

int CVibratoPhUWnd::SegmentAtPoint(int x, int y, int* phu, int* segment) const
{
    *phu = *segment = -1;
    const auto* unit = dynamic_cast<const CVibratoUnit*>(m_pUnit);
    if (!unit || m_Panes.empty())
        return 0;
    const platform::Rect& r = m_Panes[0].PlotRect;
    if (y < r.top || r.bottom <= r.top || r.right <= r.left)
        return 0;
    // Bands are equal thirds: in a plot 90 high, a point 65 below the top gives 65 / 30 = 2.17,
    // band 2. The small addend keeps a quotient just under a whole number from truncating one band
    // too low.
    const int band = static_cast<int>((y - r.top) / (static_cast<double>(r.bottom - r.top) / kBands) + 1e-8);
    if (band < 0 || band >= kBands)
        return 0;
    const BandSegments list = ListBand(*unit, band);
    const int f = static_cast<int>(list.phu.size());
    if (f <= 0)
        return 0;
    // The width is cut into f equal slices. DrawPane spreads markers by j / (f - 1), which for
    // each j lies within slice j, so a press on a marker finds that marker.
    const int j = static_cast<int>((x - r.left) / (static_cast<double>(r.right - r.left) / f) + 1e-8);
    if (j < 0 || j >= f)
        return 0;
    *phu = list.phu[static_cast<std::size_t>(j)];
    *segment = list.segment[static_cast<std::size_t>(j)];
    return 0;
}

int CVibratoPhUWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool)
{
    platform::Lock lock(WindowLock());
    if (platform::Image* image = BeginPane(pane)) {
        const auto* unit = dynamic_cast<const CVibratoUnit*>(m_pUnit);
        if (unit) {
            platform::ImagePainter bp(*image);
            if (m_pFonts)
                bp.setFont(m_pFonts[1]);
            const int width = image->width();
            const int t = static_cast<int>(pane->PlotRect.height() / 3.0 + 1e-8);
            // Without children the range stays 0..0, and v below falls back to the middle of the
            // band.
            float min = 0.0f, max = 0.0f;
            if (unit->GetChildCount() > 0)
                UnitKeyRange(&min, &max);
            bp.setPen(DrawingColour(6));
            for (int b = 0; b < kBands; ++b) {
                const int c = (b + 1) * t;
                const BandSegments list = ListBand(*unit, b);
                const int f = static_cast<int>(list.phu.size());
                for (int j = 0; j < f; ++j) {
                    float pitch = 0.0f;
                    unit->GetSegmentPitch(list.phu[static_cast<std::size_t>(j)],
                                          list.segment[static_cast<std::size_t>(j)], &pitch);
                    // Markers spread from x = 4 to width - 6; with three in a width of 210 they
                    // stand at 4, 104 and 204. A lone one is centred, which also avoids dividing
                    // by zero.
                    const double l = f < 2 ? 0.5 : static_cast<double>(j) / (f - 1);
                    const int x = static_cast<int>(4.0 + l * (width - 10.0));
                    const double v =
                        max > min ? (static_cast<double>(pitch) - min) / (static_cast<double>(max) - min) : 0.5;
                    // Higher pitch is drawn higher: with t = 40, the first band puts the lowest
                    // pitch at y = 35 and the highest at y = 2.
                    const int y = static_cast<int>((c - 5) - v * (t - 7));
                    char label[64];
                    std::snprintf(label, sizeof label, "%.2f", pitch);
                    // Selection goes by PhU, so its markers light up in each band where it has
                    // segments.
                    const bool selected = list.phu[static_cast<std::size_t>(j)] == m_SelectedPhU;
                    DrawMarker(bp, x, y, selected, label, width, c - t);
                }
                DrawBandEdge(bp, c, width);
            }
        }
        EndPane(dc, pane);
    }
    // The lock taken above is still held here, hence the true.
    return CChildWnd::DrawPane(dc, pane, true);
}

int CVibratoPhUWnd::OnMouseMove(int keys, int x, int y)
{
    int phu = -1, segment = -1;
    SegmentAtPoint(x, y, &phu, &segment);
    std::string text = "Index";
    if (phu >= 0) {
        text += " - " + std::to_string(phu);
        const auto* unit = dynamic_cast<const CVibratoUnit*>(m_pUnit);
        if (const CVibratoPhU* vibrato = unit ? unit->GetVibratoPhU(phu) : nullptr) {
            text += " [ ";
            vibrato->AppendSegmentParts(&text);
            text += "] ";
        }
    }
    return voicedbviews::ShowTipAndMove(*this, keys, x, y, text);
}

int CVibratoPhUWnd::OnLButtonDown(int keys, int x, int y)
{
    CWorkspace* ws = Workspace();
    int phu = -1, segment = -1;
    SegmentAtPoint(x, y, &phu, &segment);
    // A miss clears the selection before the base handles the press.
    m_SelectedPhU = phu;
    if (phu < 0 || !ws)
        return CChildWnd::OnLButtonDown(keys, x, y);
    auto* unit = dynamic_cast<CVibratoUnit*>(m_pUnit);
    CVibratoPhU* vibrato = unit ? unit->GetVibratoPhU(phu) : nullptr;
    m_SelectedSegment = segment;
    m_pSelectedVibratoPhU = vibrato;
    if (phu != ws->SelectedPhU) {
        // A failed install leaves before the workspace's selection is touched.
        if (!InstallPhU(vibrato, false, false)) {
            RedrawAll();
            return 0;
        }
        ws->SelectedPhU = phu;
    }
    ws->SelectedVibratoPhU = vibrato;
    ws->NewVibratoPhU = 0;
    ShowOpenedViews(kOutputSinesKind);
    const CVibratoSegment* part = vibrato ? vibrato->GetSegment(segment) : nullptr;
    m_pManager->SetCurrentRegionInAllViews(part ? part->region : -1);
    m_pManager->ShowAllViews(kShowNormal);
    RedrawAll();
    return 0;
}

int CVibratoPhUWnd::OnChar(int character)
{
    if (character != '.')
        return CChildWnd::OnChar(character);
    // After a deletion that returns 0, the segment and pointer are dropped so that they do not
    // outlive the PhU.
    if (DeleteSelectedPhU(48) == 0) {
        m_SelectedSegment = -1;
        m_pSelectedVibratoPhU = nullptr;
    }
    return 0;
}
