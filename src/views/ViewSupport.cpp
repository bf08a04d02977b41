/*
 * Sets up and draws the shared parts of time and spectrum plots, and writes sounds to disk.
 * Windows are configured once through the Set functions, which fill the caption, tool row, play
 * strip and pane fields of CChildWnd that later drawing reads. A buffered draw starts with
 * BeginBackBuffer, which sizes the image and picks the columns to renew; the caller paints those,
 * and PresentBackBuffer copies them and hands over to FinishTimePane for strip, cursors and the
 * base drawing. MouseValues and PlayRange turn pixels and cursors back into values. Both sound
 * writers fill a partial file first and then move it onto the target.
 */
#include "views/ViewSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/WorkspaceManager.h"
#include "core/SynthesisParams.h"
#include "gui/SharedDrawing.h"
#include "platform/FileWrites.h"
#include "platform/ImageBook.h"
#include "platform/MessageSink.h"
#include "platform/qt/PlotSurface.h"
#include "resources/ResourceIds.h"
#include "smsmodel/Sound.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace views {

using platform::Colour;

void SetPlotCaption(CChildWnd& wnd, int icon)
{
    wnd.m_CaptionShown = 1;
    wnd.m_CaptionHeight = 13;
    wnd.m_CaptionFont = wnd.m_pWorkspaceManager ? wnd.m_pWorkspaceManager->GetFont(1) : gui::SharedFont(1);
    wnd.m_CaptionTextColour = Colour::rgb(255, 255, 255);
    wnd.m_CaptionFillColour = Colour::rgb(26, 10, 174);
    wnd.m_CaptionText.clear();
    wnd.m_CaptionIcon = platform::ImageBook::get(icon);
    // A missing icon image hides the icon slot instead of reserving it.
    wnd.m_CaptionIconShown = wnd.m_CaptionIcon.isNull() ? 0 : 1;
    wnd.m_XZoomBoxShown = wnd.m_YZoomBoxShown = wnd.m_UnzoomBoxShown = 1;
}

void SetCaptionAndToolRow(CChildWnd& wnd, const platform::Font& font, int icon, int rowHeight,
                          std::span<const gui::ToolItemLook> items)
{
    wnd.m_CaptionShown = 1;
    wnd.m_CaptionHeight = 13;
    wnd.m_CaptionFont = font;
    wnd.m_CaptionText.clear();
    wnd.m_CaptionTextColour = Colour::rgb(255, 255, 255);
    wnd.m_CaptionFillColour = Colour::rgb(26, 10, 174);
    wnd.m_CaptionIconShown = 1;
    wnd.m_CaptionIcon = platform::ImageBook::get(icon);
    gui::SetOneToolRow(wnd, rowHeight, items);
    // The row has to exist before its bitmaps are loaded and its fonts set, since both work on the
    // items SetOneToolRow has placed in m_ToolRows[0].
    gui::LoadToolBitmaps(wnd.m_ToolRows[0], items);
    for (ToolStripItem& item : wnd.m_ToolRows[0])
        item.Font = font;
}

// Leaves XFrom and the y range alone, so a caller still needs SetTimeRanges before values map to
// pixels.
void SetTimePane(CChildWnd& wnd, PlotPane& p, Colour background)
{
    const platform::Font& font = wnd.m_pWorkspaceManager ? wnd.m_pWorkspaceManager->GetFont(1) : gui::SharedFont(1);
    p.PaneNumber = 0;
    p.AxisBandColour = background;
    p.XAxis = p.YAxis = 1;
    p.XBandHeight = 15;
    p.YBandWidth = 40;
    p.XFont = p.YFont = font;
    p.XTextColour = p.YTextColour = Colour::rgb(200, 200, 200);
    p.XAxisType = 4;
    p.YAxisType = 3;
    p.XUnit = "sec";
    p.XTo = 1.0;
    p.XZoom = p.YZoom = 1.0;
    p.XOffset = p.YOffset = 0.0;
}

