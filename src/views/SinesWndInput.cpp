// Keys, sliders and tool buttons of the sinusoidal-track window.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "gui/FloatSliderCtrl.h"
#include "platform/Keys.h"
#include "platform/qt/ComboList.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TimbreDB.h"
#include "singing/TimbrePlayer.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/PlaySmsRegionThread.h"
#include "views/SinesWnd.h"

namespace {

// Turns keys, slider moves and tool-strip clicks into edits of the current frame, cursor moves and
// switches of window state. The model keys work on m_pCurrentFrame and the row given by Row(),
// then call FrameEdited, or FinishEstimate after an estimate. Copy and paste look up the track's
// frame at m_CurrentTime instead and pass data through m_FrameClipboard. m_DisplayMode decides
// which model a key edits, and keys with no meaning in the mode go to CChildWnd. Tool items keep
// their on/off state in m_ToolRows, where the playback code reads it too.
constexpr float kRefitBand = 300.0f; // Hz around a resonance's centre
constexpr float kSeedSpacing = 1000.0f;
// The level travels with the shape because PasteShape needs both levels to work out how far to
// raise the pasted points.
constexpr unsigned kShapeAndLevel = CSmsFrame::SpectralShape | CSmsFrame::Level;
// Paste in modes 1 and 2 goes ahead only if the clipboard's flags hold at least one of these bits.
constexpr unsigned kAnyEpR = 0x7E00000;
// The parts that the 'd' key clears; they belong to row 0 whatever Row() returns.
constexpr unsigned kRowZeroModel = CSmsFrame::Resonances0 | CSmsFrame::Excitation0 | CSmsFrame::ShapeResidual0;

// Orders one row's resonances by centre frequency.
void SortRow(CSmsFrame* frame, char row)
{
    SmsEpRRow& r = frame->GetEpRRow(row);
    // Sorting changes which resonance an index means: with centres 900, 400 and 700, index 0 is
    // 900 before the call and 400 after it.
    CSmsFrame::SortResonanceList(1, &r.resonanceCount, r.resonances.data());
}

// Polls the keyboard, as OnChar receives only a character and OnKeyUp only a key code.
bool IsShiftDown()
{
    return platform::KeyState::isDown(platform::key::kShift);
}

// The track's frame at t by region and frame index (the track's own frame, or null).
CSmsFrame* TrackFrameAt(const CSmsTrack* track, double t)
{
    // Stays null when there is no track, so callers test the result before using it.
    CSmsFrame* frame = nullptr;
    if (track)
        track->FindFrameAtTime(t, &frame, nullptr, nullptr, nullptr);
    return frame;
}

// The shape of `from` into `to`, raised by the level difference when both carry a level.
void PasteShape(const CSmsFrame& from, CSmsFrame* to)
{
    const CEnvelope* source = from.GetSpectralShape();
    CEnvelope* target = to->GetSpectralShape();
    // A frame without a shape is not given one; the paste then leaves it as it was.
    if (!source || !target)
        return;
    source->CopyTo(target);
    if ((from.GetFlags() & CSmsFrame::Level) && (to->GetFlags() & CSmsFrame::Level)) {
        // Keeps point plus level equal to that of the source. With source level -20 and target
        // level -26 the raise is 6, so a point at -40 becomes -34, and -34 - 26 equals -40 - 20.
        const float raise = from.GetLevel() - to->GetLevel();
        // Starts at 1 and stops before the last point, so the two end points keep the copied
        // values. With five points, indices 1 to 3 are raised.
        for (int i = 1; i + 1 < target->GetPointCount(); ++i)
            target->SetValueAt(i, target->GetPoints()[i].y + raise);
    }
}

} // namespace

