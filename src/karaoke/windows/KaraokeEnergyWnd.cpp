/*
 * Shows the energy of up to three tracks over a colour ramp and lets the user pick a curve, redraw
 * it with the mouse, play it and measure distances. An Alt click stores a code in SelectedTrack,
 * and drawing, playback and the context menu resolve that code to a track when they need it. A
 * Ctrl press starts a drag in which each mouse move edits the track's frames directly and posts a
 * redraw, and the release redraws the other views. DrawPane does not use the base's digest and
 * key; it renews the columns that BeginBack names and then presents the back image.
 */
#include "karaoke/windows/KaraokeEnergyWnd.h"
#include "karaoke/windows/KaraokeWindowData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Workspace.h"
#include "core/Envelope.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/KaraokeEnergyEdits.h"
#include "karaoke/windows/KaraokeCurvePane.h"
#include "platform/ImageBook.h"
#include "platform/Keys.h"
#include "platform/MessageSink.h"
#include "platform/qt/ImagePainter.h"
#include "platform/qt/PlotSurface.h"
#include "platform/qt/PopupMenu.h"
#include "resources/ResourceIds.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/PlaySmsThread.h"
#include "synthesis/SynthesisParamIds.h"
#include "views/SinesWnd.h"
#include "views/ViewSupport.h"

using platform::Colour;
using platform::MenuItem;
using platform::Rect;
namespace key = platform::key;

// The base's constructor has set value axis type 8 by the time the body runs, and type 3 replaces
// it here. It stays, because this class draws without the base's DrawPane, which would set 8
// again. The offset 0.75 is 1 - 1/4 for the value zoom of 4.
CKaraokeEnergyWnd::CKaraokeEnergyWnd(CTipMDIFrame* tipFrame)
    : CKaraokeExpressionWnd(
          tipFrame,
          {{355, 358, 357, true}, {9222, 9218, 9223, false}, {9265, 9264, 9266, true}, {9225, 9224, 9232, false}}, 0.0,
          1.0, 4.0)
{
    PlotPane& p = m_Panes[0];
    p.YOffset = 0.75;
    p.YAxisType = 3;
    m_Playback.prepare = [](CPlaySmsThread& player) {
        player.params.SetParameter(SynthesisParam::WindowType, 10.0f, CEnvelope::kWholeEnvelope);
    };
}

// Playback has to end while m_Playback, which was built on this window, still exists. Both players
// are stopped, this window's own one first and then the base's.
CKaraokeEnergyWnd::~CKaraokeEnergyWnd()
{
    m_Playback.Stop();
    CChildWnd::StopPlayback();
}

void CKaraokeEnergyWnd::StopPlayback()
{
    m_Playback.Stop();
    CChildWnd::StopPlayback();
}

// The pick is kept as a code and looked up on each call, so a track that is no longer loaded is
// not held by pointer. Callers have to expect null.
CSmsTrack* CKaraokeEnergyWnd::Selected() const
{
    return karaoke_windows::PickedTrack(*this, SelectedTrack);
}

double CKaraokeEnergyWnd::TimeAt(int x) const
{
    return KaraokeCurvePane::TimeAt(m_Panes[0], x);
}

double CKaraokeEnergyWnd::ValueAt(int y) const
{
    return KaraokeCurvePane::ValueAt(m_Panes[0], y);
}

// The redraw is only queued, so an edit can post it without drawing inside the mouse handler.
void CKaraokeEnergyWnd::PostPane()
{
    platform::postRedraw(Handle(), kDrawFull, 0);
}

