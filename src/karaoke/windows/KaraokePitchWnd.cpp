/*
 * Runs the controls of the karaoke pitch pane: tool toggles, display switches held by keys,
 * playback of the picked track, the cursor text, and the commands that measure, edit or detect.
 * onCommand routes a command id to its handler, and handles must accept the same ids. Tracks and
 * scores are fetched from the workspace when needed and can be null, so handlers test them first.
 * In these lookups index 0 is the reference, 1 the user and 3 the model. Edits and detections
 * finish by asking for a redraw of this pane or of all views.
 */
#include "karaoke/windows/KaraokePitchWnd.h"
#include "karaoke/windows/KaraokeWindowData.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "karaoke/ExpressionHeuristics.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/KaraokePitchEdits.h"
#include "karaoke/ScoreMatcher.h"
#include "karaoke/windows/KaraokeCurvePane.h"
#include "platform/ImageBook.h"
#include "platform/Keys.h"
#include "platform/MessageSink.h"
#include "platform/qt/PopupMenu.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/TrackCurve.h"
#include "synthesis/PlaySmsThread.h"
#include "synthesis/SynthesisParamIds.h"
#include "views/ViewSupport.h"

using platform::Colour;

namespace {

// The tool row: its buttons' pictures and which start down.
constexpr karaoke_windows::ToggleButton kToggles[CKaraokePitchWnd::kButtonCount] = {
    {9214, 9213, 9228, true},     {9219, 9221, 9220, true},     {9222, 9218, 9223, true},
    {9225, 9224, 9232, true},     {11009, 11011, 11010, false}, {11015, 11017, 11016, false},
    {11012, 11014, 11013, false}, {11006, 11008, 11007, false}};

} // namespace

CKaraokePitchWnd::CKaraokePitchWnd(CTipMDIFrame* tipFrame)
{
    m_pTipFrame = tipFrame;
    // The pane runs from 96 at the top to -96 at the bottom. NormalizePitchRange computes with the
    // same two numbers, so they must change together.
    karaoke_windows::SetTogglePane(*this, 96.0, -96.0, kToggles);
    m_Panes[0].YAxisType = 3;
    m_Panes[0].YUnit = "semitones";
    for (int i = 0; i < kButtonCount; ++i)
        m_Buttons[i] = kToggles[i].on;
    // The callback keeps a pointer to this window, so playback must end before the window does. It
    // reads the pure tone button when a player is prepared; later presses reach a running player
    // through OnToolButton.
    m_Playback.prepare = [this](CPlaySmsThread& player) {
        player.fundamentalOnly = m_Buttons[kPureTone] ? 1 : 0;
        player.params.SetParameter(SynthesisParam::WindowType, 10.0f, CEnvelope::kWholeEnvelope);
    };
    if (CWorkspace* ws = Workspace(); ws && ws->WorkspaceType == kKaraokeWorkspace && ws->SmsFile)
        m_pDataObject = ws->SmsFile->GetTrack(0, 0);
}

CKaraokePitchWnd::~CKaraokePitchWnd()
{
    // Stops the player while the members its callback reads still exist.
    m_Playback.Stop();
    CChildWnd::StopPlayback();
}

void CKaraokePitchWnd::StopPlayback()
{
    m_Playback.Stop();
    CChildWnd::StopPlayback();
}

int CKaraokePitchWnd::OnCreate()
{
    // A failed base creation is passed on before the bitmaps are loaded.
    if (CChildWnd::OnCreate() == -1)
        return -1;
    karaoke_windows::LoadToggleBitmaps(*this, kToggles);
    return 0;
}

CWorkspace* CKaraokePitchWnd::Workspace() const
{
    return karaoke_windows::WorkspaceOf(*this);
}

CSmsTrack* CKaraokePitchWnd::KaraokeTrack(int i) const
{
    return karaoke_windows::TrackOf(*this, i);
}

CExpressionScore* CKaraokePitchWnd::KaraokeScore(int i) const
{
    return karaoke_windows::ScoreOf(*this, i);
}

// The model stays owned by the workspace, so the pointer should not be kept. It is null without a
// workspace or without a model.
const CExpressionModel* CKaraokePitchWnd::Model() const
{
    const CWorkspace* ws = Workspace();
    return ws ? ws->KaraokeModel.get() : nullptr;
}

