/*
 * Shows and plays a single model frame built for one phoneme and pitch. SelectPhoneme and SetPitch
 * store the choice, copy it to the workspace and call Changed, which rebuilds ModelFrame, passes
 * it to a running player and posts redraws. UpdateModelFrame rebuilds when its key differs, so
 * edits made through GetFrameAtTime last until then. Drawing, editing and playing share ModelFrame
 * under the window lock, and the player must be stopped before anything it points to goes away.
 */
#include "singerdb/windows/TemplateModelWnd.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "core/Envelope.h"
#include "platform/qt/ClientPainter.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerTemplate.h"
#include "singerdb/TemplateModelFrame.h"
#include "singerdb/windows/ArticulationViewSupport.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/RealtimeWaveRing.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

constexpr int kArticulationView = 35;
constexpr int kArticulationModelsView = 36;
// 256 samples at 44100 Hz, about 5.8 ms; used where the track gives no positive frame period.
constexpr double kDefaultPeriod = 256.0 / 44100.0;

} // namespace

CTemplateModelWnd::CTemplateModelWnd(const platform::Font* fonts, const platform::Colour* levelColours, int levelCount,
                                     CTipMDIFrame* frame)
    : CSinesWnd(fonts, levelColours, levelCount, frame)
{
    // OnCreate sets the mode combo to the same value; the two must agree.
    m_DisplayMode = 1;
    m_MaxSines = templatemodel::kMaxSines;
    // The frame-spectrum pane alone, with the first two buttons to match; the sort button shown.
    m_Panes[0].Hidden = 1;
    m_Panes[1].Hidden = 0;
    m_ToolRows[0][kTracksItem].Alternate = 0;
    m_ToolRows[0][kSpectrumItem].Alternate = 1;
    m_ToolRows[0][kSortItem].Hidden = 0;
    m_SelectedPane = 1;
    PlotPane& spectrum = m_Panes[1];
    spectrum.YTo = spectrum.DataYEnd = -100.0;

    const platform::Font& font1 = m_pFonts ? m_pFonts[1] : m_CaptionFont;
    m_RowCount = 2;
    m_RowHeights[kChoiceRow] = 17;
    // Both row heights must be set before this sum.
    m_ToolStripHeight = m_RowHeights[0] + m_RowHeights[kChoiceRow];
    std::vector<ToolStripItem>& row = m_ToolRows[kChoiceRow];
    row.resize(kChoiceItems);
    for (ToolStripItem& item : row) {
        item.Kind = ToolStripItem::kControl;
        item.Font = font1;
    }
    row[kComboItem].Kind = ToolStripItem::kDropDown;
    row[kComboItem].FixedWidth = 120;
    articulationviews::SetUpLabel(row[kLabelItem]);
    row[kLabelItem].FixedWidth = 70;
    // Writes into the label item, so the choice row must already have its items.
    UpdateLabel();
    // No player runs yet, so the latch starts in its finished state.
    m_FrameDone.signal();
}

CTemplateModelWnd::~CTemplateModelWnd()
{
    // The player holds pointers to this window's latch, playing flag and possibly its output mode,
    // so its thread ends before any member goes.
    StopFramePlayer();
    // The base's edits and drawings must not reach the model frame once it is gone.
    ReleaseCurrentFrame();
    m_PitchSlider.reset();
    m_Combo = nullptr;
}

void CTemplateModelWnd::StopPlayback()
{
    StopFramePlayer();
    CSinesWnd::StopPlayback();
}

int CTemplateModelWnd::OnCreate()
{
    if (CSinesWnd::OnCreate() == -1)
        return -1;
    if (ModeCombo())
        ModeCombo()->setCurrent(1);
    m_Combo = articulationviews::MakePhonemeCombo(
        *this, m_pFonts, kComboId, kComboItem, [this](int index) { SelectPhoneme(index); }, kChoiceRow);
    // Needs the combo made just above; without one FillCombo takes the dictionary and fills
    // nothing.
    FillCombo();
    m_PitchSlider = articulationviews::MakeSlider(*this, kPitchSliderId, "Pitch", "Hz", 1, 1500, 1.0f, 1500.0f,
                                                  static_cast<int>(Pitch), [this](double v) { SetPitch(v); });
    return 0;
}

