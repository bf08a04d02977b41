/*
 * Shows a track's residual as a coloured time-frequency image with a level curve over it, and
 * offers playback, saving and an envelope copy. DrawPane sets the axes, describes the visible part
 * in a View and lets ResidualSpectrogram fill the cached m_Spectrogram and the curve; partial draw
 * modes reuse that image. A switch that changes how the image looks therefore needs a full redraw
 * to be seen. Menu commands arrive through handles and onCommand, and playback by button or space
 * goes through m_Playback, which is stopped when the window closes.
 */
#include "views/ResidualSpectrumWnd.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/DrawingResources.h"
#include "core/SynthesisParams.h"
#include "platform/Keys.h"
#include "platform/MessageSink.h"
#include "platform/PromptSink.h"
#include "platform/WaitCursor.h"
#include "platform/qt/Controls.h"
#include "platform/qt/PopupMenu.h"
#include "smsmodel/ResidualEdits.h"
#include "smsmodel/ResidualSpectrogram.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"
#include "views/ViewSupport.h"

using platform::Colour;
using platform::Rect;

namespace {

constexpr double kConstant = 123456.0;

// Built on the first call and kept until the program ends, so the pointer stays valid for every
// window that was given no colours of its own.
const platform::Colour* SharedRamp()
{
    static const auto ramp = BuildLevelColours();
    return ramp.data();
}

// A small icon of the tool strip: a fill with a framed centre.
platform::Image Icon(int w, int h, Colour fill, Colour mark)
{
    // The centre leaves 3 pixels at the sides and 4 above and below: in a 25 x 17 icon it is 19 x
    // 9.
    platform::Image image(w, h, fill);
    for (int x = 3; x < w - 3; ++x)
        for (int y = 4; y < h - 4; ++y)
            image.setPixel(x, y, mark);
    return image;
}

} // namespace

CResidualSpectrumWnd::CResidualSpectrumWnd(const platform::Colour* levelColours, int levelCount, CTipMDIFrame* tipFrame)
    : m_LevelColours(levelColours ? levelColours : SharedRamp()), m_LevelCount(levelCount > 1 ? levelCount : 201)
{
    m_pTipFrame = tipFrame;
    m_LevelCurve.Configure(CEnvelope::kStorageContiguousPoints, 1, 1, 0.0f, 2000.0f, 0.0f, 1, 0, 0);
    m_LevelCurve.AddPoint(1.0, 1.0f);
    views::SetPlotCaption(*this, resources::kCaptionIcon344);
    m_ToolStripShown = 1;
    m_ToolStripHeight = 17;
    m_RowCount = 1;
    m_ToolRows[0].resize(4);
    ToolStripItem& ramp = m_ToolRows[0][0];
    ramp.Kind = ToolStripItem::kBitmap;
    ramp.FixedWidth = 15;
    ToolStripItem& slider = m_ToolRows[0][1];
    slider.Kind = ToolStripItem::kControl1;
    slider.FixedWidth = 50;
    ToolStripItem& scale = m_ToolRows[0][kLogScaleItem];
    scale.Kind = ToolStripItem::kButton;
    scale.FixedWidth = 25;
    scale.LabelText = "Frequency scale";
    m_ToolRows[0][3].Kind = ToolStripItem::kControl;
    views::SetPlayStrip(*this);
    m_Panes.resize(1);
    PlotPane& p = m_Panes[0];
    views::SetTimePane(*this, p, Colour::rgb(0, 0, 0));
    p.YUnit = "Hz";
    p.TimeCursorShown = 1;
    p.TimeCursorPixel = -1;
    p.ValueCursorShown = 1;
    p.ValueCursorPixel = -1;
    p.YLinkGroup = 1;
    if (WorkspaceType() == 2) {
        p.SecondCursorShown = 1;
        p.SecondCursorPixel = -10000000;
    }
    m_SelectionEnabled = 0;
}

CResidualSpectrumWnd::~CResidualSpectrumWnd()
{
    // StopPlayback calls StopPlayer again, so m_Playback.Stop runs twice here and has to bear a
    // call when nothing is playing.
    StopPlayer();
    StopPlayback();
}

