// The track-curve window: one scalar of an SMS track over time (the sinusoidal level, the pitch in
// semitones re 440 Hz or the residual level), drawn column by column through the track's frame
// interpolation (TrackCurve). It plays the track in real time, smooths the pitch, saves one
// region's pitch as text, and lets the user draw new values with Ctrl held; in the voice-synthesis
// workspace with the vibrato category its pitch display shows and edits the vibrato depth marks and
// points of the current region.
#pragma once

#include <memory>

#include "core/Envelope.h"
#include "gui/ChildWnd.h"
#include "views/SmsPlayback.h"

class CTrackCurveWnd : public CChildWnd {
public:
    static constexpr int kSmoothPitchCommand = 206;
    static constexpr int kSavePitchEnvelopeCommand = 1000;
    static constexpr int kContextMenu = 878;
    // The voice-database view listing the PhUs of a vibrato unit.
    static constexpr int kVibratoPhUKind = 49;
    // The mouse modes of this window.
    static constexpr int kMouseCurveDraw = kMouseDrawDrag;
    static constexpr int kMouseVibrato = kMouseDrawDrag2;

    explicit CTrackCurveWnd(CTipMDIFrame* tipFrame = nullptr);
    ~CTrackCurveWnd() override;

    // 1 sinusoidal level, 2 pitch, 4 residual level: the axes, units, cursors and play strip.
    void SetDisplayType(int type);
    int GetDisplayType() const { return m_DisplayType; }

    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    // 0 plays (Shift: the whole model, type 7), 1 stops, 2 switches the region strip.
    int OnPlayButton(int request) override;
    int SetValueCursor(double value, bool redraw, int pane) override;
    int SetCurrentRegion(int region) override;
    int FormatCursorText(double x, double y, int pane, std::string* out) override;
    void AppendRegionTipText(std::string* tip, int region) override;
    int OnMouseMove(int keys, int x, int y) override;
    int OnLButtonDown(int keys, int x, int y) override;
    int OnLButtonUp(int keys, int x, int y) override;
    // Space plays or stops.
    int OnKeyDown(int key) override;
    int ShowContextMenu(platform::Point client) override;
    bool handles(int id) const override;
    void onCommand(int id) override;

    int OnSmoothPitch();
    int OnSavePitchEnvelope();

    bool InVibratoMode() const;
    float GetBeginVibratoDepth() const { return m_BeginVibratoDepth; }
    float GetEndVibratoDepth() const { return m_EndVibratoDepth; }
    const CEnvelope& GetVibratoPoints() const { return m_VibratoPoints; }
    int GetActiveDepthMarker() const { return m_ActiveDepthMarker; }
    CPlaySmsThread* GetPlayer() const { return m_Playback.GetPlayer(); }
    // Stops and joins a running player.
    void StopPlayer();
    // Closing: the player is stopped at once and joined.
    void StopPlayback() override;

private:
    void ConfigureVibratoPoints();
    // The synthesis type of a play request: 6 for the residual level, 1 for the others.
    float PlayType() const;
    double TimeAt(int x) const;
    double ValueAt(int y) const;
    int XOf(double t) const;
    int YOf(double v) const;
    // The vibrato point nearest in time to t (distances from 1000 s down); -1 for none.
    int NearestVibratoPoint(double t, double* distance) const;
    void WriteAt(double t, double v, bool alt, bool noPitch);
    // The current region's start, duration and average pitch (cents); false without one.
    bool CurrentRegionSpan(double* start, double* duration, float* average) const;
    void DrawVibratoMarks(platform::Painter& dc, const PlotPane& p);
    void PostRedraw();

    int m_DisplayType = 0;
    int m_LastDrawX = -1;
    float m_BeginVibratoDepth = 0.0f;
    float m_EndVibratoDepth = 0.0f;
    CEnvelope m_VibratoPoints;
    int m_ActiveDepthMarker = 0;
    bool m_FirstDrawDone = false;
    platform::Image m_Back;
    SmsPlayback m_Playback{*this};
};