// Handles keys in stages: first those that work in every mode, then digits, then shift+T, and last
// the model keys, which pass through the mode tests before the second switch. The order matters,
// since 't' means the harmonic grid with shift and a residual estimate without it.
int CSinesWnd::OnChar(int character)
{
    // Folding the case makes 'A' and 'a' the same key, so shift has to be read separately to tell
    // the two estimates apart.
    const int key = std::tolower(character);
    const bool shift = IsShiftDown();
    const char r = Row();
    const float nyquist = static_cast<float>(Nyquist());
    CSmsFrame* frame = m_pCurrentFrame;
    const bool eprMode = m_DisplayMode == 1 || m_DisplayMode == 2;
    switch (key) {
    case ' ':
        // One key both starts and stops: request 1 stops a running player, request 0 starts a new
        // one.
        return OnPlayButton(m_PlaybackRunning.load() ? 1 : 0);
    case 'c':
        CopyToClipboard();
        return 0;
    case 'v':
        Paste();
        return 0;
    case 'i':
        if (frame) {
            frame->Clear(CSmsFrame::ZonePoints, /*keepMemory=*/0);
            DrawSpectrumNow();
        }
        return 0;
    case 'q':
        m_SnapToFrames = !m_SnapToFrames;
        return 0;
    case 'z':
        m_InterpolateFrames = !m_InterpolateFrames;
        DrawSpectrumNow();
        return 0;
    case 's':
        // Goes through the tool button so that the key and the strip share one path and the loop
        // item's state follows the player.
        return OnToolButton(0, kLoopItem);
    case 'h':
        m_ShowShapeCorrection = !m_ShowShapeCorrection;
        platform::postRedraw(Handle(), 0, 1);
        return 0;
    case 'd':
        if (frame) {
            frame->Clear(kRowZeroModel, /*keepMemory=*/0);
            DrawSpectrumNow();
        }
        return 0;
    case 'f':
    case 'g': {
        const int pane = std::clamp<int>(m_SelectedPane, 0, GetPaneCount() - 1);
        // The region index is checked before the region is used below. Keys 'f' and 'g' move the
        // cursor only in a pane whose link group is 0.
        if (m_CurrentRegion < 0 || !m_pDataObject || m_CurrentRegion >= m_pDataObject->GetRegionCount() ||
            m_Panes[static_cast<std::size_t>(pane)].XLinkGroup != 0)
            return 0;
        const double start = m_pDataObject->GetRegionStart(m_CurrentRegion);
        // 'f' goes to the region's start and 'g' to one frame period before its end, which keeps
        // the cursor inside the region. A region starting at 1.0 with duration 0.5 and period 0.01
        // gives 1.0 and 1.49.
        const double t =
            key == 'f' ? start : start + m_pDataObject->GetRegion(m_CurrentRegion)->GetDuration() - FramePeriod();
        SetTimeCursor(t, true, pane);
        if (m_pWorkspaceManager) {
            m_pWorkspaceManager->SetLinkedCursor(m_Panes[static_cast<std::size_t>(pane)].XLinkGroup, t);
            m_pWorkspaceManager->SetLinkedValue(0, nullptr, t);
        }
        return 0;
    }
    default:
        break;
    }
    if (key >= '0' && key <= '9') {
        const int digit = key - '0';
        // A selected zone point takes precedence over choosing a resonance by number, but only
        // while pane 1 is visible. The digit is then consumed even if no point changes.
        if (m_SelectedItem != -1 && m_pDataObject && m_Panes.size() > 1 && !m_Panes[1].Hidden) {
            CEnvelope* zones = frame ? frame->GetZonePoints() : nullptr;
            // The first and last zone points cannot be given a value here; with five points, only
            // 1 to 3 accept a digit.
            if (zones && m_SelectedItem > 0 && m_SelectedItem < zones->GetPointCount() - 1)
                zones->SetValueAt(m_SelectedItem, static_cast<float>(digit));
            DrawSpectrumNow();
            return 0;
        }
        if (m_DisplayMode == 1 && frame) {
            SelectResonance(digit, true);
            platform::postRedraw(Handle(), 0, 1);
            return 0;
        }
        return CChildWnd::OnChar(character);
    }
    if (key == 't' && shift) {
        m_HarmonicGrid = !m_HarmonicGrid;
        platform::postRedraw(Handle(), 0, 1);
        return 0;
    }
    if (key == '.' && m_DisplayMode == 0)
        return CChildWnd::OnChar(character);
    if (key == 'r' && m_DisplayMode != 1)
        return CChildWnd::OnChar(character);
    // From here on the keys edit a row's model, so outside modes 1 and 2 they go to the base
    // class. 'r' was already limited to mode 1 above.
    if ((key == '.' || key == 'r' || key == 'e' || key == 'w' || key == 'o' || key == 't' || key == 'a' ||
         key == 'u') &&
        !eprMode)
        return CChildWnd::OnChar(character);
    switch (key) {
    case '.':
        if (m_DisplayMode == 1) {
            const int selected = SelectedResonance();
            // A nonzero result means nothing was removed, so selection and frame are left alone.
            // The other model calls tested in this switch follow the same convention.
            if (!frame || frame->RemoveResonance(r, selected) != 0)
                return 0;
            // Moves the selection to the resonance before the removed one: removing index 2
            // selects 1, and removing index 0 passes -1.
            if (selected >= 0)
                SelectResonance(selected - 1, true);
            FrameEdited();
        } else if (frame && frame->HasExcitation(r)) {
            const int selected = SelectedExcitationResonance();
            if (selected >= 0) {
                if (frame->RemoveExcitationResonance(r, selected) != 0)
                    return 0;
                // The same step back as for resonances. With no excitation resonance selected, the
                // key instead folds the whole excitation into the row's resonances.
                SelectExcitationResonance(selected - 1, true);
            } else if (frame->FoldExcitationIntoResonances(r) != 0) {
                return 0;
            }
            FrameEdited();
        }
        return 0;
    case 'r': {
        if (!frame || frame->AddResonance(r, nyquist) != 0)
            return 0;
        SmsEpRRow& row = frame->GetEpRRow(r);
        const int count = row.resonanceCount;
        if (count <= 0)
            return 0;
        int select = SelectedResonance() < 0 ? 0 : count - 1;
        // The new resonance is read from the last place, before any sorting can move it.
        const double added = row.resonances[static_cast<std::size_t>(count - 1)]->GetFrequency();
        if (count > 1) {
            for (int j = 0; j < count - 1; ++j) {
                if (row.resonances[static_cast<std::size_t>(j)]->GetFrequency() > added) {
                    // Sorts only if an earlier resonance lies above the new one. With 500, 1500
                    // and 2500 in order and 1200 added, the first larger centre is at j = 1, which
                    // is where 1200 stands after the sort, so j is the index to select.
                    SortRow(frame, r);
                    select = j;
                    break;
                }
            }
        }
        SelectResonance(select, true);
        FrameEdited();
        return 0;
    }
    case 'e': {
        if (!frame)
            return 0;
        // The same refit key serves both models: mode 1 refits the selected resonance and mode 2
        // the selected excitation resonance, both with the same band.
        const int result =
            m_DisplayMode == 1
                ? frame->RefitResonance(r, nyquist, SelectedResonance(), 1, kRefitBand)
                : frame->RefitExcitationResonance(r, nyquist, SelectedExcitationResonance(), 1, kRefitBand);
        if (result == 0)
            FrameEdited();
        return 0;
    }
    case 'w':
        if (frame)
            frame->FitExcitation(r, nyquist, 1, 1, 1);
        // A new fit replaces the excitation, so an index chosen before it is dropped.
        SelectExcitationResonance(-1, true);
        FrameEdited();
        return 0;
    case 'o':
        if (frame)
            SortRow(frame, r);
        SelectExcitationResonance(-1, true);
        DrawSpectrumNow();
        return 0;
    case 't':
        if (frame)
            frame->EstimateSpectralShapeResidual(r, nyquist);
        FrameEdited();
        return 0;
    case 'a':
        if (!frame)
            return 0;
        // With shift the starting model comes from the singer database, otherwise from the frame
        // itself. A failed plain estimate returns before FinishEstimate.
        if (shift) {
            EstimateFromPhoneticUnit();
        } else if (frame->EstimateEpRModel(r, nyquist, kSeedSpacing) != 0) {
            return 0;
        }
        FinishEstimate();
        return 0;
    case 'u':
        if (!frame)
            return 0;
        Refine();
        FinishEstimate();
        return 0;
    default:
        return CChildWnd::OnChar(character);
    }
}

