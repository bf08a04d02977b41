// The editing of the Timbre Frame window: mouse gestures of the three edit modes, the keys, the
// context menu and its dialogs, the estimation from the phoneme model and the two file forms, all
// through CTimbreFrameEditor.
#include <cmath>
#include <cstdio>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "core/Envelope.h"
#include "epr/TimbreFrameEditor.h"
#include "epr/windows/TimbreFrameWnd.h"
#include "gui/GetDataDlg.h"
#include "platform/Keys.h"
#include "platform/MessageSink.h"
#include "platform/PromptSink.h"
#include "platform/qt/PopupMenu.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/ResourceIds.h"
#include "singerdb/SingerTemplate.h"
#include "smsmodel/EpRFrameEdits.h"
#include "smsmodel/Resonance.h"
#include "views/ViewSupport.h"

namespace {

// Label and pattern pairs in the pipe-separated form that Filter::fromLegacy takes. The save
// dialog for resonances and both selected-frame dialogs use it; loading resonances passes a filter
// with its own label.
constexpr const char* kFrameFilter = "SMS file (*.sms)|*.sms||";
// Limit of a squared pixel distance: HoverText names a resonance only when it lies less than 10
// pixels from the pointer. An offset of 6 across and 8 down gives 36 + 64 = 100 and just misses.
constexpr double kNearSquared = 100.0;

// OnLButtonDown stores the kind and OnMouseMove reads it to choose the edit. The first two values
// go into ResonanceDragKind, the rest into ExcitationDragKind.
enum DragKind : unsigned char {
    kBandwidth = 0,
    kMove = 1,
    kEBandwidth = 2,
    kEMove = 3,
    kSlope = 4,
    kGain = 5,
    kDepth = 6
};

// The editor's file and estimation calls return the text to say, so an empty string shows no box.
// The load commands also read empty as success.
void Show(const std::string& text)
{
    if (!text.empty())
        platform::messages().show(text);
}

} // namespace

// Built anew for each action, because the Nyquist frequency, mode, row and idle flag are taken as
// they stand at this moment. The frame, the clipboard and the three selections go in as pointers,
// so what the editor changes there lands in the window's own members.
CTimbreFrameEditor CTimbreFrameWnd::Editor()
{
    CTimbreFrameEditor::Target t;
    t.frame = Frame.get();
    t.clipboard = &Clipboard;
    t.nyquist = Nyquist;
    t.mode = EditMode;
    t.row = m_ResonanceDataSelector ? 1 : 0;
    t.selectedZonePoint = &SelectedZonePoint;
    t.selectedResonance = &SelectedResonance;
    t.selectedExcitationResonance = &SelectedExcitationResonance;
    t.mouseIdle = m_MouseMode == kMouseNone;
    return CTimbreFrameEditor(t);
}

// Carries out the effect bits an editing step returns. A frame edit becomes audible only through
// the playback bit, since the player works on its own copy. The kBase bit is not handled here;
// OnChar looks at it first.
void CTimbreFrameWnd::Apply(int effects)
{
    if (effects & CTimbreFrameEditor::kPlayback)
        UpdatePlayingFrame();
    if (effects & CTimbreFrameEditor::kRedraw)
        platform::postRedraw(Handle(), 0, 0);
}

// The right and bottom edges are exclusive: a plot from 40 to 440 accepts x from 40 to 439. A
// hidden pane accepts nothing, so a press there goes to the base class.
bool CTimbreFrameWnd::InFramePane(int x, int y) const
{
    const PlotPane& p = m_Panes[0];
    return !p.Hidden && x >= p.PlotRect.left && x < p.PlotRect.right && y >= p.PlotRect.top && y < p.PlotRect.bottom;
}

// XPixelToValue gets a pixel counted from the plot's left edge, hence the subtraction. There is no
// range check here, and a captured drag can pass an x outside the plot.
double CTimbreFrameWnd::FrequencyAt(int x) const
{
    return XPixelToValue(x - m_Panes[0].PlotRect.left, 0);
}

