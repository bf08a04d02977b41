// A synthetic sung take for the karaoke tests and benchmarks: a track whose frames carry a pitch in
// cents and the expression features score matching reads (level, level change at each onset, a
// timbre-change peak at each note boundary), with the reference score of the same notes.
// Header-only: it needs the smsmodel and karaoke libraries.
#pragma once

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "karaoke/ExpressionScore.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace testsupport {

struct TakeNote {
    int first;   // frame of the onset
    int last;    // last sung frame
    float cents; // re 440 Hz
};

// Frames 0 .. frameCount - 1; a frame inside a note is pitched (with a 5.5 Hz vibrato of 30 cents)
// and loud, one outside is unpitched and quiet.
inline std::unique_ptr<CSmsTrack> MakeKaraokeTake(const std::vector<TakeNote>& notes, int frameCount, double T)
{
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(T);
    auto region = std::make_unique<CSmsRegion>();
    region->SetHop(T);
    std::vector<float> cents(static_cast<std::size_t>(frameCount), -FLT_MAX);
    std::vector<int> onset(static_cast<std::size_t>(frameCount), 0);
    for (const TakeNote& note : notes)
        for (int f = note.first; f <= note.last && f < frameCount; ++f) {
            cents[static_cast<std::size_t>(f)] =
                note.cents + 30.0f * static_cast<float>(std::sin(2.0 * M_PI * 5.5 * (f - note.first) * T));
            onset[static_cast<std::size_t>(f)] = f - note.first;
        }
    for (int f = 0; f < frameCount; ++f) {
        auto frame = std::make_unique<CSmsFrame>();
        frame->SetTime(f * T);
        frame->Allocate(SmsFrameAllocRequest{CSmsFrame::Pitch | CSmsFrame::ExpressionBlocks});
        frame->SetFlags(frame->GetFlags() | CSmsFrame::PitchInCents);
        const float c = cents[static_cast<std::size_t>(f)];
        frame->SetStoredPitch(c);
        auto& v = frame->GetExpressionBlocks()->values;
        const bool sung = c > -FLT_MAX;
        const int into = onset[static_cast<std::size_t>(f)];
        v[66] = c;
        v[67] = sung ? 0.02f : 0.0001f;
        v[2] = sung && into < 2 ? 12.0f : (sung ? -0.5f : 0.0f);
        v[88] = sung && into == 0 ? 900.0f : 40.0f + static_cast<float>(f % 3);
        region->AddFrameLarge(std::move(frame));
    }
    region->SetDuration(frameCount * T);
    track->AddRegion(std::move(region), -1);
    return track;
}

// The reference of the take's notes with their onsets moved by offsets[i] seconds (0 when missing):
// a rest before the first note, between notes that do not touch, and after the last.
inline CExpressionScore MakeKaraokeReference(const std::vector<TakeNote>& notes, int frameCount, double T,
                                             const std::vector<double>& offsets = {})
{
    std::vector<CExpressionNote> out;
    auto add = [&](double begin, double end, bool rest, float cents) {
        CExpressionNote note;
        note.begin = begin;
        note.duration = end - begin;
        note.type = rest ? "Silence" : "note";
        note.pitch = rest ? 2.4306796f : static_cast<float>(440.0 * std::pow(2.0, cents / 1200.0));
        note.energy = rest ? -200.0f : -15.0f;
        note.sourceIndex = static_cast<int>(out.size());
        out.push_back(std::move(note));
    };
    double previousEnd = 0.0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const double shift = i < offsets.size() ? offsets[i] : 0.0;
        const double begin = std::max(previousEnd, notes[i].first * T + shift);
        if (begin > previousEnd + 1e-9)
            add(previousEnd, begin, true, 0.0f);
        const double end =
            i + 1 < notes.size() && notes[i + 1].first == notes[i].last + 1
                ? std::max(begin + T, (notes[i].last + 1) * T + (i + 1 < offsets.size() ? offsets[i + 1] : 0.0))
                : (notes[i].last + 1) * T + shift;
        add(begin, std::max(end, begin + T), false, notes[i].cents);
        previousEnd = std::max(end, begin + T);
    }
    if (previousEnd < frameCount * T)
        add(previousEnd, frameCount * T, true, 0.0f);
    CExpressionScore score;
    score.notes = std::move(out);
    return score;
}

} // namespace testsupport
