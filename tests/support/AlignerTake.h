// A sung take for the MIDI aligner's tests and benchmark: one region of frames at 512/44100 s with a
// pitch in Hz and feature 3 (the level the aligner reads), and reference notes of a melody.
// Header-only: it needs the smsmodel and karaoke libraries.
#pragma once

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "karaoke/ExpressionScore.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace testsupport {

inline constexpr double kPeriod = 512.0 / 44100.0;

struct Frame {
    float hz;    // 0: unvoiced
    float level; // feature 3
};

// One region of frames with a pitch in Hz and a features record (unless withFeatures is false).
inline std::unique_ptr<CSmsTrack> MakeTrack(const std::vector<Frame>& frames, bool withFeatures = true, int regions = 1)
{
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(kPeriod);
    for (int r = 0; r < regions; ++r) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetHop(kPeriod);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            auto frame = std::make_unique<CSmsFrame>();
            frame->SetTime(static_cast<double>(i) * kPeriod);
            frame->Allocate(SmsFrameAllocRequest{CSmsFrame::Pitch | (withFeatures ? CSmsFrame::Features : 0u)});
            frame->SetStoredPitch(frames[i].hz);
            if (SmsFrameFeatures* features = frame->GetFeatures())
                features->value[3] = frames[i].level;
            region->AddFrameLarge(std::move(frame));
        }
        region->SetDuration(static_cast<double>(frames.size()) * kPeriod);
        track->AddRegion(std::move(region), -1);
    }
    return track;
}

inline CExpressionNote MakeNote(double begin, double duration, float hz)
{
    CExpressionNote note;
    note.begin = begin;
    note.duration = duration;
    note.pitch = hz;
    note.type = hz > 0.0f ? "note" : "Silence";
    return note;
}

// Begin and duration in seconds, pitch in Hz (0: a "Silence" note).
struct NoteSpec {
    double begin, duration;
    float hz;
};

inline CExpressionScore MakeScore(const std::vector<CExpressionNote>& notes)
{
    CExpressionScore score;
    for (const CExpressionNote& note : notes) {
        score.notes.emplace_back();
        score.notes.back().CopyFrom(note, false);
    }
    return score;
}

inline CExpressionScore MakeScore(std::initializer_list<NoteSpec> specs)
{
    std::vector<CExpressionNote> notes;
    for (const NoteSpec& spec : specs)
        notes.push_back(MakeNote(spec.begin, spec.duration, spec.hz));
    return MakeScore(notes);
}

struct SungNote {
    double begin, duration; // seconds, as sung
    float hz;
};

// Frames of a take: each note sung (with a 5.5 Hz vibrato of 20 cents) and loud over its time, quiet
// and unvoiced elsewhere.
inline std::vector<Frame> Sing(const std::vector<SungNote>& notes, double length)
{
    std::vector<Frame> frames(static_cast<std::size_t>(length / kPeriod), Frame{0.0f, 0.001f});
    for (const SungNote& note : notes) {
        const int first = static_cast<int>(std::lround(note.begin / kPeriod));
        const int end = static_cast<int>(std::lround((note.begin + note.duration) / kPeriod));
        for (int f = first; f < end && f < static_cast<int>(frames.size()); ++f) {
            const double cents = 20.0 * std::sin(2.0 * M_PI * 5.5 * (f - first) * kPeriod);
            frames[static_cast<std::size_t>(f)] = {static_cast<float>(note.hz * std::pow(2.0, cents / 1200.0)), 0.1f};
        }
    }
    return frames;
}

} // namespace testsupport