CSmsTrack* CKaraokePitchWnd::Selected() const
{
    return karaoke_windows::PickedTrack(*this, SelectedTrack);
}

// Returns 0 when there is no user track, so test the result before dividing by it.
double CKaraokePitchWnd::UserFramePeriod() const
{
    const CSmsTrack* user = KaraokeTrack(1);
    return user ? user->GetFramePeriod() : 0.0;
}

double CKaraokePitchWnd::TimeAt(int x) const
{
    return KaraokeCurvePane::TimeAt(m_Panes[0], x);
}

double CKaraokePitchWnd::ValueAt(int y) const
{
    return KaraokeCurvePane::ValueAt(m_Panes[0], y);
}

double CKaraokePitchWnd::ColumnsPerSecond() const
{
    double xs, xe, ys, ye;
    KaraokeCurvePane::Window(m_Panes[0], &xs, &xe, &ys, &ye);
    // A plot 600 pixels wide that shows 3 seconds gives 200. An empty or reversed window gives 0
    // instead of a division by zero or a negative scale.
    return xe > xs ? m_Panes[0].PlotRect.width() / (xe - xs) : 0.0;
}

void CKaraokePitchWnd::PostPane()
{
    platform::postRedraw(Handle(), kDrawFull, 0);
}

void CKaraokePitchWnd::PostAllViews()
{
    const CWorkspace* ws = Workspace();
    // Without a workspace there is no list of views, so this window alone is redrawn.
    if (!ws) {
        platform::postRedrawAll(Handle(), kDrawFull);
        return;
    }
    for (int kind = 0; kind < CWorkspace::kViewKinds; ++kind)
        if (CChildWnd* view = ws->GetView(kind))
            platform::postRedrawAll(view->Handle(), kDrawFull);
}

// Keeps the button state and the picture in the tool row in step, so change buttons through here.
// The index is not checked; the caller must pass one below kButtonCount.
void CKaraokePitchWnd::SetButton(int button, bool down)
{
    m_Buttons[button] = down;
    m_ToolRows[0][static_cast<std::size_t>(button)].Alternate = down ? 1 : 0;
    // The region editing button sets the same flag as holding the Z key, and also switches the
    // context menu mode.
    if (button == kRegionEditing) {
        m_Held.regionEdit = down;
        m_ContextMenuMode = down;
    }
}

int CKaraokePitchWnd::OnToolButton(int row, int item)
{
    // Guards the array accesses below and in SetButton, which do no check of their own.
    if (row != 0 || item < 0 || item >= kButtonCount)
        return 0;
    SetButton(item, !m_Buttons[item]);
    // A running player took its mode when it was prepared, so the change is passed on to it. The
    // player may be gone even though the flag was set, hence the second test.
    if (item == kPureTone && m_PlaybackRunning.load())
        if (CPlaySmsThread* player = m_Playback.GetPlayer())
            player->SetFundamentalOnly(m_Buttons[kPureTone] ? 1 : 0);
    LayoutPanes(false);
    DrawToolStrip(nullptr, false);
    platform::postRedrawAll(Handle(), kDrawFull);
    return 0;
}

int CKaraokePitchWnd::OnPlayButton(int request)
{
    return karaoke_windows::PlayPicked(*this, m_Playback, request, Selected());
}

int CKaraokePitchWnd::OnChar(int character)
{
    // Space is used up here and does not reach the base class.
    if (character == ' ') {
        OnPlayButton(m_PlaybackRunning.load() ? 1 : 0);
        return 0;
    }
    return CChildWnd::OnChar(character);
}

// The result points into a static table and stays valid; it is null for keys without a display
// switch. In an entry the first member is set, while the second is null when the key turns on a
// single flag.
const CKaraokePitchWnd::HeldKey* CKaraokePitchWnd::HeldKeyOf(int key)
{
    // The display switches a held key turns on: note rules (A, S with boxes), region rules (Q, W with
    // boxes), fitting the pitch range (Y) and region editing (Z).
    static constexpr HeldKey kKeys[] = {
        {'A', &Held::noteRules, nullptr},   {'S', &Held::noteRules, &Held::noteBoxes},
        {'Q', &Held::regionRules, nullptr}, {'W', &Held::regionRules, &Held::regionBoxes},
        {'Y', &Held::fitRange, nullptr},    {'Z', &Held::regionEdit, nullptr}};
    for (const HeldKey& k : kKeys)
        if (k.key == key)
            return &k;
    return nullptr;
}