void SetAnalysisTimePane(CChildWnd& wnd, PlotPane& p)
{
    // Runs first because it resets the band sizes; the 35-pixel y band below replaces its 40.
    SetTimePane(wnd, p, Colour::rgb(0, 0, 0));
    p.XBandHeight = 15;
    p.YBandWidth = 35;
    p.TimeCursorShown = 1;
    // -1 marks a cursor not yet placed; PlayRange takes only pixels from 0 up as a starting point.
    p.TimeCursorPixel = -1;
}

void SetTimeRanges(PlotPane& p, double duration, double yFrom, double yTo, int yAxisType)
{
    p.XFrom = p.DataXStart = 0.0;
    // A duration that is not finite leaves an empty range: the column step becomes 0, which rules
    // out band redraws, and DrawPlayCursor draws nothing.
    p.XTo = p.DataXEnd = std::isfinite(duration) ? duration : 0.0;
    p.XAxisType = 4;
    p.YFrom = p.DataYStart = yFrom;
    p.YTo = p.DataYEnd = yTo;
    p.YAxisType = yAxisType;
}

PlotPane& SetAnalysisWindow(CChildWnd& wnd)
{
    SetPlotCaption(wnd, resources::kCaptionIcon347);
    SetPlayStrip(wnd);
    // Must come before the reference is taken; that reference, also returned, lasts only until
    // m_Panes is resized again.
    wnd.m_Panes.resize(1);
    PlotPane& p = wnd.m_Panes[0];
    SetAnalysisTimePane(wnd, p);
    wnd.m_SelectionEnabled = 1;
    return p;
}

void SetPlayStrip(CChildWnd& wnd)
{
    wnd.m_PlayStripShown = 1;
    // The count, widths and bitmaps run in parallel, and their order matches the button requests 0
    // play, 1 stop and 2 region strip.
    wnd.m_PlayButtonCount = 3;
    wnd.m_PlayButtonWidths = {15, 15, 15};
    wnd.m_PlayButtonBitmaps = {platform::ImageBook::get(resources::kPlayBitmap),
                               platform::ImageBook::get(resources::kStopBitmap),
                               platform::ImageBook::get(resources::kRegionStripBitmap)};
}

platform::Image SelectionGradient(int height)
{
    // At least one row is allocated, even for a zero or negative height, where the loop sets no
    // pixel. With height 4, row 2 has o = 0.5 and gets RGB (92, 128, 84).
    platform::Image column(1, std::max(height, 1));
    for (int i = 0; i < height; ++i) {
        const double o = static_cast<double>(i) / height;
        column.setPixel(0, i,
                        Colour::rgb(static_cast<int>(184 * o), static_cast<int>(184 * o + 36), static_cast<int>(168 * o)));
    }
    return column;
}

void SelectionBand(double oldStart, double oldEnd, double newStart, double newEnd, double visibleStart,
                   double secondsPerPixel, int width, int* c0, int* c1)
{
    double a, b;
    // When both edges move the same way, the band spans both selections. When one edge moves, only
    // the stretch it crossed is needed: from 1..2 s to 1..3 s at 0.125 s per pixel, with the view
    // starting at 0, the stretch 2..3 s is columns 16 to 24, widened to 14 to 26.
    if (newStart > oldStart && newEnd > oldEnd) {
        a = oldStart;
        b = newEnd;
    } else if (newStart < oldStart && newEnd < oldEnd) {
        a = newStart;
        b = oldEnd;
    } else if (newEnd != oldEnd) {
        a = std::min(oldEnd, newEnd);
        b = std::max(oldEnd, newEnd);
    } else if (newStart != oldStart) {
        a = std::min(oldStart, newStart);
        b = std::max(oldStart, newStart);
    } else {
        *c0 = 0;
        *c1 = width;
        // Equal bounds don't tell what changed, so the full width is renewed.
        return;
    }
    int left = static_cast<int>((a - visibleStart) / secondsPerPixel) - 2;
    int right = static_cast<int>((b - visibleStart) / secondsPerPixel) + 2;
    // Ordered bounds already leave at least four columns after widening; this keeps the band from
    // being empty if a lies above b.
    if (right <= left)
        right = left + 4;
    *c0 = std::clamp(left, 0, width);
    *c1 = std::clamp(right, *c0, width);
}