// The time is ignored, since one frame serves the whole track. Null without a data object leaves
// the base nothing to edit.
CSmsFrame* CTemplateModelWnd::GetFrameAtTime(double)
{
    return m_pDataObject ? &ModelFrame : nullptr;
}

// The kind decides which half of the selection is written, so the choice is stored again once the
// base has the new kind.
void CTemplateModelWnd::SetViewKind(int kind)
{
    CSinesWnd::SetViewKind(kind);
    WriteSelection();
}

CPhonemeModel* CTemplateModelWnd::PhonemeModel() const
{
    CWorkspace* ws = Workspace();
    return ws && ws->SingerTemplate ? ws->SingerTemplate->GetPhonemeModel() : nullptr;
}

void CTemplateModelWnd::WriteSelection()
{
    CWorkspace* ws = Workspace();
    if (!ws)
        return;
    // Pitch and phoneme change together under the lock, so a reader holding it cannot see a new
    // pitch with an old phoneme.
    std::lock_guard<platform::Mutex> inputs(ws->ArticulationLock);
    if (m_ViewKind == 31) {
        ws->ArticulationSelection.pitch1 = Pitch;
        ws->ArticulationSelection.phoneme1 = static_cast<unsigned char>(Phoneme);
    } else {
        ws->ArticulationSelection.pitch2 = Pitch;
        ws->ArticulationSelection.phoneme2 = static_cast<unsigned char>(Phoneme);
    }
}

void CTemplateModelWnd::FillCombo()
{
    CWorkspace* ws = Workspace();
    Dictionary = ws ? ws->Dictionary : nullptr;
    if (!m_Combo)
        return;
    m_Combo->clear();
    // A unit without a name still gets an empty entry; skipping it would shift later entries away
    // from their unit indices, which SelectPhoneme takes from the list.
    if (Dictionary)
        for (int u = 0; u < std::min(Dictionary->GetUnitCount(), kMaxPhonemes); ++u)
            m_Combo->addString(Dictionary->GetUnitName(u) ? Dictionary->GetUnitName(u) : "");
    m_Combo->setCurrent(Dictionary && Dictionary->GetUnitCount() > 0 ? 0 : -1);
}

int CTemplateModelWnd::DrawToolStrip(platform::Painter* dc, bool buttonsOnly)
{
    const int result = CSinesWnd::DrawToolStrip(dc, buttonsOnly);
    // The controls are moved when the whole strip is drawn, not when its buttons alone are.
    if (!buttonsOnly) {
        articulationviews::PlaceInRow(*this, m_Combo, kComboItem, kChoiceRow);
        if (m_PitchSlider)
            articulationviews::PlaceInRow(*this, &m_PitchSlider->Slider(), kPitchItem, kChoiceRow);
    }
    return result;
}

void CTemplateModelWnd::UpdateLabel()
{
    char text[250];
    std::snprintf(text, sizeof text, "Pitch %.0f", Pitch);
    m_ToolRows[kChoiceRow][kLabelItem].LabelText = text;
}

int CTemplateModelWnd::SyncDisplayModeCombo()
{
    UpdateLabel();
    return CSinesWnd::SyncDisplayModeCombo();
}

// The frame is rebuilt first, because the player and the redraws below take their content from it.
// The lock covers the rebuild alone; BuildModelFrame takes it again for itself.
void CTemplateModelWnd::Changed()
{
    {
        platform::Lock lock(WindowLock());
        UpdateModelFrame();
    }
    SyncDisplayModeCombo();
    UpdateRegionPlayer();
    CWorkspace* ws = Workspace();
    if (Surface())
        platform::postRedrawAll(Handle(), kDrawFull);
    articulationviews::PostRedrawAll(ws, kArticulationView);
    articulationviews::PostRedrawAll(ws, kArticulationModelsView);
}