int CResidualSpectrumWnd::OnCreate()
{
    if (CChildWnd::OnCreate() == -1)
        return -1;
    m_ToolRows[0][0].NormalBitmap = platform::Image(15, 17, m_LevelColours[m_LevelCount / 2]);
    auto slider = std::make_unique<platform::Slider>(Surface(), kGainSliderId);
    slider->setRange(0, 12);
    slider->setPosition(6);
    slider->setPosition(8);
    // The handler looks the slider up in its strip slot because the local pointer is emptied by
    // the move below.
    slider->onScroll = [this](int, int, int) {
        if (auto* s = dynamic_cast<platform::Slider*>(m_ToolRows[0][1].Control.get()))
            OnGainSlider(s->position());
    };
    m_ToolRows[0][1].Control = std::move(slider);
    m_LevelCurve.Reset();
    m_LevelCurve.AddPoint(1.0, static_cast<float>(std::exp2(0.18)));
    ToolStripItem& scale = m_ToolRows[0][kLogScaleItem];
    scale.NormalBitmap = Icon(25, 17, Colour::rgb(192, 192, 192), Colour::rgb(60, 60, 60));
    scale.PressedBitmap = Icon(25, 17, Colour::rgb(220, 220, 220), Colour::rgb(60, 60, 60));
    scale.AlternateBitmap = Icon(25, 17, Colour::rgb(192, 192, 192), Colour::rgb(0, 200, 0));
    auto button = std::make_unique<platform::Button>(Surface(), kNormalizeAmpCommand, "Normalize Amp");
    button->onClick = [this](int) { OnNormalizeAmp(); };
    m_ToolRows[0][3].Control = std::move(button);
    return 0;
}

void CResidualSpectrumWnd::OnGainSlider(int position)
{
    m_LevelCurve.Reset();
    // Twelve steps make one octave of factor, centred on position 6: position 6 gives 1, position
    // 12 about 1.414 and position 0 about 0.707.
    m_LevelCurve.AddPoint(1.0, static_cast<float>(std::exp2((position - 6) * 0.083333336)));
    RedrawPanes(kDrawFull);
}

int CResidualSpectrumWnd::OnToolButton(int row, int item)
{
    if (row != 0 || item != kLogScaleItem)
        return 0;
    m_LogScale = !m_LogScale;
    m_ToolRows[0][kLogScaleItem].Alternate = m_LogScale ? 1 : 0;
    // Before the window has a surface the switch still changes state, but there is nothing to draw
    // on.
    if (Surface())
        DrawToolStrip(nullptr, false);
    return 0;
}

// Reached from the button's click and from the command of the same id. The redraw has to be a full
// one, since the partial modes would show the image rendered with the old setting.
void CResidualSpectrumWnd::OnNormalizeAmp()
{
    m_NormalizeAmp = !m_NormalizeAmp;
    if (auto* b = dynamic_cast<platform::Button*>(m_ToolRows[0][3].Control.get()))
        b->setText(m_NormalizeAmp ? "Normalize Amp (on)" : "Normalize Amp");
    RedrawPanes(kDrawFull);
}

int CResidualSpectrumWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld)
{
    platform::Lock lock(WindowLock());
    CSmsTrack* track = m_pDataObject;
    // Without a track or a plot area only the base class draws. This also keeps the width, a
    // divisor below, from being zero. The base is told that the lock is held, as it was taken
    // above.
    if (!dc || !pane || pane != &m_Panes[0] || !track || pane->PlotRect.isEmpty())
        return CChildWnd::DrawPane(dc, pane, true);
    PlotPane& p = *pane;
    const Rect r = p.PlotRect;
    const int w = r.width(), h = r.height();
    p.XFrom = p.DataXStart = 0.0;
    p.XTo = p.DataXEnd = track->GetDuration();
    p.XAxisType = 4;
    if (m_LogScale) {
        p.YAxisType = 9;
        p.YFrom = p.DataYStart = ResidualSpectrogram::kLogTop;
        p.YTo = p.DataYEnd = ResidualSpectrogram::kLogBottom;
    } else {
        p.YAxisType = 3;
        p.YFrom = p.DataYStart = track->GetNyquistFrequency();
        p.YTo = p.DataYEnd = 0.0;
    }
    ResidualSpectrogram::View view;
    view.start = XWindowStart(p);
    view.secondsPerPixel = XWindowWidth(p) / w;
    view.width = w;
    view.height = h;
    view.top = YWindowStart(p);
    view.bottom = view.top + YWindowWidth(p);
    view.logScale = m_LogScale;
    view.normalize = m_NormalizeAmp;
    view.levelCount = m_LevelCount;
    const unsigned char mode = GetDrawMode();
    // These two modes keep the last image as long as it still has the pane's size. They do not
    // check for a changed scale, zoom or track, so whoever changes one of those must redraw in
    // another mode.
    const bool reuse = (mode == kDrawSyncSegment || mode == kDrawRegions) && m_Spectrogram.width() == w &&
                       m_Spectrogram.height() == h;
    std::vector<double> curve;
    if (!reuse) {
        platform::WaitCursor wait;
        if (m_Spectrogram.width() != w || m_Spectrogram.height() != h)
            m_Spectrogram = platform::Image(w, h, p.AxisBandColour);
        // One word per level, in step with view.levelCount, which tells the renderer how many
        // there are.
        std::vector<std::uint32_t> words(static_cast<std::size_t>(m_LevelCount));
        for (int i = 0; i < m_LevelCount; ++i)
            words[static_cast<std::size_t>(i)] = platform::Image::toWord(m_LevelColours[i]);
        ResidualSpectrogram::RenderColours(*track, view, words.data(), platform::Image::toWord(p.AxisBandColour),
                                           m_Spectrogram.bits(), &curve);
    } else {
        // The curve is not cached with the image, so it is computed afresh on this path; the loop
        // below reads one value for each column.
        ResidualSpectrogram::LevelCurve(*track, view, &curve);
    }
    dc->blit(m_Spectrogram, r.left, r.top);
    dc->clip(r);
    dc->setPen(DrawingColour(7));
    bool started = false;
    int lastY = 0;
    for (int c = 0; c < w; ++c) {
        // This value marks a column without a level. The line breaks there and starts anew at the
        // next column that has one.
        if (curve[static_cast<std::size_t>(c)] == -FLT_MAX) {
            started = false;
            continue;
        }
        // Levels are percentages of the plot height, counted from the bottom: 50 in a plot 200
        // high gives 199 - 100 = row 99. A level of 120 lands above the plot and is cut off by the
        // clip.
        const double y = r.top + (h - 1) - curve[static_cast<std::size_t>(c)] * 0.01 * h;
        // Converting a double outside the range of int is undefined, so extreme levels are limited
        // first.
        const int yi = static_cast<int>(std::clamp(y, -1e6, 1e6));
        // Three lines one row apart make the curve three pixels thick. A column after a gap only
        // sets the starting point.
        if (started)
            for (int d = -1; d <= 1; ++d) {
                dc->moveTo(r.left + c - 1, lastY + d);
                dc->lineTo(r.left + c, yi + d);
            }
        started = true;
        lastY = yi;
    }
    dc->clearClip();
    if (m_RegionsShown)
        DrawRegionStrip(dc, 0, 0);
    if (WorkspaceType() == 2)
        DrawMorphTimeEnvelope(dc, m_ViewKind != 3, 0, 0);
    // The cursors are left out in the two partial modes, while the play cursor below is drawn in
    // all of them.
    if (mode != kDrawSyncSegment && mode != kDrawRegions) {
        if (p.TimeCursorShown)
            DrawTimeCursors(dc, 0, 0, 0, false);
        if (p.ValueCursorShown)
            DrawValueCursor(dc, 0, 0, 0);
    }
    if (m_PlayCursorShown.load())
        views::DrawPlayCursor(*dc, p, m_PlayCursorTime.load(), DrawingColour(18));
    return CChildWnd::DrawPane(dc, pane, true);
}

int CResidualSpectrumWnd::OnPlayButton(int request)
{
    // The space bar passes the same two settings in OnKeyDown; they must stay equal for button and
    // key to play the track alike.
    return m_Playback.Request(request, m_pDataObject, 6.0f, true);
}

void CResidualSpectrumWnd::StopPlayer()
{
    m_Playback.Stop();
}

int CResidualSpectrumWnd::OnKeyDown(int key)
{
    if (key == platform::key::kSpace) {
        m_Playback.Toggle(m_pDataObject, 6.0f, true);
        return 0;
    }
    return CChildWnd::OnKeyDown(key);
}

