// Templates that are valid on disk but odd (regions of one frame, frames without pitch, 600 partials,
// an empty second articulation region, a note-to-note template without its second region, a vibrato
// of one frame) are played by every player without reading outside an array (the test build runs
// under AddressSanitizer).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "analysis/SpectralProcessor.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/VibratoUnit.h"
#include "singerdb/VoiceDB.h"
#include "singing/ArticulationPlayer.h"
#include "singing/NoteAttackPlayer.h"
#include "singing/NoteReleasePlayer.h"
#include "singing/NoteToNotePlayer.h"
#include "singing/StationaryPlayer.h"
#include "singing/VibratoPlayer.h"
#include "smsmodel/StaticInit.h"
#include "support/SyntheticSingerDB.h"

using testsupport::FrameSpec;
using testsupport::RegionSpec;
using testsupport::SyntheticSingerDB;

namespace {

// Close to the lowest finite float and far from any usable cents value; it stands for a frame
// without pitch in the cases below.
constexpr float kNoPitch = -3.4e38f;
constexpr double kHop = SyntheticSingerDB::kHop;

// The gain climbs 1 dB per frame from -20, so two or more frames give a nonzero gain span, while a
// single frame has none. With n = 0 the region stays empty, which one articulation case relies on.
RegionSpec Frames(int n, float pitch, int sines = 0)
{
    RegionSpec region;
    for (int k = 0; k < n; ++k) {
        FrameSpec frame;
        frame.pitch = pitch;
        frame.sines = sines;
        frame.gain = -20.0f + k;
        region.frames.push_back(frame);
    }
    return region;
}

// An output frame with excitation, resonances, residual shape and pitch in place, so the players
// have something to write to. Partials are allocated only on request, since the note players are
// given 600 and the others none.
std::unique_ptr<CSmsFrame> Out(int sines)
{
    auto out = std::make_unique<CSmsFrame>();
    out->AllocateExcitationResonances(0, 1, 1);
    out->AllocateResonances(0, 2, 1);
    out->AllocateSpectralShapeResidual(0, 1);
    out->AllocatePitch(0);
    out->SetStoredPitch(100.0f);
    out->SetFlags(out->GetFlags() | CSmsFrame::PitchInCents);
    if (sines > 0)
        out->AllocateSines(sines, CSmsFrame::kSineBits, 1);
    return out;
}

// One template to play. The name becomes the test's suffix, so it must be unique and hold only
// letters, digits and underscores. The selected region goes to the database and, for a vibrato,
// also names the region its segment plays.
struct OddCase {
    std::string name;
    int kind;
    std::vector<RegionSpec> regions;
    int selectedRegion;
};

// GoogleTest builds a new fixture for every case, so the analyser carries no state from one
// template to the next.
class OddTemplates : public testing::TestWithParam<OddCase> {
protected:
    void SetUp() override { RegisterSingerDBChunks(); }
    CStaticInit init_;
    CSpectralProcessor analyser_{256, 11, 2.0f, 50, 0};
};

} // namespace

