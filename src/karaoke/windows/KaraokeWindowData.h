// What the karaoke windows read of their workspace: its karaoke tracks, scores and region tracks,
// the track a pick names, and the playback and readout pieces they share.
#pragma once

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
// "%.4f" of v, at most 15 characters.
std::string ReadoutNumber(double v);

} // namespace karaoke_windows