double CTimbreFrameWnd::LevelAt(int y) const
{
    return YPixelToValue(y - m_Panes[0].PlotRect.top, 0);
}

// A window of 22050 Hz over 441 pixels gives 50 Hz per pixel. The lower bound of 1 avoids a
// division by zero when the pane has no width.
double CTimbreFrameWnd::HzPerPixel() const
{
    const PlotPane& p = m_Panes[0];
    return XWindowWidth(p) / std::max(1, p.PlotRect.width());
}

// The absolute value keeps the scale positive whatever the sign of the window's height; HoverText
// compares the quotient it forms with this scale against a pixel limit.
double CTimbreFrameWnd::DbPerPixel() const
{
    const PlotPane& p = m_Panes[0];
    return std::fabs(YWindowWidth(p)) / std::max(1, p.PlotRect.height());
}

// Ctrl edits at once, Shift and Alt start a drag that OnMouseMove carries on, and a plain click
// selects. A press during another gesture or outside the pane goes straight to the base class.
int CTimbreFrameWnd::OnLButtonDown(int keys, int x, int y)
{
    if (m_MouseMode != kMouseNone || !InFramePane(x, y))
        return CChildWnd::OnLButtonDown(keys, x, y);
    const bool ctrl = keys & platform::kModControl, shift = keys & platform::kModShift, alt = keys & platform::kModAlt;
    // fx is the frequency as a fraction of Nyquist: 5512.5 Hz at a Nyquist of 22050 gives 0.25.
    const double f = FrequencyAt(x), level = LevelAt(y), fx = f / Nyquist;
    const char r = m_ResonanceDataSelector ? 1 : 0;
    CTimbreFrameEditor editor = Editor();
    // Starts a drag: the pressed y becomes the reference for the relative edits, and the mouse
    // mode is what sends later moves into the drag branch. Capturing the mouse keeps the moves
    // coming when the pointer leaves the window.
    auto startDrag = [&](unsigned char kind, unsigned char* field) {
        DragStartY = y;
        *field = kind;
        if (Surface())
            Surface()->capture();
        m_MouseMode = kMouseDrawDrag;
    };
    if (EditMode == CTimbreFrameEditor::kZonePointMode) {
        if (ctrl) {
            Apply(editor.CtrlPress(f, level, fx));
            return 0;
        }
        if (shift) {
            DraggedShapePoint = -1;
            const CEnvelope* shape = Frame ? Frame->GetSpectralShape() : nullptr;
            // The drag starts only on a shape with more than two points in a frame with positive
            // pitch. Point 0 never starts one, because the nearest point must be above 0.
            if (shape && shape->GetPointCount() > 2 && Frame->GetPitch() > 0.0f) {
                const int point = eprdrag::NearestShapePoint(*shape, f, Nyquist);
                if (point > 0) {
                    // The range starts and ends at the same point, so the press sets just that one
                    // to the pointer's level. Later moves extend from it through
                    // DraggedShapePoint.
                    eprdrag::SetShapePoints(*Frame, point, point, level);
                    if (Surface())
                        Surface()->capture();
                    m_MouseMode = kMouseDrawDrag;
                    platform::postRedraw(Handle(), 0, 0);
                    DraggedShapePoint = point;
                }
            }
            UpdatePlayingFrame();
            return 0;
        }
    } else if (EditMode == CTimbreFrameEditor::kResonanceMode) {
        if (ctrl) {
            // Playback is added whatever the editor reports, so each Ctrl press in this mode hands
            // the player a new copy.
            Apply(editor.CtrlPress(f, level, fx) | CTimbreFrameEditor::kPlayback);
            return 0;
        }
        const bool held = Frame && Frame->HasResonance(r, SelectedResonance);
        // Shift wins over Alt when both are down. With no resonance held, neither starts a drag
        // and the press ends up in the base class without selecting.
        if ((shift || alt) && held) {
            startDrag(shift ? kBandwidth : kMove, &ResonanceDragKind);
            return 0;
        }
    } else {
        // Ctrl together with Alt is not taken as a Ctrl press here; it falls through to the Alt
        // branches below.
        if (ctrl && !alt) {
            Apply(editor.CtrlPress(f, level, fx));
            return 0;
        }
        const bool held = Frame && Frame->HasExcitationResonance(r, SelectedExcitationResonance);
        if (shift && !alt) {
            // With an excitation resonance selected the drag changes its bandwidth; without one it
            // changes the slope of the excitation curve itself. Alt below splits the same way,
            // into move and gain.
            startDrag(held ? kEBandwidth : kSlope, &ExcitationDragKind);
            return 0;
        }
        if (shift && alt) {
            // The depth belongs to the whole excitation curve, so it can be dragged only while no
            // excitation resonance is selected. The press is used up either way.
            if (SelectedExcitationResonance < 0)
                startDrag(kDepth, &ExcitationDragKind);
            return 0;
        }
        if (alt) {
            startDrag(held ? kEMove : kGain, &ExcitationDragKind);
            return 0;
        }
    }
    if (!shift && !alt && Frame) {
        const int effects = editor.Select(f, level, fx, HzPerPixel(), DbPerPixel());
        // The mask drops every effect but the redraw, so a plain click hands no new copy to the
        // player.
        Apply(effects & CTimbreFrameEditor::kRedraw);
    }
    return CChildWnd::OnLButtonDown(keys, x, y);
}