// The ranges must be set before BeginBack, which maps them into f, and f must be filled before the
// ramp and the curves use it. Tracks are drawn in the order reference, user, model, so a later one
// lies over an earlier one where they cross.
int CKaraokeEnergyWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool)
{
    platform::Lock lock(WindowLock());
    if (!dc || !pane || pane != &m_Panes[0])
        return 0;
    const CSmsTrack *reference = nullptr, *user = nullptr, *model = nullptr;
    if (!KaraokeCurvePane::Tracks(*this, &reference, &user, &model))
        return 0;
    PlotPane& p = *pane;
    KaraokeCurvePane::SetRanges(p, reference, user, 1.0, 0.0);
    Frame f;
    int c0 = 0, c1 = 0;
    bool resized = false;
    if (!KaraokeCurvePane::BeginBack(*this, p, m_Back, &f, &c0, &c1, &resized))
        return CChildWnd::DrawPane(dc, pane, true);
    platform::ImagePainter bp(m_Back);
    // Columns outside [c0, c1) keep the pixels of the last drawing, so lines that run past the
    // band must be cut off here.
    bp.clip(Rect{c0, 0, c1, f.H});
    bp.fillRect(Rect{c0, 0, c1, f.H}, p.AxisBandColour);
    DrawRamp(bp, f, c0, c1);
    // A pane of no time range (only a model track) shows its ramp only.
    if (f.c > 0.0 && f.k > 0.0) {
        if (reference)
            DrawTrack(bp, f, *reference, Colour::rgb(0, 255, 0), SelectedTrack == kReferenceTrack, c0, c1, false);
        if (user)
            DrawTrack(bp, f, *user, Colour::rgb(255, 0, 0), SelectedTrack == kUserTrack, c0, c1, true);
        if (model && ButtonDown(kModelShown))
            DrawTrack(bp, f, *model, Colour::rgb(250, 250, 250), SelectedTrack == kModelTrack, c0, c1, false);
    }
    return views::PresentPane(*this, dc, &p, m_Back, m_RegionsShown != 0);
}

void CKaraokeEnergyWnd::DrawRamp(platform::Painter& dc, const Frame& f, int c0, int c1)
{
    if (!(f.k > 0.0))
        return;
    // Kept across the rows, because below zero some rows set no pen of their own.
    int pen = 0;
    for (int row = 0; row < f.H; ++row) {
        const double v = f.bottom + (f.H - row) / f.k;
        const double tenths = std::trunc(10.0 * v);
        if (!std::isfinite(tenths))
            continue;
        if (v > 0.0) {
            pen = 9 - static_cast<int>(std::fmod(tenths, 10.0));
        } else {
            // Below zero the remainder is negative: v = -0.25 gives -2 and pen 2. Remainders -10
            // and -11 have no pen, and such rows go on with the colour of the row above.
            const int r = static_cast<int>(std::fmod(tenths, 12.0));
            if (r >= -9)
                pen = -r;
        }
        dc.fillRect(Rect{c0, row, c1, row + 1}, Colour::rgb(25 * pen, 20 * pen, 15 * pen));
    }
}

void CKaraokeEnergyWnd::DrawTrack(platform::Painter& dc, const Frame& f, const CSmsTrack& track, Colour colour,
                                  bool selected, int c0, int c1, bool user)
{
    // The shading wants seconds per column, the inverse of f.c; DrawPane has checked that f.c is
    // above zero.
    ShadeSelection(dc, c0, c1, f.xs, 1.0 / f.c, f.H);
    // Held to the end of the method, since WalkFrames requires the caller to hold it and edits
    // change the same frames under it.
    platform::Lock trackLock(track.GetLock());
    const double t0 = f.xs + c0 / f.c, t1 = f.xs + (c1 - 1) / f.c;
    const auto curve = [&](float (*value)(const CSmsFrame&), Colour pen) {
        dc.setPen(pen);
        // The line starts at column c0, and the begin callback gives it the row of the first
        // frame. Without that the first segment would come down from row 0.
        int px = c0, py = 0;
        KaraokeCurvePane::WalkFrames(
            track, f, c0, c1, [&](const CSmsFrame& first) { py = views::PixelRow(f.Row(value(first))); },
            [&](int x, const CSmsFrame& frame) {
                const int y = views::PixelRow(f.Row(value(frame)));
                KaraokeCurvePane::Segment(dc, px, py, x, y, selected);
                px = x;
                py = y;
            });
    };
    if (ButtonDown(kEnergyCurves))
        curve(&KaraokeEnergyEdits::Energy, colour);
    // The aperiodicity has one colour for all tracks; only the thickness tells the picked one.
    if (ButtonDown(kAperiodicityCurves))
        curve(&KaraokeEnergyEdits::Aperiodicity, Colour::rgb(26, 10, 174));
    const CExpressionScore* score = KaraokeScore(1);
    if (!user || !ButtonDown(kNoteBoundaries) || !score)
        return;
    int first = 0, last = 0;
    double into = 0.0, left = 0.0;
    // Both edges of the band must fall on a note, otherwise no boundary is drawn. The values into
    // and left are needed for the call only.
    if (score->FindNoteAtTime(t0, &first, &into, &left) != 1 || score->FindNoteAtTime(t1, &last, &into, &left) != 1)
        return;
    // A column has 15 dashes with gaps of the same height, hence 30 parts: a plot bottom at 600
    // gives steps of 20 rows.
    const int s = m_Panes[0].PlotRect.bottom / 30;
    dc.setPen(Colour::rgb(250, 250, 250));
    for (int n = first; n <= last && n < score->GetNoteCount(); ++n) {
        // The outer notes are cut to the band's times, so no column far outside the image is
        // worked out for a long note.
        const double b = n == first ? t0 : score->Note(n).begin;
        const double e = n == last ? t1 : score->Note(n).begin + score->Note(n).duration;
        for (const int x : {f.Column(b), f.Column(e)})
            KaraokeCurvePane::DashedColumn(dc, x, s);
    }
}

