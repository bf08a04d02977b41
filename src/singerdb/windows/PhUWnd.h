// The base of the PhU list views of the voice database: the template unit whose PhUs a view lists and
// the PhU selected in it, and the operations that make a PhU the current workspace's analysis data (its
// sound, EpR track and residual track handed to every open view), zoom the linked views onto its
// selected region, build its "original residual" (the plain spectrum of its recording at each EpR frame)
// and place its marker on the screen. The unit belongs to the singer-database tree.
#pragma once

#include <memory>
#include <string>

#include "gui/ChildWnd.h"

class CPhU;
class CSmsAnalysisParams;
class CSmsTrack;
class CSound;
class CTemplateUnit;
class CWorkspace;
class CWorkspaceManager;

class CPhUWnd : public CChildWnd {
public:
    static constexpr unsigned kOriginalResidualClearMask = 0x07FC2687;

    // fonts: the manager's font table (font 1 is the view's); frame: the frame whose tip the view uses.
    CPhUWnd(CWorkspaceManager* manager, const platform::Font* fonts, CTipMDIFrame* frame);

    // The screen point of the selected PhU's marker in pane 0, without the drawing margins; (0, 0) when
    // nothing is selected. Returns 0.
    virtual int GetPopupMenuPoint(platform::Point* point);
    // The views of zoom-link group 0 onto the PhU's selected region of the workspace's analysed track
    // (with the next region unless that is the last, and a quarter of the span each side). 0 zoomed,
    // 1 nothing to do.
    int ZoomToSelectedRegion(CPhU* phu);
    // The PhU's data become the current workspace's analysis data: the workspace takes the sound, a new
    // SMS file object the tracks; views without data are hidden, the rest get the new data. Returns 0.
    int SetPhUData(std::unique_ptr<CSound> sound, std::unique_ptr<CSmsTrack> epr, std::unique_ptr<CSmsTrack> residual);
    // *residual becomes the frames of epr with the windowed spectrum of the sound at each frame as their
    // residual (dB re 32768 and phases), at the workspace analysis set's residual window; voiced EpR
    // frames without sinusoids get their harmonics picked from that spectrum. 0, or 1 (residual null)
    // without a sound or a track.
    static int ComputeOriginalResidual(CSound* sound, CSmsTrack* epr, const CSmsAnalysisParams& analysis,
                                       std::unique_ptr<CSmsTrack>* residual);

    // The list's row fixed (39 pixels of pane, 62 for the stationary list) and its cell at half weight.
    void SetViewKind(int kind) override;

    // The unit listed (null: none), the selected PhU (-1: none) and the phoneme asked for (-1: none).
    CTemplateUnit* m_pUnit = nullptr;
    int m_SelectedPhU = -1;
    int m_SelectedPhoneme = -1;

