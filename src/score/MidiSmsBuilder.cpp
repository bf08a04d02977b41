/*
 * Lays the notes end to end on a frame grid as the regions of a single track. Build keeps h, the
 * end of the last region in seconds; it times each note through the tempo map, snaps it to whole
 * frames, fills the gap since h with silence and appends a voiced region. A note that would start
 * before h is pushed back to it and keeps its length, so the order of the list decides the order
 * of the regions.
 */
#include "score/MidiSmsBuilder.h"

#include <cmath>

#include "recognition/PhoneticDictionary.h"
#include "score/MidiLyricNoteList.h"
#include "score/MidiTempoMap.h"
#include "smsmodel/BlankTrack.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

// Bits of the region statistics mask: mean pitch (cents re 440 Hz) and level.
constexpr uint32_t kPitchStatistic = 1u << 1;
constexpr uint32_t kLevelStatistic = 1u << 3;

uint8_t UnitOf(const CPhoneticDictionary* dictionary, const char* name)
{
    return dictionary ? dictionary->FindUnit(name) : CPhoneticDictionary::kNoUnit;
}

void Label(CSmsRegion& region, uint8_t unit, float level)
{
    region.SetPhoneticUnit(unit);
    // Flags and mask bits are added to those already set, so Build can put the pitch statistic on
    // top afterwards.
    region.SetRegionFlags(
        static_cast<uint8_t>(region.GetRegionFlags() | CSmsRegion::kHasPhoneticUnit | CSmsRegion::kHasStatistics));
    region.SetStatisticsMask(region.GetStatisticsMask() | kLevelStatistic);
    region.GetStatistics().level = level;
}

std::unique_ptr<CSmsRegion> Silence(int frames, uint8_t unit)
{
    std::unique_ptr<CSmsRegion> region =
        CBlankTrack::MakeRegion(CSmsRegion::kSilence, frames, CMidiSmsBuilder::kFramePeriod);
    Label(*region, unit, CMidiSmsBuilder::kSilenceLevel);
    return region;
}

} // namespace

double CMidiSmsBuilder::Quantise(double seconds)
{
    // For 0.5 s the product is about 86.13, so 86 frames or about 0.49923 s come back.
    return std::floor(seconds * kFrameRate + 0.5) * kFramePeriod;
}

float CMidiSmsBuilder::VelocityLevel(float velocity)
{
    // Velocity 0 gives 50 and 127 gives 95.
    return static_cast<float>(45.0 * std::log2(1.0 + velocity / 127.0) + 50.0);
}

int CMidiSmsBuilder::Build(const CMidiLyricNoteList& notes, const CMidiTempoMap& ticks,
                           const CPhoneticDictionary* dictionary, std::unique_ptr<CSmsFile>* out)
{
    auto file = std::make_unique<CSmsFile>();
    CSmsGeneric* generic = file->AddNewGeneric(-1);
    generic->SetLayoutCode(1);
    CSmsTrack* track = generic->AddNewTrack(-1);
    track->SetNyquistFrequency(kNyquist);
    track->SetFramePeriod(kFramePeriod);
    const uint8_t silence = UnitOf(dictionary, "SILENCE");

    double h = 0.0;
    for (int n = 0; n < notes.GetCount(); ++n) {
        const CMidiLyricNote& note = *notes.GetNote(n);
        // The span runs from the start mark to the note-on, so tempo changes between them count.
        double start = Quantise(ticks.Span(note.GetOnTick() - note.GetStart(), note.GetStart()));
        const double duration = Quantise(ticks.Span(note.GetOnTick(), note.GetDuration()));
        if (start < h)
            start = h;
        // A note of one frame period or less (quantised durations are whole periods) makes no region.
        if (duration < 1.5 * kFramePeriod)
            continue;
        // Written as a negation so that a NaN time is refused too.
        if (!(start + duration <= kMaxSeconds))
            return kTooLong;
        // h is a running sum and start a single product, so they can differ in the last bits; the
        // margin keeps that from putting a silence between touching notes.
        if (h + 1e-8 < start) {
            track->AddRegion(Silence(CBlankTrack::FramesIn(start - h, kFramePeriod), silence), -1);
            h = start;
        }
        const float level = VelocityLevel(note.GetVelocity());
        const float frequency = note.GetFrequency();
        std::unique_ptr<CSmsRegion> region = CBlankTrack::MakeRegion(
            CSmsRegion::kVoicedSteadyState, CBlankTrack::FramesIn(duration, kFramePeriod), kFramePeriod);
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::Pitch | CSmsFrame::Excitation0;
        for (int i = 0; i < region->GetFrameCount(); ++i) {
            CSmsFrame* frame = region->GetFrame(i);
            // The mask asks for the pitch and the excitation row, so this comes before the writes
            // to them.
            frame->Allocate(request);
            frame->SetStoredPitch(frequency);
            SmsEpRRow& row = frame->GetEpRRow(0);
            row.excitationGain = level;
            row.excitationResonanceCount = 0;
        }
        Label(*region, UnitOf(dictionary, note.GetText().c_str()), level);
        // The logarithm needs a positive frequency; 261.63 Hz stores about -900 cents.
        if (frequency > 0.0f) {
            region->SetStatisticsMask(region->GetStatisticsMask() | kPitchStatistic);
            region->GetStatistics().pitch = static_cast<float>(1200.0 * std::log2(frequency / 440.0));
        }
        track->AddRegion(std::move(region), -1);
        h += duration;
    }
    // Added even when the list is empty or its notes were all skipped.
    track->AddRegion(Silence(kFinalSilenceFrames, silence), -1);
    *out = std::move(file);
    return 0;
}
