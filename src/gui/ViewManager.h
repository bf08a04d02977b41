// What the plot windows need of the workspace manager and of their workspace, both of which
// live in the application layer above the window framework: the shared drawing colours and
// fonts, the current workspace and the linking of ranges, cursors and values across views.
// The application registers its manager once at start-up; windows made without one draw
// with the shared tables and see no workspace.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/LayoutOwner.h"
#include "platform/Font.h"
#include "platform/Geometry.h"
#include "smsmodel/SmsRegion.h"

class CChildWnd;
class CPhoneticDictionary;
class CEnvelope;
class CSingerDB;
class CSingerTemplate;
class CSmsAnalysisParams;
class CSound;
class CSmsTrack;
class CSynthesisParams;

namespace gui {

// The model-space path a workspace edits: its points and whether they changed.
struct EditedPath {
    std::vector<CSmsRegion::PathPoint> Points;
    int Modified = 0;
};

// What a plot window reads of the workspace it was made in.
class ViewWorkspace {
public:
    // The tracks a workspace names by track reference.
    enum class TrackSlot { Input, Hybrid, Output, Linked };

    virtual ~ViewWorkspace() = default;
    // 0 sound analysis, 1 SMS file, 2 morph, 3 analysis match morph, 4 singer-database building,
    // 5 singer template, 6 time scale, 7 voice synthesis, 8 karaoke.
    virtual int GetType() const = 0;
    // The workspace's synthesis parameter set, or null.
    virtual CSynthesisParams* GetSynthesisParams() = 0;
    // The envelope made by matching the input and hybrid tracks, or null.
    virtual CEnvelope* GetTrackMatchingEnvelope() = 0;
    // The track the slot's reference names, when the reference is set and the track is found.
    virtual CSmsTrack* FindTrack(TrackSlot slot) = 0;
    // The workspace's phonetic dictionary, or null.
    virtual const CPhoneticDictionary* GetPhoneticDictionary() { return nullptr; }
    // The same dictionary for the commands that train with it (they may rewrite its models), or null.
    virtual CPhoneticDictionary* GetTrainablePhoneticDictionary() { return nullptr; }
    // The workspace's articulation units (which 0: the first, 1: the second); 255 for none.
    virtual int GetArticulationUnit(int which) const { return 255; }
    // The model-space path of an SMS-file workspace, or null.
    virtual EditedPath* GetModelSpacePath() { return nullptr; }
    // The workspace's input sound, or null.
    virtual CSound* GetInputSound() { return nullptr; }
    // The workspace's analysis parameter set; with `create` a default set is made when it has none.
    virtual CSmsAnalysisParams* GetAnalysisParams(bool create) { return nullptr; }
    // The current phonetic unit (a signed byte; -1 none).
    virtual int GetCurrentPhoneticUnit() const { return -1; }
    // The workspace's singer template and loaded singer database, or null.
    virtual CSingerTemplate* GetSingerTemplate() { return nullptr; }
    virtual CSingerDB* GetSingerDB() { return nullptr; }
};

class ViewManager : public LayoutOwner {
public:
    // The 89 drawing colours; pen k of the original is a 1-pixel pen of colour k.
    virtual const platform::Colour* GetDrawingColours() const = 0;
    // Fonts 0 .. 3 (font 1 is the caption, axis and label font of the plot windows).
    virtual const platform::Font& GetFont(int index) const = 0;
    // The current workspace, or null.
    virtual ViewWorkspace* GetCurrentWorkspace() = 0;
    // Applies the range lo..hi to every member of zoom-link group 0..3 but the axes the source
    // shows itself. 0; 8 without a current workspace; 10 for a group outside 0..3.
    virtual int SetLinkedRange(int group, CChildWnd* source, double lo, double hi, int sourceMask, bool post) = 0;
    // Places the cursors of the views linked in cursor group 0..3. 0; 8; 10.
    virtual int SetLinkedCursor(int group, double value) = 0;
    // Tells the other views linked in value group 0..4. 0; 8; 10.
    virtual int SetLinkedValue(int group, CChildWnd* source, double value) = 0;

    // What the mouse handling of the plot windows asks besides. The defaults serve a manager
    // without workspaces: they do nothing and report 8 (no current workspace).
    virtual int GetCurrentWorkspaceIndex() const { return -1; }
    // Code 101 with a signed char view kind at args makes that kind the active view.
    virtual int WorkspaceCommand(int index, signed char code, void* args, int showCommand) { return 8; }
    // Destroys the view of that kind (the window is gone when it returns) and, with reshow,
    // shows the workspace's views again.
    virtual int CloseView(int index, signed char kind, int reshow) { return 8; }
    // Shrinks an open view to its caption along the bottom of the work area, or restores it.
    virtual int MinimizeView(int index, signed char kind, bool minimized) { return 8; }
    virtual bool IsViewMinimized(int index, signed char kind) const { return false; }
    // The kind of the active view, 255 for none.
    virtual int GetActiveViewKind() const { return 255; }
    // While on, the main frame drops mouse moves to `view` older than `time`.
    virtual void SetMouseFilter(bool on, const void* view, std::uint32_t time) {}
    // Redraws every pane of every open view, in draw mode 4 unless keepDrawMode.
    virtual int RedrawAllViews(bool keepDrawMode) { return 8; }
    virtual int SetCurrentRegionInAllViews(int region) { return 8; }
    virtual int InvalidateView(signed char kind) { return 8; }
    // Region edits of the track a view shows, repeated on the workspace's linked track. The
    // defaults edit nothing: without workspaces no track may be edited.
    virtual void MoveRegion(CSmsTrack* track, int from, int to) {}
    virtual void CopyRegion(CSmsTrack* track, int from, int to) {}
    virtual void MoveRegionBoundary(CSmsTrack* track, int region, int rightSide, double time) {}
    // Splits region `region` in two.
    virtual void DivideRegion(CSmsTrack* track, int region) {}
    // Removes and deletes region `region`, its frames first given to a neighbour when asked.
    virtual void DeleteRegion(CSmsTrack* track, int region, int giveFramesToNeighbour) {}
    // The voice-database category checked in the current workspace's menu; -1 for none.
    virtual int GetVoiceDBCategory() { return -1; }
};

// The application's manager (null until it registers); not owned.
ViewManager* GetViewManager();
void SetViewManager(ViewManager* manager);

} // namespace gui
