// The window whose caption icon blinks while real-time synthesis runs. The plot window that shows the
// synthesis implements it; the synthesiser borrows it from the caller that starts the job and calls it
// from the synthesis thread.
#pragma once

class SynthesisDisplay {
public:
    virtual ~SynthesisDisplay() = default;
    // Starts drawing into the window from the synthesis thread (the window's client painter).
    virtual void BeginClientDrawing() = 0;
    // Redraws the caption icon alone, with the highlight frame around it or without.
    virtual void DrawCaptionIcon(bool highlight) = 0;
    // Ends the drawing begun by BeginClientDrawing.
    virtual void EndClientDrawing() = 0;
};
