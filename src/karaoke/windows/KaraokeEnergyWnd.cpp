#include "karaoke/windows/KaraokeEnergyWnd.h"
#include "karaoke/windows/KaraokeWindowData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Workspace.h"
#include "core/Envelope.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/KaraokeEnergyEdits.h"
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

namespace {

constexpr double kFarPixel = 1.0e6;

int Px(double v)
{
    if (!(v == v))
        return static_cast<int>(kFarPixel);
    return static_cast<int>(std::clamp(v, -kFarPixel, kFarPixel));
}

} // namespace

struct CKaraokeEnergyWnd::Frame {
    double xs = 0.0, xe = 0.0, vt = 0.0, vb = 0.0;
    double c = 0.0, k = 0.0; // pixels per second and per unit
    int W = 0, H = 0;
    int Row(double v) const { return Px(H - (v - vb) * k); }
    int Column(double t) const { return Px((t - xs) * c); }
};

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

CSmsTrack* CKaraokeEnergyWnd::Selected() const
{
    return karaoke_windows::PickedTrack(*this, SelectedTrack);
}

void CKaraokeEnergyWnd::Map(double* xs, double* xe, double* vt, double* vb) const
{
    const PlotPane& p = m_Panes[0];
    *xs = XWindowStart(p);
    *xe = *xs + XWindowWidth(p);
    *vt = 1.0 - p.YOffset;
    *vb = *vt - 1.0 / p.YZoom;
}

double CKaraokeEnergyWnd::TimeAt(int x) const
{
    double xs, xe, vt, vb;
    Map(&xs, &xe, &vt, &vb);
    const int w = m_Panes[0].PlotRect.width();
    return w > 0 ? xs + (x - m_Panes[0].PlotRect.left) * (xe - xs) / w : xs;
}

double CKaraokeEnergyWnd::ValueAt(int y) const
{
    double xs, xe, vt, vb;
    Map(&xs, &xe, &vt, &vb);
    const int h = m_Panes[0].PlotRect.height();
    return h > 0 ? vb + (m_Panes[0].PlotRect.bottom - y) * (vt - vb) / h : vb;
}

void CKaraokeEnergyWnd::PostPane()
{
    platform::postRedraw(Handle(), kDrawFull, 0);
}

int CKaraokeEnergyWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool)
{
    platform::Lock lock(WindowLock());
    if (!dc || !pane || pane != &m_Panes[0])
        return 0;
    const CSmsTrack* reference = KaraokeTrack(0);
    const CSmsTrack* user = KaraokeTrack(1);
    const CSmsTrack* model = KaraokeTrack(3);
    if (!reference && !user && !model)
        return 0;
    PlotPane& p = *pane;
    const double D = std::max(reference ? reference->GetDuration() : 0.0, user ? user->GetDuration() : 0.0);
    p.XFrom = p.DataXStart = 0.0;
    p.XTo = p.DataXEnd = std::isfinite(D) ? D : 0.0;
    p.XAxisType = 4;
    p.YFrom = p.DataYStart = 1.0;
    p.YTo = p.DataYEnd = 0.0;
    p.YAxisType = 3;
    const Rect rect = p.PlotRect;
    if (rect.isEmpty())
        return CChildWnd::DrawPane(dc, pane, true);
    Frame f;
    Map(&f.xs, &f.xe, &f.vt, &f.vb);
    f.W = rect.width();
    f.H = rect.height();
    f.c = f.xe > f.xs ? f.W / (f.xe - f.xs) : 0.0;
    f.k = f.vt > f.vb ? f.H / (f.vt - f.vb) : 0.0;
    const bool resized = m_Back.width() != f.W || m_Back.height() != f.H;
    if (resized)
        m_Back = platform::Image(f.W, f.H, p.AxisBandColour);
    platform::ImagePainter bp(m_Back);
    int c0 = 0, c1 = f.W;
    if (GetDrawMode() == kDrawSelection && !resized && f.c > 0.0)
        views::SelectionBand(m_PrevSelXStart, m_PrevSelXEnd, m_SelXStart, m_SelXEnd, f.xs, 1.0 / f.c, f.W, &c0, &c1);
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
    return FinishPane(dc, p, m_Back);
}