void DrawExcitationMark(const CChildWnd& wnd, platform::Painter& dc, int x, int y, bool bold)
{
    if (bold) {
        for (int k = -1; k <= 1; ++k)
            dc.setPixel(x, y + k, wnd.DrawingColour(10));
        dc.setPixel(x, y + 2, wnd.DrawingColour(8));
    } else {
        dc.setPixel(x, y, wnd.DrawingColour(10));
        dc.setPixel(x, y - 1, wnd.DrawingColour(9));
        dc.setPixel(x, y + 1, wnd.DrawingColour(8));
    }
}

void DrawPlayCursor(platform::Painter& dc, const PlotPane& p, double t, Colour colour)
{
    // XOffset is a fraction of the full range and XZoom divides it. For a range of 0..10 with
    // offset 0.25 and zoom 2, the view is 2.5..7.5, so t = 5 falls on column 200 of 400.
    const double start = p.XFrom + (p.XTo - p.XFrom) * p.XOffset, span = (p.XTo - p.XFrom) / p.XZoom;
    // Written as a negation so that a NaN span is turned away along with zero and negative ones.
    if (!(span > 0.0))
        return;
    const int x = p.PlotRect.left + static_cast<int>((t - start) / span * p.PlotRect.width());
    if (x < p.PlotRect.left || x >= p.PlotRect.right)
        return;
    dc.setPen(colour);
    dc.moveTo(x, p.PlotRect.top);
    dc.lineTo(x, p.PlotRect.bottom);
}

int FinishTimePane(CChildWnd& wnd, platform::Painter* dc, PlotPane* pane, bool regionStrip, bool playCursor)
{
    // The strip and cursors are drawn by index 0, so the pane passed in has to be the window's
    // pane 0.
    const PlotPane& p = *pane;
    if (regionStrip)
        wnd.DrawRegionStrip(dc, 0, 0);
    if (p.TimeCursorShown)
        wnd.DrawTimeCursors(dc, 0, 0, 0, false);
    if (p.ValueCursorShown)
        wnd.DrawValueCursor(dc, 0, 0, 0);
    if (playCursor && wnd.m_PlayCursorShown.load())
        DrawPlayCursor(*dc, p, wnd.m_PlayCursorTime.load(), wnd.DrawingColour(18));
    // The qualified call reaches the base drawing directly; a virtual call would re-enter the
    // window's own DrawPane, which may have led here. The true argument says the lock is already
    // held.
    return wnd.CChildWnd::DrawPane(dc, pane, true);
}

int FinishClippedPane(CChildWnd& wnd, platform::Painter* dc, PlotPane* pane, int index)
{
    if (pane->TimeCursorShown)
        wnd.DrawTimeCursors(dc, index, 0, 0, false);
    if (pane->ValueCursorShown)
        wnd.DrawValueCursor(dc, index, 0, 0);
    // Lifted only after the cursors, which must stay inside the plot, and before the base drawing,
    // which must not be cut to it.
    dc->clearClip();
    return wnd.CChildWnd::DrawPane(dc, pane, true);
}

int PixelRow(double v)
{
    // Only NaN differs from itself. It is caught before the clamp, which would let it through to
    // an integer cast with undefined behaviour; the clamp protects the cast from huge values, so
    // 3.7e9 gives 1000000.
    if (!(v == v))
        return 1000000;
    return static_cast<int>(std::clamp(v, -1.0e6, 1.0e6));
}