    int OnPlayButton(int) override { return 0; }
    // '.' deletes the selected PhU (DeleteSelectedPhU with the list's grid); other characters go to the base.
    int OnChar(int character) override;
    int OnLButtonUp(int keys, int x, int y) override { return CChildWnd::OnLButtonUp(keys, x, y); }

protected:
    // Marker places as drawn: x across the pane with 4 and 6 pixels of margin, y from the key within
    // the key range (the middle when the range is empty).
    static int MarkerX(int index, int count, double width);
    static int MarkerY(float key, float min, float max, int height);
    // The slot under client (x, y) with n equal slots across pane 0, unbounded on the right; -1 above
    // the pane or without PhUs.
    int SlotAt(int x, int y, int n) const;
    // The marker of one PhU: 5 x 5 and 3 x 3 squares and its label kept inside the pane.
    // The label goes below the marker when its top would lie above labelTop.
    void DrawMarker(platform::Painter& dc, int x, int y, bool selected, const std::string& label, int width,
                    int labelTop = 0);
    // The three grey lines that close a band at bottom y.
    void DrawBandEdge(platform::Painter& dc, int y, int width);
    // The back buffer of pane 0 filled with the background, the font and transparent text set; null
    // for an empty pane.
    platform::Image* BeginPane(PlotPane* pane);
    void EndPane(platform::Painter* dc, PlotPane* pane);
    // The tip "Pitch frame %d" of the slot under the point ("Pitch frames" on none).
    int ShowPitchFrameTip(int keys, int x, int y);
    // What opening a PhU of the list does: the loading, which second view shows, and whether another
    // phoneme's unit also makes it reload (then the workspace's current phoneme follows).
    struct OpenRule {
        bool withResidual = true;
        bool originalResidual = true;
        bool reloadForPhoneme = false;
        int secondKind = 22;
    };
    // A press on the list: the PhU of the slot under it opened by the rule (reloaded unless it is the
    // workspace's loaded PhU), zoomed and shown; outside the PhUs the base press.
    int OpenPhUAt(int keys, int x, int y, const OpenRule& rule);
    // The unit of that phoneme in the current category with caption "PhU \"name\"", or none ("no selected
    // PhU", "no selected ID"); claim: the workspace's current phoneme becomes it and its PhU none.
    int SelectPhonemeUnit(
        int phoneme,
        bool claim); // Loads the PhU's children under the wait cursor: sound and EpR track, the residual when asked
    // (replaced by the original residual when asked). False with a message when the PhU has no sound
    // or EpR track, or none of its children can be read; nothing is changed then.
    bool LoadPhU(CPhU* phu, bool withResidual, bool originalResidual, std::unique_ptr<CSound>* sound,
                 std::unique_ptr<CSmsTrack>* epr, std::unique_ptr<CSmsTrack>* residual);
    // LoadPhU, then SetPhUData with what was loaded; false (nothing changed) when loading failed.
    bool InstallPhU(CPhU* phu, bool withResidual, bool originalResidual);
    // After a PhU was opened: the input waveform and `secondKind` shown, the zoom onto its region (unless
    // zoom is false), every view shown and this view redrawn.
    void FinishOpening(CPhU* phu, int secondKind, bool zoom);
    // View kind 0 shown with item 251 checked, then view kind `secondKind` (-1: none) with its item.
    void ShowOpenedViews(int secondKind);
    // '.': the selected PhU removed from the unit and destroyed, the unit marked modified, the database
    // saved (a failed save is said), the analysis views closed and this view and grid `gridKind`
    // redrawn; the selection of the view and the workspace reset. 1 when nothing was selected.
    int DeleteSelectedPhU(int gridKind);
    // The dictionary name of a unit index, bounded; empty when there is none.
    std::string PhonemeName(int index) const;
    // The key range the markers are placed in (the unit's own range here). 1 when it has an empty slot.
    virtual int UnitKeyRange(float* min, float* max) const;
    // The label of marker i ("%.2f" of its key here) and what a view draws beside a marker.
    virtual std::string MarkerLabel(int index, float key) const;
    virtual void DrawMarkerExtra(platform::Painter& dc, int index, int x, int y, float min, float max, int height) {}
    // Pane 0 of the list views that place one marker per PhU.
    int DrawListPane(platform::Painter* dc, PlotPane* pane);
    // The PhU under client (x, y) by slot (unbounded on the right), -1 without one.
    int PhUAtPoint(int x, int y) const;
    // The selected unit and the caption (text "" leaves it) redrawn; the index of the selected PhU stays.
    void SetUnitAndCaption(CTemplateUnit* unit, const std::string& caption);
    // The unit of id `phoneme` in the workspace's current category, or null (null category: *hasCategory 0).
    CTemplateUnit* FindUnitInCategory(int phoneme, bool* hasCategory) const;

    CWorkspace* Workspace() const;
    CWorkspaceManager* m_pManager;
    const platform::Font* m_pFonts;
    platform::Image m_Back;
};