// Improves an existing model in dependent steps: resonances first, then the excitation, its
// resonance at index 0, the sort, and last the shape residual, which is estimated against the
// model as it then stands. The caller must make sure that m_pCurrentFrame is not null.
void CSinesWnd::Refine()
{
    CSmsFrame* frame = m_pCurrentFrame;
    const char r = Row();
    const float nyquist = static_cast<float>(Nyquist());
    frame->RefineEpRModel(r, nyquist);
    frame->FitExcitation(r, nyquist, 1, 1, 1);
    frame->RefitExcitationResonance(r, nyquist, 0, 1, kRefitBand);
    SortRow(frame, r);
    frame->EstimateSpectralShapeResidual(r, nyquist);
}

// Fills the current frame with the database timbre of a phoneme at the frame's own pitch, then
// refines it. It returns without a change if the singer database, the frame or a model for the
// phoneme is missing.
void CSinesWnd::EstimateFromPhoneticUnit()
{
    CWorkspace* ws = Workspace();
    if (!ws || !ws->SingerDB || !m_pCurrentFrame)
        return;
    int unit = ws->CurrentPhoneme;
    if (m_pWorkspaceManager && m_pWorkspaceManager->GetVoiceDBCategory() == 2) {
        int region = -1;
        if (m_pDataObject && !m_Panes.empty())
            m_pDataObject->GetRegionIndexAtTime(m_Panes[0].TimeCursorValue, &region);
        // In this category the region under pane 0's cursor picks the phoneme: region 1 gives the
        // preceding one, region 2 the current one. Elsewhere, or without a track, -1 ends the call
        // below.
        unit = region == 1 ? ws->PrecedingPhoneme : region == 2 ? ws->CurrentPhoneme : -1;
    }
    const CTimbreDB* timbre = ws->SingerDB->GetTimbreDB();
    if (unit == -1 || !timbre || !timbre->GetModelForPhoneme(unit))
        return;
    CTimbrePlayer player;
    player.singerDB = ws->SingerDB.get();
    player.GetFrame(unit, m_pCurrentFrame->GetPitchInCents(), 0.5f, 0.5f, m_pCurrentFrame, 0, 22050.0f, 0, 1, nullptr,
                    nullptr);
    Refine();
}