int CKaraokePitchWnd::OnKeyDown(int key)
{
    if (const HeldKey* held = HeldKeyOf(key)) {
        // The arrow binds tighter than the member access, so this reads held->first and applies it
        // to m_Held. Holding S sets noteRules here and noteBoxes below. Key repeat merely sets the
        // flags again.
        m_Held.*held->first = true;
        if (held->second)
            m_Held.*held->second = true;
        PostPane();
        m_TipRefresh = true;
        return 0;
    }
    m_TipRefresh = true;
    UpdateCursor();
    return CChildWnd::OnKeyDown(key);
}

int CKaraokePitchWnd::OnKeyUp(int key)
{
    const HeldKey* held = HeldKeyOf(key);
    if (!held) {
        m_TipRefresh = true;
        UpdateCursor();
        return CChildWnd::OnKeyUp(key);
    }
    // A flag that is already off asks for no redraw.
    auto clear = [this](bool& on) {
        if (!on)
            return;
        on = false;
        PostPane();
        m_TipRefresh = true;
    };
    clear(m_Held.*held->first);
    if (held->second)
        clear(m_Held.*held->second);
    return 0;
}

int CKaraokePitchWnd::FormatCursorText(double x, double y, int pane, std::string* out)
{
    if (!out || !IsValidPane(pane))
        return 0;
    const PlotPane& p = m_Panes[static_cast<std::size_t>(pane)];
    // Stays 0 unless the reference or the user track is selected and loaded.
    double duration = 0.0;
    if (SelectedTrack == kReferenceTrack || SelectedTrack == kUserTrack)
        if (const CSmsTrack* track = Selected())
            duration = track->GetDuration();
    *out = TrackCurve::FormatReadout(x, y, p.XUnit, p.YUnit, duration, TrackCurve::kPitch);
    char number[32];
    // An int needs at most 11 characters and the terminator, so 32 bytes are enough. A reset note
    // index shows as -1.
    std::snprintf(number, sizeof number, "%d", m_NoteUnderMouse);
    *out += std::string("/nNoteNumber: ") + number;
    // The help is appended while function key 3 is down, so it goes away with a later update after
    // the key is released.
    if (platform::KeyState::isDown(platform::key::function(3))) {
        static const char* const kHelp[][2] = {
            {"200 200 200", "** HELP **"},
            {"255 255 255", "<Y> normalizes pitch"},
            {"255 255 255", "<Alt + Lbutton> selects active pitch curve"},
            {"200 200 200", "-------------------------"},
            {"255 255 255", "<A> shows heuristic rule values for note regions"},
            {"255 255 255", "<S> shows White Background for better visualizing of heuristic rule values"},
            {"255 255 255", "<Tab + Lbutton> allows resizing note regions"},
            {"255 255 255", "<Z> shows expression regions"},
            {"255 255 255", "<Q> shows heuristic rule values for expression regions"},
            {"255 255 255", "<W> shows White Background for better visualizing of heuristic rule values"},
            {"255 255 255", "<Tab + Z + Lbutton> allows resizing expression regions"}};
        *out += "/n";
        // Each row becomes its number triple after /c and then its text, as in "/n /c 200 200 200
        // ** HELP **".
        for (const auto& line : kHelp)
            *out += std::string("/n /c ") + line[0] + " " + line[1];
    }
    return 0;
}

// Lists the ids onCommand acts on. A new command has to be added in both places; the label
// commands are tested as a range instead of one by one.
bool CKaraokePitchWnd::handles(int id) const
{
    switch (id) {
    case kDistanceModelUser:
    case kDistanceReferenceUser:
    case kDistanceModelReference:
    case kSmoothPitch:
    case kRemoveVibratos:
    case kPhoneticPitch:
    case kAlignWithMidi:
    case kDetectAll:
    case kDetectTiming:
    case kDetectScoopUps:
    case kDetectFallDowns:
    case kDetectVibratos:
    case kDetectPhoneticPitch:
    case kRefillFrameFeatures:
    case kNormalizePitchRange:
    case kInsertSustain:
    case kDeleteSustain:
    case kDeleteSilence:
    case kConvertTransition:
    case kDeleteNote:
    case kInsertVibrato:
    case kDeleteVibrato:
        return true;
    default:
        return (id >= kChangeLabel && id <= kLastLabel) || CChildWnd::handles(id);
    }
}