// In a drag each move edits the frame under the window lock and applies the effects at once.
// Otherwise the EpR modes refresh the hover tip before the base class sees the move.
int CTimbreFrameWnd::OnMouseMove(int keys, int x, int y)
{
    const double f = FrequencyAt(x), level = LevelAt(y);
    const char r = m_ResonanceDataSelector ? 1 : 0;
    if (m_MouseMode == kMouseDrawDrag) {
        if (!Frame)
            return 0;
        platform::Lock lock(WindowLock());
        CTimbreFrameEditor editor = Editor();
        if (EditMode == CTimbreFrameEditor::kZonePointMode) {
            const CEnvelope* shape = Frame->GetSpectralShape();
            const int point = shape && shape->GetPointCount() > 2 ? eprdrag::NearestShapePoint(*shape, f, Nyquist) : -1;
            if (point > 0) {
                // A fast pointer skips points between two moves, so the whole range since the last
                // one is set: from 12 to 15, not just 15. Without a previous point the range is
                // the current point alone.
                const int from = DraggedShapePoint < 0 ? point : DraggedShapePoint;
                eprdrag::SetShapePoints(*Frame, from, point, level);
            }
            UpdatePlayingFrame();
            if (point > 0)
                platform::postRedraw(Handle(), 0, 0);
            // Losing the shape resets the start to -1, so the next point found begins a new range
            // and does not bridge the gap.
            DraggedShapePoint = point > 0 ? point : -1;
            return 0;
        }
        int effects = CTimbreFrameEditor::kNothing;
        if (EditMode == CTimbreFrameEditor::kResonanceMode) {
            if (ResonanceDragKind == kBandwidth) {
                // Upward movement counts as positive, and the reference moves along after each
                // step. A press at 200 followed by moves to 190 and 185 passes 10 and then 5;
                // without the reset the second would pass 15.
                effects = editor.WidenSelected(false, DragStartY - y);
                DragStartY = y;
            } else {
                // Moving uses the pointer's absolute frequency and level, so it needs no reference
                // y.
                effects = editor.MoveSelected(false, f, level);
            }
        } else if (Frame->HasExcitationResonance(r, SelectedExcitationResonance)) {
            m_LastTip = HoverText(x, y);
            if (ExcitationDragKind == kEBandwidth) {
                effects = editor.WidenSelected(true, DragStartY - y);
                DragStartY = y;
            } else if (ExcitationDragKind == kEMove) {
                effects = editor.MoveSelected(true, f, level);
            }
        } else if (Frame->HasExcitation(r)) {
            SmsEpRRow& row = Frame->GetEpRRow(r);
            const PlotPane& p = m_Panes[0];
            // Turns a pixel into a fraction of the full, unzoomed height. With a plot 400 high,
            // zoom 2 and offset 0.25, a pixel 100 below the top gives 100 / 400 / 2 + 0.25 =
            // 0.375.
            auto fraction = [&](int py) {
                return (py - p.PlotRect.top) / static_cast<double>(std::max(1, p.PlotRect.height())) / p.YZoom +
                       p.YOffset;
            };
            if (ExcitationDragKind == kSlope) {
                // Each pixel upwards adds 0.00001, so 30 pixels up raise the slope by 0.0003.
                row.excitationSlope += static_cast<float>(0.00001 * (DragStartY - y));
                DragStartY = y;
            } else if (ExcitationDragKind == kDepth) {
                // Fractions grow downwards, so pulling down deepens the value: 40 pixels on a plot
                // 400 high at zoom 1 add 10. The offset cancels out in the difference.
                row.excitationSlopeDepth += static_cast<float>(100.0 * (fraction(y) - fraction(DragStartY)));
                DragStartY = y;
            } else if (ExcitationDragKind == kGain) {
                // Shift is read from the keys of this move, not of the press, so it can be pressed
                // or released during the drag.
                eprdrag::SetExcitationGain(*Frame, r, level, keys & platform::kModShift);
            }
            // These edits write to the row without going through the editor, so the effects have
            // to be set here.
            effects = CTimbreFrameEditor::kRedraw | CTimbreFrameEditor::kPlayback;
        }
        Apply(effects);
        return 0;
    }
    if (Frame && EditMode != CTimbreFrameEditor::kZonePointMode) {
        m_LastTip = HoverText(x, y);
        if (m_pTipFrame && InFramePane(x, y) && Surface()) {
            const platform::Point screen = Surface()->toScreen({x, y});
            m_pTipFrame->ShowTip(screen.x, screen.y, 1, m_LastTip);
        }
        const int tips = m_CursorTipsShown;
        // The flag is cleared for the base call, so that it runs as if no cursor tips were on, and
        // is then put back so the user's setting survives.
        m_CursorTipsShown = 0;
        const int result = CChildWnd::OnMouseMove(keys, x, y);
        m_CursorTipsShown = tips;
        return result;
    }
    return CChildWnd::OnMouseMove(keys, x, y);
}