// Common ending of the 'a' and 'u' keys. It refreshes a running loop, then sorts the row with the
// sort item shown as on, and finally draws the spectrum with the item off again.
void CSinesWnd::FinishEstimate()
{
    UpdateRegionPlayer();
    if (m_pDataObject && m_pCurrentFrame) {
        m_ToolRows[0][kSortItem].Alternate = 1;
        SyncDisplayModeCombo();
        SortRow(m_pCurrentFrame, Row());
        if (GetPaneCount() >= 2 && !m_Panes[1].Hidden)
            DrawSpectrumNow();
        m_ToolRows[0][kSortItem].Alternate = 0;
        SyncDisplayModeCombo();
    }
    DrawSpectrumNow();
}

void CSinesWnd::CopyToClipboard()
{
    // A drag may be changing the frame, so nothing is copied until the mouse mode is back to none.
    if (m_MouseMode != kMouseNone)
        return;
    const CSmsFrame* frame = TrackFrameAt(m_pDataObject, m_CurrentTime);
    if (!frame)
        return;
    if (m_DisplayMode == 0) {
        if (frame->GetSpectralShape()) {
            // The clipboard is emptied first so that its flags describe this copy alone; Paste
            // decides from them what it may do.
            m_FrameClipboard.Clear(0xFFFFFFFFu, 0);
            frame->CopyTo(&m_FrameClipboard, kShapeAndLevel, /*copyTime=*/0);
        }
        return;
    }
    const char r = Row();
    m_FrameClipboard.Clear(0xFFFFFFFFu, 0);
    frame->CopyTo(&m_FrameClipboard, CSmsFrame::ExcitationBit(r) | CSmsFrame::ResonanceBit(r), /*copyTime=*/0);
}