int CKaraokeEnergyWnd::OnPlayButton(int request)
{
    return karaoke_windows::PlayPicked(*this, m_Playback, request, Selected());
}

int CKaraokeEnergyWnd::OnChar(int character)
{
    if (character == ' ') {
        OnPlayButton(m_PlaybackRunning.load() ? 1 : 0);
        return 0;
    }
    return CChildWnd::OnChar(character);
}

// A running mouse mode goes to the base first, so a second press cannot start another drag. Of the
// modifiers Alt is tested before Ctrl, and with both down the click picks a track.
int CKaraokeEnergyWnd::OnLButtonDown(int keys, int x, int y)
{
    if (m_MouseMode != kMouseNone)
        return CChildWnd::OnLButtonDown(keys, x, y);
    const bool alt = (keys & platform::kModAlt) || platform::KeyState::isDown(key::kMenu);
    const bool control = (keys & platform::kModControl) || platform::KeyState::isDown(key::kControl);
    const double t = TimeAt(x), v = ValueAt(y);
    if (alt) {
        const CSmsTrack* tracks[] = {KaraokeTrack(0), KaraokeTrack(1), KaraokeTrack(3)};
        static constexpr int kCodes[] = {kReferenceTrack, kUserTrack, kModelTrack};
        // The tracks and kCodes run in parallel, so the index found selects the code. A negative
        // result leaves the earlier pick as it was.
        const int nearest = KaraokeEnergyEdits::Nearest(tracks, 3, t, static_cast<float>(v));
        if (nearest >= 0)
            SelectedTrack = kCodes[nearest];
        PostPane();
        return CChildWnd::OnLButtonDown(keys, x, y);
    }
    if (!control)
        return CChildWnd::OnLButtonDown(keys, x, y);
    CSmsTrack* track = Selected();
    // Only kStarted goes on, and it implies a picked track, so track is not null below. A refused
    // press is used up, while one on the strip goes to the base.
    if (const auto start = KaraokeCurvePane::BeginDrawDrag(*this, track, x, y); start != KaraokeCurvePane::kStarted)
        return start == KaraokeCurvePane::kStrip ? CChildWnd::OnLButtonDown(keys, x, y) : 0;
    {
        // The inner block releases the track's lock before the redraw is posted. A press without a
        // move changes just the frame at that time.
        platform::Lock lock(track->GetLock());
        CSmsFrame* frame = nullptr;
        if (track->FindFrameAtTime(t, &frame, nullptr, nullptr, nullptr) == 0 && frame)
            KaraokeEnergyEdits::SetEnergy(frame, static_cast<float>(v));
    }
    PostPane();
    // The first move of the drag continues from this column.
    m_LastDrawX = x;
    return 0;
}

// One move covers the whole span from the last column to this one, so a fast mouse leaves no gaps.
// The span gets the value at the current row: a jump from column 100 to 140 sets all the frames
// between to one level.
void CKaraokeEnergyWnd::DrawEnergyStep(int x, int y)
{
    CSmsTrack* track = Selected();
    if (!track)
        return;
    double ta = 0.0, tb = 0.0, step = 0.0;
    KaraokeCurvePane::StepSpan(m_Panes[0], *track, m_LastDrawX, x, &ta, &tb, &step);
    KaraokeEnergyEdits::DrawEnergy(track, ta, tb, step, static_cast<float>(ValueAt(y)));
    PostPane();
    KaraokeCurvePane::RefreshSinesPlayers(*this);
    // Updated last, because StepSpan above needs the previous column.
    m_LastDrawX = x;
}