std::string CTimbreFrameWnd::HoverText(int x, int y) const
{
    if (!Frame || EditMode == CTimbreFrameEditor::kZonePointMode)
        return "";
    const double f = FrequencyAt(x), level = LevelAt(y);
    const char r = m_ResonanceDataSelector ? 1 : 0;
    char text[160];
    std::snprintf(text, sizeof text, "Frequency %.2f Khz, Gain %.1f dB", f / 1000.0, level);
    std::string tip = text;
    const SmsEpRRow& row = Frame->GetEpRRow(r);
    const double hz = HzPerPixel(), db = DbPerPixel();
    // Squared distance in pixels, which makes hertz and decibels comparable. At 50 Hz and 0.25 dB
    // per pixel, a resonance 200 Hz and 0.75 dB away is 4 and 3 pixels off, giving 25. It measures
    // to the drawn level, not the stored amplitude.
    auto near = [&](const CResonance& res) {
        const double dx = (res.GetFrequency() - f) / hz, dy = (eprdrag::DrawnLevel(*Frame, r, res) - level) / db;
        return dx * dx + dy * dy;
    };
    auto nearest = [&](bool excitation, const char* label) {
        // A row without the set counts as zero, so the loop never touches its pointers and no line
        // is added.
        const int count = excitation ? (Frame->HasExcitation(r) ? row.excitationResonanceCount : 0)
                                     : (Frame->HasResonances(r) ? row.resonanceCount : 0);
        int best = -1;
        double bestDistance = kNearSquared;
        for (int k = 0; k < count; ++k) {
            const CResonance& res = excitation ? *row.excitationResonances[static_cast<std::size_t>(k)]
                                               : *row.resonances[static_cast<std::size_t>(k)];
            // The strict comparison keeps the lower index when two resonances are equally near.
            if (const double d = near(res); d < bestDistance) {
                bestDistance = d;
                best = k;
            }
        }
        if (best < 0)
            return;
        const CResonance& res = excitation ? *row.excitationResonances[static_cast<std::size_t>(best)]
                                           : *row.resonances[static_cast<std::size_t>(best)];
        std::snprintf(text, sizeof text, "/n%s (A,F,Bw)=(%.2f,%.0f,%.0f)", label, res.GetAmplitudeDb(),
                      res.GetFrequency(), res.GetBandwidth());
        tip += text;
    };
    nearest(false, "Near Resonance");
    nearest(true, "Near Excitation Resonance");
    // Only the vertical distance to the curve at the pointer's frequency counts, up to and
    // including 10 pixels; at 0.25 dB per pixel that is 2.5 dB.
    if (Frame->HasExcitation(r) && std::fabs(eprdrag::ExcitationLevel(*Frame, r, f) - level) / db <= 10.0) {
        std::snprintf(text, sizeof text, "/nExcitation (EGain , ESlope)=(%.2f,%.6f)", row.excitationGain,
                      row.excitationSlope);
        tip += text;
    }
    return tip;
}