void CSinesWnd::Paste()
{
    const unsigned held = m_FrameClipboard.GetFlags();
    const bool shape = (held & CSmsFrame::SpectralShape) && m_DisplayMode == 0;
    const bool model = (held & kAnyEpR) && (m_DisplayMode == 1 || m_DisplayMode == 2);
    // The content must match the mode: a copied shape pastes only in mode 0, a copied model only
    // in modes 1 and 2.
    if (!(shape || model) || m_MouseMode != kMouseNone || !m_pDataObject)
        return;
    if (m_SelectionPresent) {
        double start = 0.0, end = 0.0;
        SelectionTimes(&start, &end);
        int r0 = -1, f0 = -1, r1 = -1, f1 = -1;
        // Both ends of the selection must fall on frames, or the indices below would stay at -1.
        if (m_pDataObject->FindFrameAtTime(start, nullptr, &r0, nullptr, &f0) != 0 ||
            m_pDataObject->FindFrameAtTime(end, nullptr, &r1, nullptr, &f1) != 0 ||
            !m_FrameClipboard.GetSpectralShape())
            return;
        // Held for the whole range, so other users of this lock do not see a half-pasted
        // selection.
        platform::Lock lock(m_pDataObject->GetLock());
        for (int r = r0; r <= r1; ++r) {
            CSmsRegion* region = m_pDataObject->GetRegion(r);
            if (!region)
                continue;
            // Only the outer regions are cut short. A selection from region 1 frame 40 to region 3
            // frame 5 covers region 1 from 40 on, all of region 2, and frames 0 to 5 of region 3.
            const int last = r == r1 ? f1 : region->GetFrameCount() - 1;
            for (int f = r == r0 ? f0 : 0; f <= last; ++f)
                if (CSmsFrame* frame = region->GetFrame(f); frame && frame->GetSpectralShape())
                    PasteShape(m_FrameClipboard, frame);
        }
    } else if (CSmsFrame* frame = TrackFrameAt(m_pDataObject, m_CurrentTime)) {
        if (m_DisplayMode == 0) {
            if (frame->GetSpectralShape())
                PasteShape(m_FrameClipboard, frame);
        } else {
            const char r = Row();
            m_FrameClipboard.CopyPartsTo(frame, CSmsFrame::ResonanceBit(r));
            m_FrameClipboard.CopyPartsTo(frame, CSmsFrame::ExcitationBit(r));
            m_FrameClipboard.CopyPartsTo(frame, CSmsFrame::ShapeResidualBit(r));
        }
    }
    FrameEdited();
}

// Steps the time by one frame period for left or right; another key leaves the time as it is but
// still refreshes the cursor, the loop and the spectrum.
void CSinesWnd::MoveCurrentTime(int key)
{
    const double period = FramePeriod();
    const double duration = DataDuration();
    if (key == platform::key::kLeft)
        m_CurrentTime = std::max(m_CurrentTime - period, period);
    else if (key == platform::key::kRight) {
        m_CurrentTime += period;
        // Running past the end steps back inside: with duration 2.0 and period 0.01, 1.995 would
        // become 2.005 and is set to 1.99. The left key in turn stops at one period, not at 0.
        if (m_CurrentTime > duration)
            m_CurrentTime = duration - period;
    }
    const int pane = std::clamp<int>(m_SelectedPane, 0, std::max(0, GetPaneCount() - 1));
    SetTimeCursor(m_CurrentTime, true, pane);
    if (m_pWorkspaceManager) {
        m_pWorkspaceManager->SetLinkedCursor(m_Panes[static_cast<std::size_t>(pane)].XLinkGroup, m_CurrentTime);
        m_pWorkspaceManager->SetLinkedValue(0, nullptr, m_CurrentTime);
    }
    // Must follow the change of m_CurrentTime, as the region made for the loop is read from the
    // track at that time.
    UpdateRegionPlayer();
    m_pCurrentFrame = GetFrameAtTime(m_CurrentTime);
    DrawSpectrumNow();
}

int CSinesWnd::OnKeyUp(int key)
{
    // Releasing shift itself is excluded, so letting go of it does not count as a time step.
    if (IsShiftDown() && key != platform::key::kShift) {
        MoveCurrentTime(key);
        return 0;
    }
    if (!m_pCurrentFrame)
        return CChildWnd::OnKeyUp(key);
    if (m_DisplayMode == 1 && (key == platform::key::kLeft || key == platform::key::kRight)) {
        const int count = m_pCurrentFrame->GetEpRRow(Row()).resonanceCount;
        int selected = SelectedResonance();
        // Without a selection, the first arrow press picks index 0 instead of moving; after that
        // the index stops at both ends and does not wrap.
        if (selected < 0)
            selected = 0;
        else if (key == platform::key::kLeft && selected > 0)
            --selected;
        else if (key == platform::key::kRight && selected < count - 1)
            ++selected;
        SelectResonance(selected, true);
        platform::postRedraw(Handle(), 0, 1);
        return 0;
    }
    if (key == platform::key::kUp || key == platform::key::kDown) {
        // Adding 2 steps back without a negative remainder: from mode 0, up gives 2 and down gives
        // 1.
        const int mode = key == platform::key::kUp ? (m_DisplayMode + 2) % 3 : (m_DisplayMode + 1) % 3;
        if (m_pModeCombo)
            m_pModeCombo->setCurrent(mode);
        OnModeSelected(mode);
        return 0;
    }
    return CChildWnd::OnKeyUp(key);
}

