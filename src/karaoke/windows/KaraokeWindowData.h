// What the karaoke windows read of their workspace: its karaoke tracks, scores and region tracks,
// the track a pick names, and the playback and readout pieces they share.
#pragma once

#include <span>
#include <string>

class CChildWnd;
class CExpressionRegionTrack;
class CExpressionScore;
class CSmsTrack;
class CWorkspace;
class SmsPlayback;

namespace karaoke_windows {

// The tracks a pick selects.
constexpr int kNoTrack = 0;
constexpr int kReferenceTrack = 1;
constexpr int kUserTrack = 2;
constexpr int kModelTrack = 4;
constexpr const char* kSelectTrackMessage = "You must select a track with: alt + left mouse button";

CWorkspace* WorkspaceOf(const CChildWnd& wnd);
// Track 0 of generic 0 of karaoke file i (0 reference, 1 user, 3 model), or null.
CSmsTrack* TrackOf(const CChildWnd& wnd, int i);
CExpressionScore* ScoreOf(const CChildWnd& wnd, int i);
const CExpressionRegionTrack* RegionTrackOf(const CChildWnd& wnd, int i);
// The track a pick code names, or null.
CSmsTrack* PickedTrack(const CChildWnd& wnd, int pick);
// A play-strip request for the picked track: play asks for a pick first and does nothing while a
// playback runs.
int PlayPicked(CChildWnd& wnd, SmsPlayback& playback, int request, CSmsTrack* picked);
// A toggle button of a karaoke window's tool row: its raised, sunken and flat pictures and whether
// it starts down.
struct ToggleButton {
    int raised, sunken, flat;
    bool on;
};
// What the karaoke pitch, energy and expression windows share: the analysis window frame (one black
// time pane of a 35-pixel y band) with values yFrom at the top to yTo, both cursors shown, and one
// 20-pixel row of 25-pixel toggle buttons, each shown down when it starts down.
void SetTogglePane(CChildWnd& wnd, double yFrom, double yTo, std::span<const ToggleButton> buttons);
// Gives the toggle row its pictures: raised while up, sunken while down, flat while pressed.
void LoadToggleBitmaps(CChildWnd& wnd, std::span<const ToggleButton> buttons);
// "%.4f" of v, at most 15 characters.
std::string ReadoutNumber(double v);

} // namespace karaoke_windows