int CResidualSpectrumWnd::ShowContextMenu(platform::Point client)
{
    // A click in the band of kStripHeight at the top of the plot belongs to the region strip and
    // gets the base class's menu, but only with regions shown in a workspace of type 0. Elsewhere
    // this window's own menu opens.
    const PlotPane& p = m_Panes[0];
    if (m_RegionsShown && !p.Hidden && WorkspaceType() == 0 && m_pDataObject && client.y >= p.PlotRect.top &&
        client.y < p.PlotRect.top + kStripHeight)
        return CChildWnd::ShowContextMenu(client);
    using platform::MenuItem;
    const platform::MenuModel menu(
        kContextMenu, {MenuItem::submenu("&Context", {MenuItem::command(kSaveSoundCommand, "Save sound..."),
                                                      MenuItem::command(kSaveSmsCommand, "Save sms..."),
                                                      MenuItem::command(kCopyEnvelopeCommand,
                                                                        "Copy envelope to sinusoids")})});
    platform::trackPopup(menu, 0, views::ScreenOf(*this, client), *this);
    return 0;
}

bool CResidualSpectrumWnd::handles(int id) const
{
    // Must list the same ids as the switch in onCommand; the rest are left to the base class in
    // both.
    return id == kSaveSoundCommand || id == kSaveSmsCommand || id == kNormalizeAmpCommand ||
           id == kCopyEnvelopeCommand || CChildWnd::handles(id);
}

void CResidualSpectrumWnd::onCommand(int id)
{
    switch (id) {
    case kSaveSoundCommand:
        OnSaveSound();
        break;
    case kSaveSmsCommand:
        OnSaveSms();
        break;
    case kNormalizeAmpCommand:
        OnNormalizeAmp();
        break;
    case kCopyEnvelopeCommand:
        OnCopyEnvelopeToSinusoids();
        break;
    default:
        CChildWnd::onCommand(id);
    }
}

int CResidualSpectrumWnd::OnSaveSound()
{
    CSmsTrack* track = m_pDataObject;
    if (!track)
        return 0;
    const std::string path = platform::prompts().saveFile(
        "Save sound file", platform::Filter::fromLegacy("Sound files (*.wav,*.snd)|*.wav;*.snd|All files (*.*)|*.*||"),
        "wav");
    // A cancelled dialog returns 0, just as a successful save does, so a caller cannot tell them
    // apart.
    if (path.empty())
        return 0;
    using namespace SynthesisParam;
    CSynthesisParams params;
    params.SetParameter(Type, 6.0f, kConstant);
    // Twice the highest frequency, kept within 1 to 44100: a track reaching 24000 Hz asks for
    // 48000 and gets 44100.
    params.SetParameter(SamplingRate, std::clamp(2.0f * track->GetNyquistFrequency(), 1.0f, 44100.0f), kConstant);
    // Samples in one frame period. The added half turns a later cut to a whole number into
    // rounding: 22050 Hz and a period of 0.01 s give 441.5.
    params.SetParameter(FrameSize, static_cast<float>(2.0 * track->GetNyquistFrequency() * track->GetFramePeriod() + 0.5),
                        kConstant);
    params.SetString(OutputSoundFile, path.c_str());
    const int result = views::SynthesizeTrackToFile(params, track);
    if (result != 0)
        platform::messages().show("Cannot write the sound file " + path + ".");
    return result;
}

int CResidualSpectrumWnd::OnSaveSms()
{
    CSmsTrack* track = m_pDataObject;
    if (!track)
        return 0;
    const std::string path =
        platform::prompts().saveFile("Save SMS file", platform::Filter::fromLegacy("SMS files *.sms|*.sms|All files (*.*)|*.*||"), "sms");
    if (path.empty())
        return 0;
    CSmsFile file;
    // The component mask limits the written file to the residual part of the track.
    const int result = file.SaveTrack(path.c_str(), track, CSmsFrame::kResidualComponents, 0, nullptr);
    if (result != 0)
        platform::messages().show("Cannot write the SMS file " + path + ".");
    return result;
}

int CResidualSpectrumWnd::OnCopyEnvelopeToSinusoids()
{
    // The track is the only argument, so the envelope and the sinusoids it goes to belong to the
    // same track.
    return ResidualEdits::CopyEnvelopeToSinusoids(m_pDataObject);
}

void CResidualSpectrumWnd::StopPlayback()
{
    // This window's own player is stopped before the base class does its part.
    StopPlayer();
    CChildWnd::StopPlayback();
}