bool BeginBackBuffer(const CChildWnd& wnd, const PlotPane& p, platform::Image& back, bool bandAllowed,
                     BackBufferPass* pass)
{
    BackBufferPass& b = *pass;
    b = BackBufferPass{};
    b.width = p.PlotRect.width();
    b.height = p.PlotRect.height();
    if (b.width <= 0 || b.height <= 0)
        return false;
    b.resized = back.width() != b.width || back.height() != b.height;
    if (b.resized)
        back = platform::Image(b.width, b.height, p.AxisBandColour);
    // The visible x range as CChildWnd's XWindowStart and XWindowWidth give it.
    b.start = p.XFrom + (p.XTo - p.XFrom) * p.XOffset;
    b.step = (p.XTo - p.XFrom) / p.XZoom / b.width;
    b.c0 = 0;
    b.c1 = b.width;
    // A partial redraw relies on the buffer's old columns still being valid, so a buffer just made
    // anew rules it out.
    b.band = bandAllowed && wnd.GetDrawMode() == CChildWnd::kDrawSelection && !b.resized && b.step > 0.0;
    if (b.band)
        SelectionBand(wnd.m_PrevSelXStart, wnd.m_PrevSelXEnd, wnd.m_SelXStart, wnd.m_SelXEnd, b.start, b.step,
                      b.width, &b.c0, &b.c1);
    return true;
}

int PresentBackBuffer(CChildWnd& wnd, platform::Painter* dc, PlotPane* pane, const platform::Image& back,
                      const BackBufferPass& pass, bool regionStrip, bool playCursor)
{
    const platform::Rect rect = pane->PlotRect;
    // A band is shown one column narrower on each side than it was renewed: with c0 = 14, c1 = 26
    // and the plot at 40, the clip runs from 55 to 65.
    dc->clip(platform::Rect{rect.left + (pass.band ? pass.c0 + 1 : 0), rect.top,
                            pass.band ? rect.left + pass.c1 - 1 : rect.right, rect.bottom});
    dc->blit(back, rect.left, rect.top);
    // Cleared first so the strip, cursors and base drawing are not confined to the band.
    dc->clearClip();
    return FinishTimePane(wnd, dc, pane, regionStrip, playCursor);
}

int PresentPane(CChildWnd& wnd, platform::Painter* dc, PlotPane* pane, const platform::Image& back, bool regionStrip)
{
    // A default pass has band false, which selects the whole plot rectangle; its zero columns are
    // then not used.
    return PresentBackBuffer(wnd, dc, pane, back, BackBufferPass{}, regionStrip, /*playCursor=*/true);
}

bool MouseValues(CChildWnd& wnd, double* x, double* y, platform::Point* mouse)
{
    if (!wnd.Surface())
        return false;
    const PlotPane& p = wnd.m_Panes[0];
    const int W = p.PlotRect.width(), H = p.PlotRect.height();
    if (W <= 0 || H <= 0)
        return false;
    *mouse = wnd.Surface()->lastMousePoint();
    // Rows count down from the top, where YFrom lies, and YFrom may exceed YTo, hence the min and
    // max in the clamps. With YFrom 60, YTo -60, zoom 1 and offset 0, row 50 of 200 gives 30.
    const double column = mouse->x - p.PlotRect.left, row = mouse->y - p.PlotRect.top;
    *x = std::clamp(p.XFrom + (column / W / p.XZoom + p.XOffset) * (p.XTo - p.XFrom), std::min(p.XFrom, p.XTo),
                    std::max(p.XFrom, p.XTo));
    *y = std::clamp(p.YFrom + (row / H / p.YZoom + p.YOffset) * (p.YTo - p.YFrom), std::min(p.YFrom, p.YTo),
                    std::max(p.YFrom, p.YTo));
    return true;
}

void PlayRange(const CChildWnd& wnd, double duration, double* begin, double* end)
{
    *begin = 0.0;
    *end = duration;
    const PlotPane* p = wnd.GetPane(0);
    // A selection wins over the cursor, and the cursor moves only the beginning: at 3 s in a 12 s
    // track the range is 3..12.
    if (wnd.m_SelectionPresent) {
        *begin = wnd.m_SelXStart;
        *end = wnd.m_SelXEnd;
    } else if (p && p->TimeCursorShown && p->TimeCursorPixel >= 0) {
        *begin = wnd.XPixelToValue(p->TimeCursorPixel, 0);
    }
    *begin = std::clamp(*begin, 0.0, 10000.0);
    *end = std::clamp(*end, 0.0, 10000.0);
}