void CTemplateModelWnd::SelectPhoneme(int index)
{
    if (!Dictionary)
        return;
    // Phoneme is a signed char, so kMaxPhonemes keeps it within 0 to 127. An index of -1, as for
    // no choice, becomes 0.
    Phoneme =
        static_cast<signed char>(index < 0 || index >= kMaxPhonemes || index > Dictionary->GetUnitCount() ? 0 : index);
    WriteSelection();
    Changed();
}

void CTemplateModelWnd::SetPitch(double hz)
{
    // Clamps, then rounds to whole Hz: 219.6 becomes 220 and 0.2 becomes 1. Whole values match the
    // label and keep tiny slider differences from changing the model key.
    Pitch = static_cast<float>(static_cast<int>(std::clamp(hz, 1.0, 1500.0) + 0.5));
    WriteSelection();
    Changed();
}

// Takes no lock itself: Changed, BuildModelFrame and DrawFrameSpectrum hold the window lock around
// it.
bool CTemplateModelWnd::UpdateModelFrame()
{
    CPhonemeModel* model = PhonemeModel();
    if (!model)
        return false;
    ModelKey key;
    key.model = model;
    key.phoneme = Phoneme;
    key.pitch = Pitch;
    // Display modes 1 and 2 both give false here, so switching between them keeps the edited
    // frame.
    key.zoneMorph = m_DisplayMode == 0 && m_InterpolateFrames != 0;
    key.size = templatemodel::FrameSize(Nyquist(), FramePeriod() > 0.0 ? FramePeriod() : kDefaultPeriod);
    // The key holds the inputs and not the edits: going from 200 to 201 Hz and back builds twice,
    // and edits made at 200 are lost.
    if (key == m_ModelKey)
        return true;
    templatemodel::BuildModel(*model, Phoneme, Pitch, key.zoneMorph, key.size, &ModelFrame);
    m_ModelKey = key;
    ++m_ModelBuilds;
    return true;
}

std::unique_ptr<CSmsFrame> CTemplateModelWnd::BuildModelFrame()
{
    platform::Lock lock(WindowLock());
    // The update stands first in the condition so that it runs in mode 0 too, although that mode
    // then passes no model on.
    const bool model = UpdateModelFrame() && (m_DisplayMode == 1 || m_DisplayMode == 2);
    return templatemodel::BuildPlayFrame(model ? &ModelFrame : nullptr, Nyquist());
}

void CTemplateModelWnd::UpdateRegionPlayer()
{
    if (m_FramePlayer && m_FramePlayer->IsRunning())
        m_FramePlayer->ReplaceFrame(BuildModelFrame(), /*resetVariedPitch=*/true);
}

int CTemplateModelWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld)
{
    if (!m_pDataObject)
        return 0;
    CWorkspace* ws = Workspace();
    // A changed dictionary is noticed at drawing time by comparing pointers, and the combo is
    // refilled before the pane is painted.
    if (ws && ws->Dictionary != Dictionary)
        FillCombo();
    return CSinesWnd::DrawPane(dc, pane, lockHeld);
}

