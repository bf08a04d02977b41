// The mouse editing and context menus of the karaoke pitch window: the curve pick, pitch drawing,
// boundary drags of notes and regions, the region popup and popup 6041.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "app/Workspace.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/KaraokePitchEdits.h"
#include "karaoke/windows/KaraokeCurvePane.h"
#include "karaoke/windows/KaraokePitchWnd.h"
#include "platform/Keys.h"
#include "platform/MessageSink.h"
#include "platform/qt/PlotSurface.h"
#include "platform/qt/PopupMenu.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/TrackCurve.h"
#include "views/ViewSupport.h"

using platform::MenuItem;
namespace key = platform::key;

namespace {

// How near, in columns, the mouse must be to a boundary to grab it.
constexpr double kGrabPixels = 15.0;

bool AltHeld(int keys)
{
    // Accepts either the modifier in the event or the live key state, so one of them is enough.
    return (keys & platform::kModAlt) || platform::KeyState::isDown(key::kMenu);
}

bool ControlHeld(int keys)
{
    return (keys & platform::kModControl) || platform::KeyState::isDown(key::kControl);
}

bool TabHeld()
{
    // Tab is read from the live key state alone; the mouse event's flags are not consulted.
    return platform::KeyState::isDown(key::kTab);
}

// The format must take the int first and then up to three doubles in this order. Arguments it
// doesn't use are ignored, as printf allows.
std::string Formatted(const char* format, int r, double a, double b = 0.0, double c = 0.0)
{
    char text[250];
    std::snprintf(text, sizeof text, format, r, a, b, c);
    return text;
}

} // namespace

// Selects the curve whose pitch at time t is nearest to v. A click at v = 2.0 is a target of 200
// cents; with the reference at 150 and the user at 230, the distances are 50 and 30 and the user
// track is picked. If no track has a usable frame there, the selection stays as it was.
void CKaraokePitchWnd::PickCurve(double t, double v)
{
    const double target = 100.0 * v;
    // Also a limit: a frame 1e10 cents or more away, such as one with a huge negative value for no
    // pitch, can't be picked.
    double best = 1e10;
    for (const int which : {kReferenceTrack, kUserTrack, kModelTrack}) {
        const CSmsTrack* track = KaraokeTrack(which == kReferenceTrack ? 0 : which == kUserTrack ? 1 : 3);
        if (!track)
            continue;
        platform::Lock lock(track->GetLock());
        CSmsFrame* frame = nullptr;
        if (track->FindFrameAtTime(t, &frame, nullptr, nullptr, nullptr) != 0 || !frame)
            continue;
        const double distance = std::fabs(static_cast<double>(TrackCurve::PitchCents(*frame)) - target);
        // The strict comparison lets the earlier track win a tie, in the order reference, user,
        // model.
        if (distance < best) {
            best = distance;
            SelectedTrack = which;
        }
    }
}

// Tests the keys in a fixed order, Alt, Ctrl and then Tab, so the first one held decides what the
// click does. Clicks without these keys, or during a running mouse action, go to the base class.
int CKaraokePitchWnd::OnLButtonDown(int keys, int x, int y)
{
    if (m_MouseMode != kMouseNone)
        return CChildWnd::OnLButtonDown(keys, x, y);
    const double t = TimeAt(x), v = ValueAt(y);
    if (AltHeld(keys)) {
        PickCurve(t, v);
        PostPane();
        // Unlike the other two, a pick still reaches the base class, so the click keeps its usual
        // effect as well.
        return CChildWnd::OnLButtonDown(keys, x, y);
    }
    if (ControlHeld(keys)) {
        CSmsTrack* track = Selected();
        // Unless the drag has started, nothing is written: a click on the strip goes to the base
        // class, and any other refusal ends here.
        if (const auto start = KaraokeCurvePane::BeginDrawDrag(*this, track, x, y); start != KaraokeCurvePane::kStarted)
            return start == KaraokeCurvePane::kStrip ? CChildWnd::OnLButtonDown(keys, x, y) : 0;
        // Writes the clicked point at once, so a click without movement also edits. m_LastDrawX
        // then tells DrawPitchStep where its first span begins.
        TrackCurve::WriteValue(track, TrackCurve::kPitch, t, v, false, false);
        PostPane();
        m_LastDrawX = x;
        return 0;
    }
    if (TabHeld()) {
        bool end = false;
        double into = 0.0, left = 0.0;
        // Must run before NearBoundary, which takes its note and region from the hover members set
        // here.
        TrackHover(t);
        const double c = ColumnsPerSecond();
        // into and left are seconds and c converts them to columns: at 100 columns per second, 0.1
        // s is 10 columns and within reach, 0.2 s is not.
        if (NearBoundary(t, &end, &into, &left) && (into * c < kGrabPixels || left * c < kGrabPixels)) {
            if (Surface()) {
                Surface()->setCursorShape(kResizeCursor);
                // The capture keeps the drag's mouse events coming when the pointer leaves the
                // surface; OnLButtonUp releases it.
                Surface()->capture();
            }
            // kMouseDrawDrag2 is the boundary drag, while kMouseDrawDrag is the pitch drawing.
            // OnMouseMove and OnLButtonUp branch on the two.
            m_MouseMode = kMouseDrawDrag2;
        }
        return 0;
    }
    return CChildWnd::OnLButtonDown(keys, x, y);
}