void CSinesWnd::OnHScroll(int code, int position, platform::ScrollBar* bar)
{
    CChildWnd::OnHScroll(code, position, bar);
}

void CSinesWnd::OnSliderScroll(int id, int)
{
    if (id == kGainSliderId && m_pGainSlider) {
        const int p = m_pGainSlider->Slider().position();
        // 0.5 at position 0, 1 at 6, 2 at 12.
        const float gain = static_cast<float>(std::pow(2.0, (p - 6) / 6.0));
        // Reset leaves no earlier point behind, so the curve holds just the one gain.
        m_LevelCurve.Reset();
        m_LevelCurve.AddPoint(1.0, gain);
        platform::postRedraw(Handle(), 0, 0);
    } else if (id == kEnhanceSliderId && m_pEnhanceSlider) {
        m_EnhanceValue = m_pEnhanceSlider->Slider().position();
        platform::postRedrawAll(Handle(), 0);
    } else {
        return;
    }
    // Gives the keyboard back to the plot after a slider move, so the window's keys work again
    // without a click.
    if (Surface())
        Surface()->setFocus();
}

void CSinesWnd::ToggleItem(int item)
{
    int& on = m_ToolRows[0][static_cast<std::size_t>(item)].Alternate;
    on = !on;
}

int CSinesWnd::OnToolButton(int row, int item)
{
    if (row != 0)
        return 0;
    switch (item) {
    case kTracksItem:
    case kSpectrumItem: {
        const int other = item == kTracksItem ? kSpectrumItem : kTracksItem;
        // Refuses the click when the other pane is off, so the two panes cannot both be hidden.
        if (!ItemOn(other))
            return 0;
        ToggleItem(item);
        // A hidden pane must not stay selected, so the selection moves to the one that is still
        // shown.
        if (!ItemOn(item))
            m_SelectedPane = static_cast<signed char>(other);
        m_Panes[static_cast<std::size_t>(item)].Hidden = ItemOn(item) ? 0 : 1;
        if (Surface()) {
            LayoutPanes(false);
            DrawToolStrip(nullptr, false);
        }
        platform::postRedrawAll(Handle(), 0);
        return 0;
    }
    case kCoarseItem:
        ToggleItem(item);
        if (Surface())
            DrawToolStrip(nullptr, false);
        DrawTracksNow();
        return 0;
    case kWaveItem:
        if (m_pDataObject)
            ToggleWaveFrame();
        return 0;
    case kLoopItem:
        if (m_pDataObject)
            ToggleRegionPlayer();
        return 0;
    case kPhaseAlignItem:
        ToggleItem(item);
        if (Surface())
            DrawToolStrip(nullptr, false);
        // A running loop gets the new value at once through an atomic; a stopped one reads the
        // item when it next starts.
        if (RegionPlayerRunning())
            m_pRegionPlayer->phaseAlign.store(ItemOn(item) ? 1 : 0);
        return 0;
    case kSortItem:
        if (!m_pDataObject || !m_pCurrentFrame)
            return 0;
        // The item is drawn pressed while the sort and redraw run, and drawn released once they
        // are done.
        m_ToolRows[0][kSortItem].Pressed = 1;
        if (Surface())
            DrawToolStrip(nullptr, false);
        SortRow(m_pCurrentFrame, Row());
        if (GetPaneCount() >= 2 && !m_Panes[1].Hidden)
            DrawSpectrumNow();
        m_ToolRows[0][kSortItem].Pressed = 0;
        if (Surface())
            DrawToolStrip(nullptr, false);
        return 0;
    default:
        return 0;
    }
}