// The play key is taken before the editor sees it. The lock covers only the editor's work and is
// released before the effects or the base class run.
int CTimbreFrameWnd::OnChar(int character)
{
    if (character == 's' || character == 'S') {
        TogglePlayback();
        return 0;
    }
    int effects = 0;
    {
        platform::Lock lock(WindowLock());
        effects = Editor().Key(character);
    }
    // With this bit set the key goes on to the base class and no other effect is applied.
    if (effects & CTimbreFrameEditor::kBase)
        return CChildWnd::OnChar(character);
    Apply(effects);
    return 0;
}

// The menu is rebuilt at each opening from the mode, the selections, the current row and the
// dictionary, so entries without a target are left out. The chosen command goes to this window.
int CTimbreFrameWnd::ShowContextMenu(platform::Point client)
{
    using platform::MenuItem;
    std::vector<MenuItem> popups;
    const char r = m_ResonanceDataSelector ? 1 : 0;
    if (EditMode != CTimbreFrameEditor::kZonePointMode) {
        std::vector<MenuItem> excitation;
        if (SelectedExcitationResonance != -1)
            excitation.push_back(
                MenuItem::command(kSetExcitationResonanceCommand, "Set selected excitation resonance data"));
        excitation.push_back(MenuItem::command(kSetExcitationCommand, "Set excitation"));
        popups.push_back(MenuItem::submenu("Excitation", excitation));
        std::vector<MenuItem> resonance;
        if (SelectedResonance != -1)
            resonance.push_back(MenuItem::command(kSetResonanceCommand, "Set selected resonance data"));
        // Having resonance 0 stands for having any. The item labelled 3 sends command 2603.
        if (Frame && Frame->HasResonance(r, 0)) {
            std::vector<MenuItem> select;
            for (int k = 0; k < Frame->GetEpRRow(r).resonanceCount; ++k)
                select.push_back(MenuItem::command(kSelectResonanceCommand + k, std::to_string(k)));
            resonance.push_back(MenuItem::submenu("Select resonance", select));
        }
        resonance.push_back(MenuItem::command(kSaveResonancesCommand, "Save resonances..."));
        resonance.push_back(MenuItem::command(kLoadResonancesCommand, "Load resonances..."));
        resonance.push_back(MenuItem::command(kAddAverageAmplitudeCommand, "Add average amplitude"));
        popups.push_back(MenuItem::submenu("Resonance", resonance));
    }
    popups.push_back(MenuItem::submenu(
        "Spectral shape residual",
        {MenuItem::command(kShapeResidualCommand, "Copy spectral shape residual envelope to spectral data")}));
    const CWorkspace* ws = Workspace();
    if (ws && ws->Dictionary) {
        std::vector<MenuItem> phonemes;
        // The cap keeps the commands within 24000 to 24255. A unit without a name is skipped but
        // its number is not reused, so the offset remains the dictionary index.
        for (int i = 0; i < ws->Dictionary->GetUnitCount() && i < 256; ++i)
            if (const char* name = ws->Dictionary->GetUnitName(i))
                phonemes.push_back(MenuItem::command(kEstimatePhonemeCommand + i, name));
        popups.push_back(MenuItem::submenu("Estimate model from phoneme", phonemes));
    }
    popups.push_back(
        MenuItem::submenu("Select pitch table", {MenuItem::command(kPitchTableCommand, "Steady state"),
                                                 MenuItem::command(kPitchTableCommand + 1, "Hoarseness low pitch"),
                                                 MenuItem::command(kPitchTableCommand + 2, "Hoarseness high pitch")}));
    popups.push_back(
        MenuItem::submenu("Selected frame", {MenuItem::command(kLoadFrameCommand, "Load Selected Frame..."),
                                             MenuItem::command(kSaveFrameCommand, "Save selected frame...")}));
    const platform::MenuModel menu(481, {MenuItem::submenu("&Context", popups)});
    platform::trackPopup(menu, 0, views::ScreenOf(*this, client), *this);
    return 0;
}