// Sets the hover members that the drawing, NearBoundary and DragBoundary read. When there is no
// note at t it returns early and leaves the earlier values in place.
void CKaraokePitchWnd::TrackHover(double t)
{
    const CExpressionScore* user = KaraokeScore(1);
    if (!user || user->GetNoteCount() == 0)
        return;
    int note = 0;
    double into = 0.0, left = 0.0;
    if (user->FindNoteAtTime(t, &note, &into, &left) != 1)
        return;
    m_NoteUnderMouse = note;
    // The lookup gets its own copy of the note index because it may change it to the note that
    // owns the region, while m_NoteUnderMouse must keep the note found by time.
    int regionNote = note, type = -1, region = -1;
    user->FindNoteRegionAtTime(t, &regionNote, &type, &region, &into, &left);
    m_HoverType = type;
    m_HoverRegion = region;
    // The owner counts only when a region was found; -1 makes NearBoundary refuse in region mode.
    m_HoverRegionNote = type >= 0 ? regionNote : -1;
    m_HighlightedPosition = user->Note(note).sourceIndex;
}

// Measures the distance from t to both ends of the hovered region in region edit mode, or of the
// hovered note otherwise. True means only that there is something to measure; callers compare the
// distances with kGrabPixels themselves. For a note from 1.0 s to 2.0 s and t = 1.7, into is 0.7,
// left is 0.3 and end is true. An exact middle counts as the end.
bool CKaraokePitchWnd::NearBoundary(double t, bool* end, double* into, double* left) const
{
    const CExpressionScore* user = KaraokeScore(1);
    if (!user)
        return false;
    double begin = 0.0, finish = 0.0;
    if (RegionEditMode()) {
        // Edits can shrink the score after the hover was recorded, so the stored index is checked
        // against the current count.
        if (m_HoverRegionNote < 0 || m_HoverRegionNote >= user->GetNoteCount())
            return false;
        const CExpressionRegion* region = user->Note(m_HoverRegionNote).Region(m_HoverRegion);
        if (!region)
            return false;
        begin = region->begin;
        finish = region->end;
    } else {
        if (m_NoteUnderMouse < 0 || m_NoteUnderMouse >= user->GetNoteCount())
            return false;
        const CExpressionNote& note = user->Note(m_NoteUnderMouse);
        begin = note.begin;
        finish = note.begin + note.duration;
    }
    *into = t - begin;
    *left = finish - t;
    *end = *into >= *left;
    return true;
}

void CKaraokePitchWnd::DragBoundary(double t)
{
    CExpressionScore* user = KaraokeScore(1);
    bool end = false;
    double into = 0.0, left = 0.0;
    // Which end moves is worked out on each call from the present t, not remembered from the
    // button press.
    if (!user || !NearBoundary(t, &end, &into, &left))
        return;
    const double T = UserFramePeriod();
    if (RegionEditMode())
        KaraokePitchEdits::DragRegionBoundary(*user, m_HoverRegionNote, m_HoverType, end, t, T);
    else
        KaraokePitchEdits::DragNoteBoundary(*user, m_NoteUnderMouse, end, t, T);
}