void CKaraokePitchWnd::onCommand(int id)
{
    switch (id) {
    case kDistanceModelUser:
    case kDistanceReferenceUser:
    case kDistanceModelReference:
        OnPitchDistance(id);
        return;
    case kSmoothPitch:
        OnSmoothPitch();
        return;
    // Both commands run the same edit.
    case kRemoveVibratos:
    case kPhoneticPitch:
        OnRemoveVibratos();
        return;
    case kAlignWithMidi:
        OnAlignWithMidi();
        return;
    case kDetectAll:
    case kDetectTiming:
    case kDetectScoopUps:
    case kDetectFallDowns:
    case kDetectVibratos:
    case kDetectPhoneticPitch:
        OnDetect(id);
        return;
    case kRefillFrameFeatures:
        OnRefillFrameFeatures();
        return;
    case kNormalizePitchRange:
        NormalizePitchRange();
        PostPane();
        return;
    default:
        break;
    }
    // This range test needs the ids from kInsertSustain to kDeleteVibrato to stay consecutive in
    // the enum, with no unrelated command between them. In handles the same ids are listed singly.
    if ((id >= kChangeLabel && id <= kLastLabel) || (id >= kInsertSustain && id <= kDeleteVibrato)) {
        OnRegionCommand(id);
        return;
    }
    CChildWnd::onCommand(id);
}

// Measures over the current selection. A missing track gives a message and -1; tracks of unequal
// frame count give a message too, but the distance is still returned.
float CKaraokePitchWnd::ComputePitchDistance(const CSmsTrack* a, const CSmsTrack* b)
{
    if (!a || !b) {
        platform::messages().show("Not all the needed tracks are loaded!");
        return -1.0f;
    }
    const PlotPane& p = m_Panes[0];
    // The selection is turned into fractions of the pane's range and then into times of track a,
    // so the order of the arguments decides whose duration counts. With a pane from 0 to 10, a
    // selection from 2 to 5 and a duration of 20, the span is 4 to 10. A pane of zero width gives
    // 0 for both ends.
    const double range = p.XTo - p.XFrom;
    const double fa = range != 0.0 ? (m_SelXStart - p.XFrom) / range : 0.0;
    const double fb = range != 0.0 ? (m_SelXEnd - p.XFrom) / range : 0.0;
    const double duration = a->GetDuration();
    bool unequal = false;
    const float distance = KaraokePitchEdits::PitchDistance(a, b, fa * duration, fb * duration, &unequal);
    if (unequal)
        platform::messages().show("Diferent number of frames in the tracks to compare!!!!");
    return distance;
}

void CKaraokePitchWnd::OnPitchDistance(int command)
{
    const char* format = nullptr;
    float distance = 0.0f;
    if (command == kDistanceModelUser) {
        distance = ComputePitchDistance(KaraokeTrack(3), KaraokeTrack(1));
        format = "Distance between Model and User pitch for the selection: %f";
    } else if (command == kDistanceReferenceUser) {
        distance = ComputePitchDistance(KaraokeTrack(0), KaraokeTrack(1));
        format = "Distance between Reference and User pitch for the selection: %f";
    } else {
        distance = ComputePitchDistance(KaraokeTrack(3), KaraokeTrack(0));
        format = "Distance between Model and Reference pitch for the selection: %f";
    }
    // The longest wording before the number takes 62 characters, which leaves 37 for the number;
    // snprintf cuts off what does not fit.
    char text[100];
    std::snprintf(text, sizeof text, format, static_cast<double>(distance));
    platform::messages().show(text);
}

// Runs an edit in place on the selected track, then redraws all views, since other views may show
// the same track. Without a selected track nothing happens.
void CKaraokePitchWnd::PreProcess(void (*edit)(CSmsTrack*))
{
    CSmsTrack* track = Selected();
    if (!track)
        return;
    edit(track);
    RedrawAllViews(true);
}

void CKaraokePitchWnd::OnSmoothPitch()
{
    PreProcess(&KaraokePitchEdits::SmoothPitch);
}