// The dialog works on the caller's variable through the pointer. The result is true for OK only;
// the callers here ignore it and use whatever the variable then holds.
bool CTimbreFrameWnd::PromptValue(const char* label, double* value)
{
    CGetDataDlg dialog(Surface());
    dialog.m_Label = label;
    dialog.m_pValue = value;
    return dialog.DoModal() == resources::kIdOk;
}

void CTimbreFrameWnd::OnSetSelectedResonance(bool excitation)
{
    const char r = m_ResonanceDataSelector ? 1 : 0;
    const int index = excitation ? SelectedExcitationResonance : SelectedResonance;
    if (!Frame || (excitation ? !Frame->HasExcitationResonance(r, index) : !Frame->HasResonance(r, index)))
        return;
    const SmsEpRRow& row = Frame->GetEpRRow(r);
    const CResonance& res = excitation ? *row.excitationResonances[static_cast<std::size_t>(index)]
                                       : *row.resonances[static_cast<std::size_t>(index)];
    // The values are copied before the dialogs open, and the lock is taken only after the last one
    // closes, so no dialog waits with it held. All three are then set in one step, and cancelling
    // one does not skip the others.
    double amplitude = res.GetAmplitudeDb(), frequency = res.GetFrequency(), bandwidth = res.GetBandwidth();
    // A dialog closed with Cancel keeps the value it was given.
    PromptValue("Resonance Amplitude", &amplitude);
    PromptValue("Resonance Frequency", &frequency);
    PromptValue("Resonance Bandwith", &bandwidth);
    platform::Lock lock(WindowLock());
    Apply(Editor().SetResonance(excitation, amplitude, frequency, bandwidth));
}