int CKaraokePitchWnd::OnMouseMove(int keys, int x, int y)
{
    // Comes first because pitch can be drawn without a user score, which the rest of the function
    // needs.
    if (m_MouseMode == kMouseDrawDrag) {
        DrawPitchStep(x, y);
        return 0;
    }
    const CExpressionScore* user = KaraokeScore(1);
    if (!KaraokeTrack(1) || !user || user->GetNoteCount() == 0)
        return CChildWnd::OnMouseMove(keys, x, y);
    const double t = TimeAt(x);
    // Hover first, then NearBoundary and the drag, which both work on the hovered note or region.
    TrackHover(t);
    PostPane();
    m_TipRefresh = true;
    bool end = false;
    double into = 0.0, left = 0.0;
    const bool near = NearBoundary(t, &end, &into, &left);
    const double c = ColumnsPerSecond();
    // near has to be tested before the distances: when it is false they are still 0 and would pass
    // as within reach. This only changes the cursor; the grab itself happens on the button press.
    if (TabHeld() && m_MouseMode == kMouseNone && near && (into * c < kGrabPixels || left * c < kGrabPixels) &&
        Surface())
        Surface()->setCursorShape(kResizeCursor);
    if (m_MouseMode == kMouseDrawDrag2) {
        if (Surface())
            Surface()->setCursorShape(kResizeCursor);
        DragBoundary(t);
        PostPane();
        return 0;
    }
    return CChildWnd::OnMouseMove(keys, x, y);
}

// Writes one value, that of row y, over the whole span between the last column and this one, so a
// fast mouse movement leaves no gaps in the curve.
void CKaraokePitchWnd::DrawPitchStep(int x, int y)
{
    CSmsTrack* track = Selected();
    if (!track)
        return;
    double ta = 0.0, tb = 0.0, step = 0.0;
    KaraokeCurvePane::StepSpan(m_Panes[0], *track, m_LastDrawX, x, &ta, &tb, &step);
    // These keys are read at every step, so pressing or releasing Alt or D changes the effect in
    // the middle of a drag.
    const bool alt = platform::KeyState::isDown(key::kMenu);
    const bool noPitch = platform::KeyState::isDown(key::letter('D'));
    TrackCurve::WriteSpan(track, TrackCurve::kPitch, ta, tb, step, ValueAt(y), alt, noPitch);
    PostPane();
    m_TipRefresh = true;
    KaraokeCurvePane::RefreshSinesPlayers(*this);
    // Moved on only after the write, since StepSpan needs the old column as the start of the span.
    m_LastDrawX = x;
}

int CKaraokePitchWnd::OnLButtonUp(int keys, int x, int y)
{
    // Undoes what the button press set up: capture, cursor and mouse mode. The mode is reset
    // before the base class sees the event.
    if (m_MouseMode == kMouseDrawDrag2) {
        if (Surface()) {
            Surface()->release();
            Surface()->setCursorShape(resources::kCursorDefault);
        }
        m_MouseMode = kMouseNone;
        PostPane();
        return CChildWnd::OnLButtonUp(keys, x, y);
    }
    if (m_MouseMode == kMouseDrawDrag) {
        KaraokeCurvePane::EndDrawDrag(*this);
        m_LastDrawX = -1;
        // During the drag only this pane is redrawn; the other views catch up here.
        RedrawAllViews(true);
        return 0;
    }
    return CChildWnd::OnLButtonUp(keys, x, y);
}