void CKaraokePitchWnd::OnRemoveVibratos()
{
    PreProcess(&KaraokePitchEdits::FlattenVibratos);
}

void CKaraokePitchWnd::OnAlignWithMidi()
{
    CWorkspace* ws = Workspace();
    if (!ws || !ws->KaraokeScores[3])
        return;
    // The new user score is built aside from the model's score. The old one must live until its
    // frame count has been copied, because the assignment below replaces it; pointers to the old
    // score must not be used after that.
    auto user = std::make_unique<CExpressionScore>();
    ws->KaraokeScores[3]->ExtractRange(user.get(), false, -1, -1);
    if (ws->KaraokeScores[1])
        user->frameCount = ws->KaraokeScores[1]->frameCount;
    ws->KaraokeScores[1] = std::move(user);
    // A track without a frame period (a damaged file) has no frames to match against.
    if (const CSmsTrack* track = KaraokeTrack(1);
        track && track->GetFramePeriod() > 0.0 && ws->KaraokeScores[3]->GetNoteCount() > 0) {
        CScoreMatcher matcher;
        matcher.Match(track, ws->KaraokeScores[3].get(), ws->KaraokeScores[1].get());
    }
    // These indices referred to notes and regions of the replaced score, so they are reset before
    // the redraw.
    m_NoteUnderMouse = m_HoverType = m_HoverRegion = m_HoverRegionNote = m_HighlightedPosition = -1;
    PostAllViews();
}

void CKaraokePitchWnd::OnDetect(int command)
{
    CWorkspace* ws = Workspace();
    if (!ws || !ws->KaraokeHeuristics)
        return;
    CExpressionHeuristics& heuristics = *ws->KaraokeHeuristics;
    const CSmsTrack* track = KaraokeTrack(1);
    CExpressionScore* user = KaraokeScore(1);
    const CExpressionScore* model = KaraokeScore(3);
    // Detection fills in the user's score and needs the user's track for it. Detecting everything
    // or the timing also compares with the model's score and is skipped without one; the other
    // detections do without it.
    if (track && user) {
        switch (command) {
        case kDetectAll:
            if (model)
                heuristics.DetectAll(track, model, user);
            break;
        case kDetectTiming:
            if (model)
                heuristics.DetectTiming(track, model, user);
            break;
        case kDetectScoopUps:
            heuristics.DetectScoopUps(track, user);
            break;
        case kDetectFallDowns:
            heuristics.DetectFallDowns(track, user);
            break;
        case kDetectVibratos:
            heuristics.DetectVibratos(track, user);
            break;
        case kDetectPhoneticPitch:
            heuristics.DetectPitchChangesOnPhonetics(track, user);
            break;
        default:
            break;
        }
    }
    // The redraw is asked for even when no detection could run.
    PostAllViews();
}

void CKaraokePitchWnd::OnRefillFrameFeatures()
{
    if (CSmsTrack* track = KaraokeTrack(1))
        CWorkspaceManager::ComputeKaraokeFrameFeatures(track);
    PostPane();
}

// Fits the pane's vertical range to the pitches in the visible time span. It does not redraw; the
// caller does that.
void CKaraokePitchWnd::NormalizePitchRange()
{
    const CSmsTrack* user = KaraokeTrack(1);
    if (!user)
        return;
    double xs, xe, ys, ye;
    KaraokeCurvePane::Window(m_Panes[0], &xs, &xe, &ys, &ye);
    float maximum = 0.0f, minimum = 0.0f;
    // Without a pitched frame in the visible span the pane keeps its range.
    if (!KaraokePitchEdits::PitchRange(*user, xs, xe, &maximum, &minimum))
        return;
    // Pitches come in hundredths of a semitone and get one semitone of margin on each side: 6200
    // and 5500 give 63 and 54. Even a single pitch leaves a span of 2, so the division below
    // cannot be by zero.
    const double top = (maximum + 100.0) / 100.0, bottom = (minimum - 100.0) / 100.0;
    PlotPane& p = m_Panes[0];
    // The offset is the fraction of the full axis above the new top, and the zoom is the full axis
    // over the visible part. For 63 and 54 that is -33 / -192 = 0.171875 and -192 / -9 = 21.33.
    p.YOffset = (top - 96.0) / (-96.0 - 96.0);
    p.YZoom = (-96.0 - 96.0) / (bottom - top);
}