unsigned char OutputMode(gui::ViewManager* manager)
{
    // The cast also yields null for a null manager, so that case takes the default too.
    if (auto* m = dynamic_cast<CWorkspaceManager*>(manager))
        return m->OutputSoundMethod;
    return 1;
}

namespace {

// Where a sound file is written before it replaces `path`: beside it, with its extension (which
// chooses the format).
std::filesystem::path PartialSoundPath(const std::string& path)
{
    const std::filesystem::path target(path);
    // The mark goes in front of the name so the extension survives: voice.wav becomes
    // ~part-voice.wav.
    return target.parent_path() / ("~part-" + target.filename().string());
}

// Moves the complete partial file onto the target; false (and the partial file removed) after a
// failed write or move.
bool ReplaceWithPartial(const std::filesystem::path& partial, const std::string& path, bool written)
{
    // A failed write skips the move, so the existing target is left as it was.
    if (!written || !platform::files::PutInPlace(partial.string(), path)) {
        platform::files::Remove(partial.string());
        return false;
    }
    return true;
}

} // namespace

int SaveSoundAs(CSound& sound, const std::string& path)
{
    const std::filesystem::path partial = PartialSoundPath(path);
    // A negative count is raised to 0 before the cast, which would otherwise turn it into an
    // enormous size.
    std::vector<short> samples(static_cast<std::size_t>(std::max(sound.GetSampleCount(), 0)));
    bool ok = sound.GetSoundData(samples.data(), static_cast<int>(samples.size()), 0) == 0;
    if (ok) {
        CSound out(partial.string().c_str());
        out.SetSampleRate(sound.GetSampleRate());
        out.SetChannels(1);
        ok = out.OpenForWriting() == 0;
        ok = ok && out.AppendSamples(samples.data(), static_cast<int>(samples.size())) == 0;
        // CloseFile stands on the left of && so it runs even after an earlier failure, while ok
        // keeps that failure. The block then ends the writer's life before the file is moved.
        ok = out.CloseFile() == 0 && ok;
    }
    if (!ReplaceWithPartial(partial, path, ok)) {
        platform::messages().show("Cannot write the sound file " + path + ".");
        return 1;
    }
    return 0;
}

std::string FormatNumber(const char* format, double v)
{
    char text[64];
    // The format must hold one conversion for a double, such as %.2f; longer text is cut and still
    // terminated.
    std::snprintf(text, sizeof text, format, v);
    return text;
}

platform::Point ScreenOf(CChildWnd& wnd, platform::Point client)
{
    // Without a surface the point comes back unchanged, still in client coordinates.
    return wnd.Surface() ? wnd.Surface()->toScreen(client) : client;
}

int SynthesizeTrackToFile(CSynthesisParams& params, CSmsTrack* track)
{
    std::string path;
    params.GetString(SynthesisParam::OutputSoundFile, &path);
    if (path.empty())
        return 1;
    // The synthesiser writes a new file that replaces the old one only once it is complete.
    const std::filesystem::path partial = PartialSoundPath(path);
    // The parameters are borrowed: the output name is swapped here and put back after synthesis,
    // while SynthesisOutput stays at sound output for the caller.
    params.SetString(SynthesisParam::OutputSoundFile, partial.string().c_str());
    params.SynthesisOutput = CSmsSynthesizer::kSoundOutput;
    // Stays 1 if the synthesiser does not report sound output, so a run that never started counts
    // as a failure.
    int result = 1;
    {
        CSmsSynthesizer synthesizer(&params, nullptr, nullptr, track, nullptr, nullptr);
        synthesizer.ReportIncompleteSoundFile(false); // the partial file goes, and the caller says so
        if (synthesizer.GetOutputFlags() & CSmsSynthesizer::kSoundOutput)
            result = synthesizer.SynthesizeTrack(track, nullptr);
    } // the synthesiser closes its sound file
    params.SetString(SynthesisParam::OutputSoundFile, path.c_str());
    // A synthesis error code is passed on as it is; a failed move after a good synthesis returns
    // 1.
    return ReplaceWithPartial(partial, path, result == 0) ? 0 : (result != 0 ? result : 1);
}

} // namespace views