int CKaraokePitchWnd::ShowContextMenu(platform::Point client)
{
    // With a curve selected, the strip row keeps the base class's menu.
    if (Selected() && KaraokeCurvePane::OnRegionStripRow(*this, client.y))
        return CChildWnd::ShowContextMenu(client);
    if (m_ContextMenuMode) {
        const CExpressionScore* user = KaraokeScore(1);
        // ShowRegionPopup uses the user score without testing it, so this check must stay in front
        // of the call.
        if (user && user->GetNoteCount() > 0)
            ShowRegionPopup(client);
        return 0;
    }
    const platform::MenuModel menu(
        kPopupMenu,
        {MenuItem::submenu(
            "", {MenuItem::command(kDistanceModelUser, "Calculate Pitch distance between MODEL and USER..."),
                 MenuItem::command(kDistanceReferenceUser, "Calculate Pitch distance between REFERENCE and USER..."),
                 MenuItem::command(kDistanceModelReference, "Calculate Pitch distance between MODEL and REFERENCE..."),
                 MenuItem::command(kSmoothPitch, "PRE-PROCESS: Smooth pitch..."),
                 MenuItem::command(kRemoveVibratos, "PRE-PROCESS: Extract and Remove Vibratos..."),
                 MenuItem::command(kPhoneticPitch, "PRE-PROCESS: Extract Pitch Dependant On Phonetics..."),
                 MenuItem::command(kAlignWithMidi, "Align with midi..."),
                 MenuItem::command(kDetectAll, "Detect Expression -<= ALL =>-"),
                 MenuItem::command(kDetectTiming, " * Detect Expression -<= TIMING =>- (being implemented)"),
                 MenuItem::command(kDetectScoopUps, " * Detect Expression -<= SCOOP UPS =>- (being implemented)"),
                 MenuItem::command(kDetectFallDowns, " * Detect Expression -<= FALL DOWNS =>- (not implemented yet)"),
                 MenuItem::command(kDetectVibratos, " * Detect Expression -<= VIBRATOS =>- (not implemented yet)"),
                 MenuItem::command(kDetectPhoneticPitch,
                                   " * Detect Expression -<= PITCH CHANGES BASED ON PHONETICS =>- (being implemented)"),
                 MenuItem::command(kRefillFrameFeatures, "Re-Fill Frame Features..."),
                 MenuItem::command(kNormalizePitchRange, "NormalizePitchRange...")})});
    // Index 0 shows the first submenu, which is why the commands are wrapped in one with an empty
    // caption. The window is passed as the receiver of the chosen command.
    platform::trackPopup(menu, 0, views::ScreenOf(*this, client), *this);
    return 0;
}

