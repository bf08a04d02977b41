// Crafted karaoke tracks for the expression detector tests: every frame value the detectors read
// (pitch in cents, the feature record's energy and timbre values, the expression block) is set by
// the test. Header-only: it needs the smsmodel library.
#pragma once

#include <cfloat>
#include <functional>
#include <memory>

#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace testsupport {

// What a crafted frame holds; cents -FLT_MAX is a frame without pitch.
struct ExpressionFrame {
    float cents = -FLT_MAX;
    float energy = 0.0f;  // feature record value 3
    float timbre = 0.0f;  // each of record values 112 .. 130
    float block[93] = {}; // the expression block
};

// frames frames of period T; fill(k, frame) sets frame k (the block's Pitch, 66, follows cents).
inline std::unique_ptr<CSmsTrack> MakeExpressionTrack(int frames, double T,
                                                      const std::function<void(int, ExpressionFrame*)>& fill)
{
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(T);
    auto region = std::make_unique<CSmsRegion>();
    region->SetHop(T);
    for (int k = 0; k < frames; ++k) {
        ExpressionFrame f;
        fill(k, &f);
        auto frame = std::make_unique<CSmsFrame>();
        frame->SetTime(k * T);
        frame->Allocate(SmsFrameAllocRequest{CSmsFrame::Pitch | CSmsFrame::ExpressionBlocks | CSmsFrame::Features});
        frame->SetFlags(frame->GetFlags() | CSmsFrame::PitchInCents);
        frame->SetStoredPitch(f.cents);
        SmsFrameFeatures* record = frame->GetFeatures();
        record->value[3] = f.energy;
        for (int m = 112; m <= 130; ++m)
            record->value[static_cast<std::size_t>(m)] = f.timbre;
        auto& v = frame->GetExpressionBlocks()->values;
        for (int i = 0; i < 93; ++i)
            v[static_cast<std::size_t>(i)] = f.block[i];
        v[66] = f.cents;
        region->AddFrameLarge(std::move(frame));
    }
    region->SetDuration(frames * T);
    track->AddRegion(std::move(region), -1);
    return track;
}

// A file holding the track as track 0 of generic 0.
inline std::unique_ptr<CSmsFile> FileOfTrack(std::unique_ptr<CSmsTrack> track)
{
    auto file = std::make_unique<CSmsFile>();
    CSmsGeneric* generic = file->AddNewGeneric(-1);
    generic->SetLayoutCode(1);
    generic->AppendTrack(std::move(track));
    return file;
}

} // namespace testsupport