int CKaraokeEnergyWnd::OnMouseMove(int keys, int x, int y)
{
    if (m_MouseMode == kMouseDrawDrag) {
        DrawEnergyStep(x, y);
        return 0;
    }
    return CChildWnd::OnMouseMove(keys, x, y);
}

int CKaraokeEnergyWnd::OnLButtonUp(int keys, int x, int y)
{
    if (m_MouseMode == kMouseDrawDrag) {
        KaraokeCurvePane::EndDrawDrag(*this);
        // With -1 the next draw step has no earlier column to connect to.
        m_LastDrawX = -1;
        // The edit changed the shared track, so the other views have to be drawn again too.
        RedrawAllViews(true);
        return 0;
    }
    if (m_MouseMode == kMouseDrawDrag2) {
        if (Surface())
            Surface()->release();
        m_MouseMode = kMouseNone;
        PostPane();
        return 0;
    }
    return CChildWnd::OnLButtonUp(keys, x, y);
}

int CKaraokeEnergyWnd::ShowContextMenu(platform::Point client)
{
    // On the region strip the base's menu applies, but only while a track is picked.
    if (Selected() && KaraokeCurvePane::OnRegionStripRow(*this, client.y))
        return CChildWnd::ShowContextMenu(client);
    const platform::MenuModel menu(
        kPopupMenu,
        {MenuItem::submenu(
            "&Context",
            {MenuItem::command(kDistanceModelUser, "Calculate energy distance between MODEL and USER..."),
             MenuItem::command(kDistanceReferenceUser, "Calculate energy distance between REFERENCE and USER..."),
             MenuItem::command(kDistanceModelReference, "Calculate energy distance between MODEL and REFERENCE...")})});
    platform::trackPopup(menu, 0, views::ScreenOf(*this, client), *this);
    return 0;
}

// The ids listed here must match those in onCommand.
bool CKaraokeEnergyWnd::handles(int id) const
{
    return id == kDistanceModelUser || id == kDistanceReferenceUser || id == kDistanceModelReference ||
           CChildWnd::handles(id);
}

void CKaraokeEnergyWnd::onCommand(int id)
{
    if (id == kDistanceModelUser || id == kDistanceReferenceUser || id == kDistanceModelReference) {
        OnEnergyDistance(id);
        return;
    }
    CChildWnd::onCommand(id);
}

// The selection is taken as a share of the pane's time range and applied to the first track's
// duration. With a range of 0 to 10 s, a selection from 2 to 4 and a first track of 8 s, the
// distance runs from 1.6 to 3.2 s. An empty range gives 0 for both ends instead of a division by
// zero.
float CKaraokeEnergyWnd::ComputeEnergyDistance(const CSmsTrack* first, const CSmsTrack* second)
{
    if (!first || !second) {
        platform::messages().show(kTracksMissingMessage);
        return -1.0f;
    }
    const PlotPane& p = m_Panes[0];
    const double range = p.XTo - p.XFrom;
    const double duration = first->GetDuration();
    const double ta = range != 0.0 ? (m_SelXStart - p.XFrom) / range * duration : 0.0;
    const double tb = range != 0.0 ? (m_SelXEnd - p.XFrom) / range * duration : 0.0;
    return KaraokeEnergyEdits::Distance(first, second, ta, tb);
}

void CKaraokeEnergyWnd::OnEnergyDistance(int command)
{
    const char* format = nullptr;
    float distance = 0.0f;
    if (command == kDistanceModelUser) {
        distance = ComputeEnergyDistance(KaraokeTrack(3), KaraokeTrack(1));
        format = "Distance between Model and User Energy for the selection: %f";
    } else if (command == kDistanceReferenceUser) {
        distance = ComputeEnergyDistance(KaraokeTrack(0), KaraokeTrack(1));
        format = "Distance between Reference and User Energy for the selection: %f";
    } else {
        distance = ComputeEnergyDistance(KaraokeTrack(3), KaraokeTrack(0));
        format = "Distance between Model and Reference Energy for the selection: %f";
    }
    char text[100];
    // A very large distance can print longer than the buffer; snprintf then cuts the text and
    // still ends it with a null.
    std::snprintf(text, sizeof text, format, static_cast<double>(distance));
    platform::messages().show(text);
}