// Rendered values are not checked. A case passes when its template is accepted and every call
// finishes without the sanitizer stopping the run, so the loops aim at positions and sizes where
// an index could leave its array.
TEST_P(OddTemplates, ArePlayedWithoutReadingOutsideAnArray)
{
    const OddCase& c = GetParam();
    SyntheticSingerDB db({{"m", 0, 0}, {"a", 0, 0}, {"s", 0, 1}});
    CPhU* phu = db.Add(c.kind, "normal", 1, 0, c.regions, c.selectedRegion);
    ASSERT_NE(phu, nullptr);
    const int frames = 40;
    // Declared before the players that keep raw pointers to them, so they outlive those players.
    // They hold 400 values while one stationary template has 600 partials, so writing one value
    // per partial would run past the end and be reported.
    std::vector<float> work(400, 0.0f), magnitudes(400, 0.0f);
    switch (c.kind) {
    case CVoiceDB::kStationary: {
        CStationaryPlayer player;
        player.singerDB = db.db.get();
        player.hop = kHop;
        player.workBuffer = work.data();
        player.magnitudeBuffer = magnitudes.data();
        player.SelectTemplate("normal", 1, 0.0f);
        // One player runs through all 40 hops, up to 39 * kHop, which is longer than any
        // stationary region below (1, 12 and 30 frames), so it must also cope with time past the
        // region's end.
        for (int n = 0; n < frames; ++n) {
            auto out = Out(0);
            float transposition = 0.0f;
            player.RenderSequence(n * kHop, out.get(), &transposition, 0.5f, &analyser_);
        }
        break;
    }
    case CVoiceDB::kArticulation: {
        CArticulationPlayer player;
        player.singerDB = db.db.get();
        player.hop = kHop;
        // The two indices are given as 0, 1 here, whereas the template was added with 1, 0.
        player.SelectTemplate("normal", 0, 1, 0.0f, 1);
        // Durations of 0.06, 0.2 and 0.6 play the same template shortened and stretched. The
        // selection is made once and reused for all three.
        for (double scale : {0.3, 1.0, 3.0})
            for (int n = 0; n < frames; ++n) {
                auto out = Out(0);
                auto hold = Out(0);
                float accumulator = 0.0f;
                CArticulationPlayer::Request request;
                request.flags = 0x3FF;
                request.position = static_cast<double>(n) / frames;
                request.duration = scale * 0.2;
                request.beginPitch = 100.0f;
                request.endPitch = 200.0f;
                request.out = out.get();
                request.holdFrame = hold.get();
                request.pitchAccumulator = &accumulator;
                request.compensationSwitch = 0.0f;
                request.analyser = &analyser_;
                player.RenderFrame(request);
                // The request is reused with only the flags changed, so this second call works on
                // the frame the first one has just filled.
                request.flags = CArticulationPlayer::kResidual; // the residual-only call after it
                player.RenderFrame(request);
            }
        break;
    }
    case CVoiceDB::kNoteAttack:
    case CVoiceDB::kNoteRelease:
    case CVoiceDB::kNoteToNote: {
        CNoteAttackPlayer attack;
        CNoteReleasePlayer release;
        CNoteToNotePlayer transition;
        // The template added above is of one kind only, so two of these three players find none of
        // theirs and run through their path without a template.
        for (CTemplatePlayer* p : std::initializer_list<CTemplatePlayer*>{&attack, &release, &transition})
            p->singerDB = db.db.get();
        attack.SelectTemplate("normal", 1, 0.0f);
        release.SelectTemplate("normal", 1, 0.0f);
        transition.SelectTemplate("normal", 1, 0.0f, 100.0f);
        // The upper bound is included so that x reaches exactly 1.0, where multiplying by the
        // frame count would give an index one past the last frame.
        for (int n = 0; n <= frames; ++n) {
            const double x = static_cast<double>(n) / frames;
            // Both frames carry 600 partials while the note templates have 3, so a loop bounded by
            // the output's count alone would overrun the template's arrays.
            auto out = Out(600);
            auto in = Out(600);
            float a = 0.0f, b = 0.0f, acc = 0.0f;
            attack.RenderFrame(0x1FF, x, 1.0, out.get(), in.get(), 11025.0f, &a, &b, &acc);
            release.RenderFrame(0x1FF, x, 1.0, out.get(), in.get(), 11025.0f, &a, &acc);
            // Repeats the release with one frame as both input and output, as opposed to the
            // separate input above.
            release.RenderFrame(0x1FF, x, 1.0, out.get(), out.get(), 11025.0f, &a, &acc);
            transition.RenderFrame(0x1FF, x, 1.0, out.get(), in.get(), in.get(), 0, &acc);
        }
        break;
    }
    case CVoiceDB::kVibrato: {
        // Add returns the base type, but the segment has to be attached through the vibrato type.
        // The cast yields null for a template of another kind, and the assertion ends the test
        // there.
        auto* vibrato = dynamic_cast<CVibratoPhU*>(phu);
        ASSERT_NE(vibrato, nullptr);
        CEnvelope curve;
        curve.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, 0.0f, 1000.0f,
                        0.0f, 2, 0, 0);
        curve.AddPoint(0.0, 0.0f);
        // The curve maps the fraction played to a time in the region. The region has one frame, so
        // this point at 3 hops already lies past it, and the last one at 9 hops further still.
        curve.AddPoint(0.5, static_cast<float>(3 * kHop));
        curve.AddPoint(1.0, static_cast<float>(9 * kHop)); // beyond the region
        VibratoSegmentDesc desc;
        desc.part = CVibratoSegment::kBody;
        desc.region = c.selectedRegion;
        desc.pitch = 0.0f;
        desc.curve = &curve;
        // The segment is attached before the player selects the template, and the curve it was
        // described with stays in scope until rendering is over.
        vibrato->AddSegment(std::make_unique<CVibratoSegment>(desc));
        CVibratoPlayer player;
        player.singerDB = db.db.get();
        player.Reset(kHop);
        // Must succeed, otherwise the loop below would pass without playing the vibrato at all.
        ASSERT_EQ(player.SelectTemplate("normal", 1, 0.0f, 1), 0);
        for (int n = 0; n < frames; ++n) {
            auto out = Out(0);
            float transposition = 0.0f;
            player.RenderFrame(0x1FF, out.get(), 1.0f, 3.0f, &transposition);
        }
        break;
    }
    default:
        // A case whose kind has no branch fails here instead of passing without having played
        // anything.
        FAIL() << "no player for kind " << c.kind;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OddTemplates,
    testing::Values(
        OddCase{"StationaryOneFrame", CVoiceDB::kStationary, {Frames(1, 0.0f), Frames(1, 0.0f, 5)}, 1},
        OddCase{"StationaryWithoutPitch", CVoiceDB::kStationary, {Frames(1, 0.0f), Frames(12, kNoPitch, 5)}, 1},
        OddCase{"StationarySixHundredPartials",
                CVoiceDB::kStationary,
                {Frames(1, 0.0f),
                 [] {
                     // Frames() sets no markers, so the lambda adds one at 5 hops, inside the 30
                     // frames. At -2400 cents the pitch is two octaves below 0 cents, a quarter of
                     // its frequency.
                     RegionSpec r = Frames(30, -2400.0f, 600);
                     r.markers = {5 * kHop};
                     return r;
                 }()},
                1},
        OddCase{"ArticulationSixHundredPartials",
                CVoiceDB::kArticulation,
                {Frames(2, 0.0f), Frames(6, -2400.0f, 600), Frames(6, -2400.0f, 600), Frames(2, 0.0f)},
                1},
        OddCase{"ArticulationEmptySecondRegion",
                CVoiceDB::kArticulation,
                {Frames(2, 0.0f), Frames(6, 0.0f, 3), Frames(0, 0.0f), Frames(2, 0.0f)},
                1},
        OddCase{"ArticulationOneFrameParts",
                CVoiceDB::kArticulation,
                {Frames(1, 0.0f), Frames(1, kNoPitch, 3), Frames(1, 0.0f, 3), Frames(1, 0.0f)},
                1},
        OddCase{"NoteAttackOneFrame", CVoiceDB::kNoteAttack, {Frames(1, 0.0f, 3)}, 0},
        OddCase{"NoteReleaseWithoutPitch", CVoiceDB::kNoteRelease, {Frames(5, kNoPitch, 3)}, 0},
        OddCase{"NoteToNoteWithoutSecondRegion", CVoiceDB::kNoteToNote, {Frames(1, 0.0f), Frames(4, 0.0f, 3)}, 1},
        OddCase{"VibratoOneFrame", CVoiceDB::kVibrato, {Frames(1, 0.0f), Frames(1, 0.0f)}, 1}),
    [](const testing::TestParamInfo<OddCase>& info) { return info.param.name; });