int CTemplateModelWnd::DrawFrameSpectrum(platform::Painter* dc, PlotPane* pane)
{
    platform::Lock lock(WindowLock());
    PlotPane& p = *pane;
    const double r = Nyquist();
    // The axes are set before the early return, so they are valid even when nothing is painted.
    SetSpectrumAxes(p, -100.0);
    CPhonemeModel* model = PhonemeModel();
    if (p.PlotRect.isEmpty() || !model)
        return 0;
    dc->fillRect(p.PlotRect, platform::Colour::fromWord(0));
    // The display mode, the zone morph or the track's rate may have changed without a call to
    // Changed, so the key is checked at each drawing.
    UpdateModelFrame();
    const double period = FramePeriod() > 0.0 ? FramePeriod() : kDefaultPeriod;
    templatemodel::ExpandForDisplay(ModelFrame, templatemodel::ExpansionParts(m_DisplayMode, m_ModelKey.zoneMorph),
                                    templatemodel::FrameSize(r, period), r, Pitch, &ShownFrame);
    if (const CSmsFrame* lower = templatemodel::LowerTemplateFrame(*model, Phoneme, Pitch))
        articulationviews::DrawShapeLine(*dc, *lower, p, r);
    articulationviews::TemplateModelLook look;
    look.displayMode = m_DisplayMode;
    look.selectedZonePoint = m_SelectedItem;
    look.selectedResonance = SelectedResonance();
    look.selectedExcitationResonance = SelectedExcitationResonance();
    look.font = m_pFonts ? &m_pFonts[0] : &m_CaptionFont;
    articulationviews::DrawTemplateModel(*dc, ModelFrame, ShownFrame, p, r, m_pColours, look);
    // Keeps the cursors inside the plot; the clip is cleared before the base paints the rest of
    // the pane.
    dc->clip(p.PlotRect);
    if (p.TimeCursorShown)
        DrawTimeCursors(dc, 1, 0, 0, false);
    if (p.ValueCursorShown)
        DrawValueCursor(dc, 1, 0, 0);
    dc->clearClip();
    // Goes past CSinesWnd to the common pane drawing, and passes true because the window lock is
    // already held here.
    return CChildWnd::DrawPane(dc, pane, true);
}

int CTemplateModelWnd::OnToolButton(int row, int item)
{
    if (row != 0)
        return CSinesWnd::OnToolButton(row, item);
    if (item == kLoopItem) {
        if (!m_pDataObject)
            return 0;
        // The existence of the player decides, not whether it still runs, so a press after
        // playback has ended by itself clears the old player.
        if (m_FramePlayer) {
            StopFramePlayer();
            m_ToolRows[0][kLoopItem].Alternate = 0;
        } else {
            StartFramePlayer();
            m_ToolRows[0][kLoopItem].Alternate = m_FramePlayer ? 1 : 0;
        }
        if (Surface())
            DrawToolStrip(nullptr, false);
        return 0;
    }
    if (item == kWaveItem) {
        // The player writes into the waveform frame's ring: it stops before the ring goes and starts
        // again with the new one.
        const bool playing = m_FramePlayer != nullptr;
        StopFramePlayer();
        CSinesWnd::OnToolButton(0, kWaveItem);
        if (playing)
            StartFramePlayer();
        return 0;
    }
    return CSinesWnd::OnToolButton(0, item);
}

void CTemplateModelWnd::StartFramePlayer()
{
    using namespace SynthesisParam;
    StopFramePlayer();
    if (!m_pDataObject)
        return;
    CWorkspaceManager* manager = Manager();
    auto player = std::make_unique<CPlaySmsFrameThread>();
    // The player uses the manager's output setting through a pointer, or this window's own when
    // there is no manager.
    player->link =
        PlaybackLink{&m_FrameDone, &m_FramePlaying, manager ? &manager->OutputSoundMethod : &m_OutputMode, nullptr};
    player->currentFrame = BuildModelFrame();
    player->framePeriod = FramePeriod() > 0.0 ? FramePeriod() : kDefaultPeriod;
    player->nyquist = static_cast<float>(Nyquist());
    player->windowSizeFactor = 2.0f;
    player->params.TimeMode = 1;
    player->params.SetParameter(Type, 1.0f, CEnvelope::kWholeEnvelope);
    player->realtimeWindow = WaveRing();
    // Stored before it starts, so StopFramePlayer can reach it from the first moment.
    m_FramePlayer = std::move(player);
    m_FramePlayer->Start();
}

void CTemplateModelWnd::StopFramePlayer()
{
    if (!m_FramePlayer)
        return;
    // The thread must have ended before the object it runs on is destroyed.
    m_FramePlayer->StopAndJoin();
    m_FramePlayer.reset();
}