// Builds the menu for the region at the clicked time and stores its target in the popup members,
// from which OnRegionCommand works later. A click where there is no note shows no menu.
void CKaraokePitchWnd::ShowRegionPopup(platform::Point client)
{
    const CExpressionScore* user = KaraokeScore(1);
    const CExpressionModel* model = Model();
    const double t = TimeAt(client.x);
    int note = 0, type = -1, region = -1;
    double into = 0.0, left = 0.0;
    if (user->FindNoteAtTime(t, &note, &into, &left) != 1)
        return;
    // May replace note with the owner of the region, so the target is stored only after this call.
    user->FindNoteRegionAtTime(t, &note, &type, &region, &into, &left);
    m_PopupNote = note;
    m_PopupType = type;
    m_PopupRegion = region;
    const double T = UserFramePeriod();
    const CExpressionNote& r = user->Note(note);
    using E = KaraokePitchEdits;
    const CExpressionRegionType* regionType = model ? model->GetType(type) : nullptr;

    std::vector<MenuItem> labels;
    // The loop stops at command 9334, so at most 50 labels are offered. Inserting at the front
    // lists the highest index on top, but the command still carries the index: label 3 is 9288.
    for (int i = 0; regionType && i < regionType->GetLabelCount() && kChangeLabel + i <= kLastLabel; ++i)
        labels.insert(labels.begin(), MenuItem::command(kChangeLabel + i, regionType->LabelName(i)));

    std::vector<MenuItem> edits;
    // A note with a silence region gets no other edit, and its deletion is offered only below two
    // frames, which is under 0.01 s for T = 0.005.
    if (const CExpressionRegion* silence = r.FindRegionByType(E::kSilence)) {
        if (silence->GetLength() < 2 * T)
            edits.push_back(MenuItem::command(kDeleteSilence, "delete SILENCE"));
    } else {
        // The length limits count frames: under four for deleting a note and, below, under three
        // for converting a transition. With T = 0.005 that is 0.02 s and 0.015 s.
        if (r.duration < 4 * T)
            edits.push_back(MenuItem::command(kDeleteNote, "delete NOTE"));
        const CExpressionRegion* transition = r.FindRegionByType(E::kTransition);
        if (type == E::kTransition && transition && transition->GetLength() < 3 * T)
            edits.push_back(MenuItem::command(kConvertTransition, "convert TRANSITION to RELEASE-SILENCE-ATTACK"));
        // A note without a vibrato can be given one from any of its regions, but deleting requires
        // the click to be on the vibrato. Sustain follows the same rule.
        if (!r.FindRegionByType(E::kVibrato))
            edits.push_back(MenuItem::command(kInsertVibrato, "insert VIBRATO"));
        else if (type == E::kVibrato)
            edits.push_back(MenuItem::command(kDeleteVibrato, "delete VIBRATO"));
        if (!r.FindRegionByType(E::kSustain))
            edits.push_back(MenuItem::command(kInsertSustain, "insert SUSTAIN"));
        else if (type == E::kSustain)
            edits.push_back(MenuItem::command(kDeleteSustain, "delete SUSTAIN"));
    }

    std::string info;
    const CExpressionRegion* transition = r.FindRegionByType(E::kTransition);
    // Left and Right split the transition at the start of the note: from 0.95 s to 1.10 s around a
    // note at 1.0 s, it reads 0.150, 0.050 and 0.100.
    if (type == E::kTransition && transition)
        info = Formatted("  Note %d | Dur: %.3lf < Left: %.3lf Right: %.3lf >", note, transition->GetLength(),
                         r.begin - transition->begin, transition->end - r.begin);
    else if (const CExpressionRegion* first = r.FindRegionByType(type))
        info = Formatted("  Note %d | Dur: %.3lf", note, first->GetLength());
    else
        info = Formatted("  Note %d | Dur: %.3lf", note, 0.0);

    char caption[250];
    // A long type name is cut to fit the buffer.
    std::snprintf(caption, sizeof caption, "Change Label of %s to...", regionType ? regionType->name.c_str() : "");
    std::vector<MenuItem> items;
    items.push_back(MenuItem::command(kRegionInfo, info));
    items.push_back(MenuItem::submenu(caption, std::move(labels)));
    for (MenuItem& item : edits)
        items.push_back(std::move(item));
    const platform::MenuModel menu(kRegionPopup, {MenuItem::submenu("", std::move(items))});
    platform::trackPopup(menu, 0, views::ScreenOf(*this, client), *this);
}

void CKaraokePitchWnd::OnRegionCommand(int command)
{
    CExpressionScore* user = KaraokeScore(1);
    // The target was stored when the popup opened, so it is checked against the score as it is
    // now.
    if (!user || m_PopupNote < 0 || m_PopupNote >= user->GetNoteCount())
        return;
    const double T = UserFramePeriod();
    const int r = m_PopupNote;
    if (command >= kChangeLabel && command <= kLastLabel) {
        // The reverse of the popup's numbering: command 9290 sets label 5.
        if (CExpressionRegion* region = user->Note(r).FindRegionByType(m_PopupType))
            region->labelIndex = command - kChangeLabel;
    } else {
        switch (command) {
        case kInsertSustain:
            user->InsertSustain(r, T);
            break;
        case kDeleteSustain:
            user->DeleteSustain(r, T);
            break;
        // A silence is a note that carries a silence region, so both commands remove the note.
        case kDeleteSilence:
        case kDeleteNote:
            user->DeleteNote(r, T);
            break;
        case kConvertTransition:
            user->SplitTransition(r, T);
            break;
        case kInsertVibrato:
            user->InsertVibrato(r, T);
            break;
        case kDeleteVibrato:
            user->DeleteVibrato(r, T);
            break;
        default:
            break;
        }
    }
    // An edit can add or remove notes and regions, which leaves the stored hover indexes pointing
    // at others. They stay cleared until the next mouse movement sets them again.
    m_NoteUnderMouse = m_HoverType = m_HoverRegion = m_HoverRegionNote = m_HighlightedPosition = -1;
    PostPane();
}
