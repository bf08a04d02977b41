// The region info window (view kinds 8, 18 and 28): one of 23 frame descriptors of an analysed
// track over time, chosen in a list: the feature-record scalars with their region statistics, the
// band energies and cepstra with their deltas, the distance of each frame to the sound classes of a
// phoneme preset ("P" chooses it in dialog 135) and the filter-bank picture of the frame at the
// linked time. Ctrl-drawing edits "Amplitude"; "Smooth ..." smooths a region's band energies. The
// view factory owns the window; the track is borrowed.
#pragma once

#include <array>
#include <string>

#include "analysis/PhonemePresetTable.h"
#include "gui/ChildWnd.h"
#include "views/SmsPlayback.h"

namespace platform {
class ComboList;
}
class CSmsFrame;
class CWorkspace;

class CRegionInfoWnd : public CChildWnd {
public:
    static constexpr int kDescriptorCombo = 316;
    static constexpr int kContextMenu = 6000;
    static constexpr int kSmoothCommand = 6001;
    static constexpr int kPresetsDialog = 135;

    explicit CRegionInfoWnd(CTipMDIFrame* tipFrame = nullptr);
    ~CRegionInfoWnd() override;

    // The pen colours 89 .. 92 that the 89-entry table lacks: fixed colours of this window.
    static platform::Colour ExtraPenColour(int pen);

    int OnCreate() override;
    int OnDestroy() override;
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int DrawToolStrip(platform::Painter* dc, bool buttonsOnly) override;
    int OnToolButton(int row, int item) override;
    int OnPlayButton(int request) override;
    int OnLinkedValueChanged(double value, int group) override;
    int FormatCursorText(double x, double y, int pane, std::string* out) override;
    int OnMouseMove(int keys, int x, int y) override;
    int OnLButtonDown(int keys, int x, int y) override;
    int OnLButtonUp(int keys, int x, int y) override;
    int OnChar(int character) override;
    int ShowContextMenu(platform::Point client) override;
    bool handles(int id) const override;
    void onCommand(int id) override;
    void StopPlayback() override;

    void OnDescriptorChanged();
    void OnSmooth();
    void SelectPreset(int index);
    // Opens dialog 135 on the preset table; the chosen preset (the first when cancelled) becomes current.
    void ChoosePreset();

    int GetDescriptor() const { return m_Descriptor; }
    int GetPreset() const { return m_Preset; }
    double GetCurrentTime() const { return m_CurrentTime; }
    const CPhonemePresetTable& Presets() const { return m_Presets; }
    platform::ComboList* DescriptorList() const { return m_pList; }

private:
    struct Zoom {
        double xZoom = 1.0, yZoom = 1.0, xOffset = 0.0, yOffset = 0.0;
    };
    CWorkspace* Workspace() const;
    // The track the window shows: the user analysis in a karaoke workspace, else the data object.
    CSmsTrack* Track();
    // The stored frame at or before t, or null.
    CSmsFrame* FrameAt(double t) const;
    platform::Colour Pen(int n) const;
    double MouseValue(int y) const;
    double MouseTime(int x) const;
    // Sets "Amplitude" of the frames from the remembered column's time to column x's.
    void DrawAmplitude(int x, int y);
    void DrawFilterBank(platform::Painter& dc, const PlotPane& p, double top, double bottom);
    void DrawLegend(platform::Painter& dc, const PlotPane& p);

    signed char m_Descriptor = 0;
    double m_CurrentTime = 0.0;
    int m_LastDrawColumn = -1;
    std::array<Zoom, 23> m_SavedZoom{};
    CPhonemePresetTable m_Presets;
    int m_Preset = 0;
    platform::ComboList* m_pList = nullptr; // owned by tool item 0
    platform::Image m_Back;
    SmsPlayback m_Playback{*this};
};