void CTimbreFrameWnd::OnSetExcitation()
{
    const char r = m_ResonanceDataSelector ? 1 : 0;
    if (!Frame)
        return;
    SmsEpRRow& row = Frame->GetEpRRow(r);
    const struct {
        const char* label;
        float* value;
    } fields[] = {{"Excitation Gain", &row.excitationGain},
                  {"Excitation Slope", &row.excitationSlope},
                  {"Excitation Slope Gain", &row.excitationSlopeDepth}};
    // The dialog edits doubles, so each float is widened and narrowed again. A field is written
    // right after its own dialog; cancelling a later one does not undo the earlier ones.
    for (const auto& field : fields) {
        double v = *field.value;
        PromptValue(field.label, &v);
        *field.value = static_cast<float>(v);
    }
    platform::postRedraw(Handle(), 0, 0);
}

void CTimbreFrameWnd::OnAddAverageAmplitude()
{
    if (!Frame || !Frame->HasResonance(m_ResonanceDataSelector ? 1 : 0, 0))
        return;
    // Starting from zero makes a cancelled dialog add 0 dB.
    double db = 0.0;
    PromptValue("Add Resonance Average Amplitude", &db);
    Apply(Editor().AddAverageAmplitude(db));
}

// Both checks come before the file dialog, so the user is not asked for a path when there is
// nothing to write. An empty path means no file was chosen.
void CTimbreFrameWnd::OnSaveResonances()
{
    if (!Frame) {
        Show("No frame selected!");
        return;
    }
    if (!Frame->HasResonance(m_ResonanceDataSelector ? 1 : 0, 0)) {
        Show("No resonances in the selected frame!");
        return;
    }
    const std::string path =
        platform::prompts().saveFile("Save resonances", platform::Filter::fromLegacy(kFrameFilter), "sms");
    if (!path.empty())
        Show(Editor().SaveResonances(path));
}

void CTimbreFrameWnd::OnLoadResonances()
{
    if (!Frame) {
        Show("No frame selected!");
        return;
    }
    const std::string path =
        platform::prompts().openFile("Open resonance file", platform::Filter::fromLegacy("Sms files (*.sms)|*.sms||"));
    if (path.empty())
        return;
    platform::Lock lock(WindowLock());
    // The redraw follows only when the editor returned no text; otherwise the text is shown.
    const std::string said = Editor().LoadResonances(path);
    Show(said);
    if (said.empty())
        platform::postRedraw(Handle(), 0, 0);
}

void CTimbreFrameWnd::OnSaveSelectedFrame()
{
    if (!Frame) {
        Show("No frame selected!");
        return;
    }
    const std::string path =
        platform::prompts().saveFile("Save selected frame", platform::Filter::fromLegacy(kFrameFilter), "sms");
    if (!path.empty())
        Show(Editor().SaveFrame(path));
}

void CTimbreFrameWnd::OnLoadSelectedFrame()
{
    if (!Frame) {
        Show("No frame selected!");
        return;
    }
    const std::string path =
        platform::prompts().openFile("Load selected frame", platform::Filter::fromLegacy(kFrameFilter));
    if (path.empty())
        return;
    // Declared outside the block so that the lock is released before the message box opens.
    std::string said;
    {
        platform::Lock lock(WindowLock());
        said = Editor().LoadFrame(path);
    }
    Show(said);
    if (said.empty())
        platform::postRedrawAll(Handle(), 0);
}

void CTimbreFrameWnd::OnEstimateFromPhoneme(int phoneme)
{
    const CWorkspace* ws = Workspace();
    // The model stays null without a workspace or singer template. The editor is called all the
    // same, and its answer is what the user sees.
    CPhonemeModel* model = ws && ws->SingerTemplate ? ws->SingerTemplate->GetPhonemeModel() : nullptr;
    std::string said;
    {
        platform::Lock lock(WindowLock());
        said = Editor().EstimateFromPhoneme(model, ws ? ws->Dictionary : nullptr, phoneme);
    }
    Show(said);
    // Unlike the load commands, this redraws whatever the editor answered.
    platform::postRedrawAll(Handle(), 0);
}