void CKaraokeEnergyWnd::DrawRamp(platform::Painter& dc, const Frame& f, int c0, int c1)
{
    if (!(f.k > 0.0))
        return;
    int pen = 0;
    for (int row = 0; row < f.H; ++row) {
        const double v = f.vb + (f.H - row) / f.k;
        const double tenths = std::trunc(10.0 * v);
        if (!std::isfinite(tenths))
            continue;
        if (v > 0.0) {
            pen = 9 - static_cast<int>(std::fmod(tenths, 10.0));
        } else {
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
    ShadeSelection(dc, c0, c1, f.xs, 1.0 / f.c, f.H);
    platform::Lock trackLock(track.GetLock());
    const double t0 = f.xs + c0 / f.c, t1 = f.xs + (c1 - 1) / f.c;
    CSmsFrame* frame = nullptr;
    int r0 = 0, i0 = 0, r1 = 0, i1 = 0;
    if (track.FindFrameAtTime(t0, &frame, &r0, nullptr, &i0) == 0 && frame) {
        CSmsFrame* end = nullptr;
        if (track.FindFrameAtTime(t1, &end, &r1, nullptr, &i1) != 0 || !end) {
            r1 = track.GetRegionCount() - 1;
            const CSmsRegion* last = track.GetRegion(r1);
            i1 = last ? last->GetFrameCount() : 0;
        }
        const int further = track.GetDuration() - track.GetFramePeriod() > t1 ? 1 : 0;
        const auto curve = [&](float (*value)(const CSmsFrame&), Colour pen) {
            dc.setPen(pen);
            int px = c0, py = f.Row(value(*frame));
            for (int r = r0; r <= r1 && r < track.GetRegionCount(); ++r) {
                const CSmsRegion* region = track.GetRegion(r);
                if (!region)
                    continue;
                const double start = track.GetRegionStart(r);
                const int count = region->GetFrameCount();
                const int from = r == r0 ? i0 : 0;
                const int to = std::min((r == r1 ? i1 - 1 : count - 2) + further, count - 1);
                for (int j = from; j <= to; ++j) {
                    const CSmsFrame* fr = region->GetFrame(j);
                    if (!fr)
                        continue;
                    const int x = f.Column(start + region->TimeAt(j)), y = f.Row(value(*fr));
                    for (int d = selected ? -1 : 0; d <= (selected ? 1 : 0); ++d) {
                        dc.moveTo(px, py + d);
                        dc.lineTo(x, y + d);
                    }
                    px = x;
                    py = y;
                }
            }
        };
        if (ButtonDown(kEnergyCurves))
            curve(&KaraokeEnergyEdits::Energy, colour);
        if (ButtonDown(kAperiodicityCurves))
            curve(&KaraokeEnergyEdits::Aperiodicity, Colour::rgb(26, 10, 174));
    }
    const CExpressionScore* score = KaraokeScore(1);
    if (!user || !ButtonDown(kNoteBoundaries) || !score)
        return;
    int first = 0, last = 0;
    double into = 0.0, left = 0.0;
    if (score->FindNoteAtTime(t0, &first, &into, &left) != 1 || score->FindNoteAtTime(t1, &last, &into, &left) != 1)
        return;
    const int s = m_Panes[0].PlotRect.bottom / 30;
    dc.setPen(Colour::rgb(250, 250, 250));
    for (int n = first; n <= last && n < score->GetNoteCount(); ++n) {
        const double b = n == first ? t0 : score->Note(n).begin;
        const double e = n == last ? t1 : score->Note(n).begin + score->Note(n).duration;
        for (const int x : {f.Column(b), f.Column(e)})
            for (int j = 0; j <= 28; j += 2) {
                dc.moveTo(x, j * s);
                dc.lineTo(x, (j + 1) * s);
            }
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
        const int nearest = KaraokeEnergyEdits::Nearest(tracks, 3, t, static_cast<float>(v));
        if (nearest >= 0)
            SelectedTrack = kCodes[nearest];
        PostPane();
        return CChildWnd::OnLButtonDown(keys, x, y);
    }
    if (!control)
        return CChildWnd::OnLButtonDown(keys, x, y);
    CSmsTrack* track = Selected();
    if (!track) {
        platform::messages().show(kSelectTrackMessage);
        return 0;
    }
    const PlotPane& p = m_Panes[0];
    if (m_RegionsShown && !p.Hidden && y >= p.PlotRect.top && y < p.PlotRect.top + kStripHeight &&
        x >= p.PlotRect.left && x < p.PlotRect.right)
        return CChildWnd::OnLButtonDown(keys, x, y);
    if (Surface())
        Surface()->capture();
    m_MouseMode = kMouseDrawDrag;
    {
        platform::Lock lock(track->GetLock());
        CSmsFrame* frame = nullptr;
        if (track->FindFrameAtTime(t, &frame, nullptr, nullptr, nullptr) == 0 && frame)
            KaraokeEnergyEdits::SetEnergy(frame, static_cast<float>(v));
    }
    PostPane();
    m_LastDrawX = x;
    return 0;
}

void CKaraokeEnergyWnd::DrawEnergyStep(int x, int y)
{
    CSmsTrack* track = Selected();
    if (!track)
        return;
    const int ca = m_LastDrawX < 0 ? x : std::min(m_LastDrawX, x);
    const int cb = m_LastDrawX < 0 ? x : std::max(m_LastDrawX, x);
    double xs, xe, vt, vb;
    Map(&xs, &xe, &vt, &vb);
    const double ta = std::clamp(TimeAt(ca), xs, std::max(xs, xe));
    const double tb = std::min(std::max(TimeAt(cb), ta), std::max(xs, xe));
    double step = track->GetFramePeriod();
    if (!(step > 0.0))
        step = 256.0 / 44100.0;
    KaraokeEnergyEdits::DrawEnergy(track, ta, tb, step, static_cast<float>(ValueAt(y)));
    PostPane();
    if (const CWorkspace* ws = karaoke_windows::WorkspaceOf(*this))
        for (const int kind : {2, 22})
            if (auto* sines = dynamic_cast<CSinesWnd*>(ws->GetView(kind)))
                sines->UpdateRegionPlayer();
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
        if (Surface())
            Surface()->release();
        m_MouseMode = kMouseNone;
        m_LastDrawX = -1;
        if (m_pTipFrame)
            m_pTipFrame->ShowTip(0, 0, 0, "");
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
    const PlotPane& p = m_Panes[0];
    if (m_RegionsShown && !p.Hidden && Selected() && client.y >= p.PlotRect.top &&
        client.y < p.PlotRect.top + kStripHeight)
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
    std::snprintf(text, sizeof text, format, static_cast<double>(distance));
    platform::messages().show(text);
}
