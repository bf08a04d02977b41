// The demo singer database that the test build makes from espeak-ng voice (scripts/make-demo-singer.sh):
// it opens again with the tree the builder made, every PhU loads, lookups bracket its pitches, and its
// keys are the pitches that aubiopitch hears in the recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/EmptyChunk.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/ArticulationUnit.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/TimbreDB.h"
#include "singerdb/TimbreModel.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/Peers.h"

namespace fs = std::filesystem;

namespace {

// The build has to define this macro as the path of a directory that holds demo.dat, the demo
// directory with singer.inf, and the recordings.
const fs::path kDemo = LUMEROS_DEMO_SINGER;
const char* const kVowels[] = {"a", "e", "i", "o", "u"};
const char* const kConsonants[] = {"m", "n", "l", "s", "t"};
// The order matters: entry k belongs to PhU k of each stationary unit, and the number is also part
// of the recording's name, so o-50.wav goes with index 2.
const int kPitches[] = {20, 35, 50, 65, 80};

// Copies a sound out whole, so that two sounds can be compared with one vector comparison, which
// checks their lengths as well as their values.
std::vector<short> Samples(CSound& sound)
{
    std::vector<short> samples(static_cast<size_t>(sound.GetSampleCount()));
    sound.GetSoundData(samples.data(), sound.GetSampleCount(), 0);
    return samples;
}

// The median pitch aubiopitch hears in the recording, in cents re 440 Hz.
double AubioCents(const fs::path& wav)
{
    // aubiopitch prints one line per analysis step, a time in seconds and a pitch in Hz.
    const testsupport::PeerResult result = testsupport::runPeer({"aubiopitch", "-i", wav.string()});
    std::istringstream lines(result.out);
    std::vector<double> pitches;
    double t = 0.0, f = 0.0;
    // The loop ends at the end of the output or at the first text that isn't a number. The limits
    // drop the zeros reported for unpitched steps and stray values far from a speaking voice.
    while (lines >> t >> f)
        if (f > 60.0 && f < 400.0)
            pitches.push_back(f);
    // Zero can't be mistaken for a measured pitch: anything kept is below 400 Hz, which is about
    // -165 cents or lower.
    if (pitches.empty())
        return 0.0;
    // Only the middle element has to be in its sorted place. With an even count this takes the
    // upper of the two middle values, index 2 of 4.
    std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
    // An octave is 1200 cents, so 220 Hz gives -1200.
    return 1200.0 * std::log2(pitches[pitches.size() / 2] / 440.0);
}

} // namespace

// Opens the database afresh for each test and finds units in its tree by name. A fatal failure in
// SetUp keeps the test body from running, so the tests use db_ without checking it again.
class DemoSinger : public testing::Test {
protected:
    void SetUp() override
    {
        // SetUp runs once per test, so this is called repeatedly in one process and has to stay
        // harmless when repeated.
        RegisterSingerDBChunks();
        ASSERT_TRUE(fs::is_regular_file(kDemo / "demo.dat")) << "the test build makes " << kDemo;
        db_ = CSingerDB::Open((kDemo / "demo" / "singer.inf").string());
        ASSERT_TRUE(db_);
    }
    CStationaryUnit* Stationary(const char* vowel) const
    {
        // A dynamic_cast of null gives null, so a missing category, a missing unit or a chunk of
        // another type all come back as nullptr for the caller to assert on.
        auto* category = dynamic_cast<CChunkArray*>(db_->GetVoiceDB()->GetStationaryList()->FindChild("demo"));
        return category ? dynamic_cast<CStationaryUnit*>(category->FindChild(vowel)) : nullptr;
    }
    CArticulationUnit* Articulation(const char* begin, const char* end) const
    {
        // Articulations are grouped by their first phoneme, then named by their second: m to a is
        // the child "a" of the category "m".
        auto* category = dynamic_cast<CChunkArray*>(db_->GetVoiceDB()->GetArticulationList()->FindChild(begin));
        return category ? dynamic_cast<CArticulationUnit*>(category->FindChild(end)) : nullptr;
    }
    // Declared before db_ so that it is constructed first and, as members are destroyed in reverse
    // order, outlives the database.
    CStaticInit init_;
    // The unit pointers the helpers return point into this tree, so they must not be deleted or
    // kept beyond the test.
    std::unique_ptr<CSingerDB> db_;
};

TEST_F(DemoSinger, OpensWithTheTreeTheBuilderMade)
{
    EXPECT_EQ(db_->language, CSingerDB::kSpanish);
    EXPECT_FLOAT_EQ(db_->samplingRate, 22050.0f);
    // Five vowels and five consonants.
    ASSERT_EQ(db_->GetDictionary()->GetUnitCount(), 10);
    for (const char* vowel : kVowels) {
        SCOPED_TRACE(vowel);
        CStationaryUnit* unit = Stationary(vowel);
        ASSERT_NE(unit, nullptr);
        ASSERT_EQ(unit->GetChildCount(), 5);
        // This looks at the tree before any Load call, when each child of a PhU must still be an
        // empty chunk. A PhU without children would pass here; the loading test below covers that.
        for (int k = 0; k < 5; ++k)
            for (int c = 0; c < unit->GetPhU(k)->GetChildCount(); ++c)
                EXPECT_NE(dynamic_cast<CEmptyChunk*>(unit->GetPhU(k)->GetChildAt(c)), nullptr);
        // The timbre model is looked up by the unit's id, not its name, so this also checks that
        // the two databases agree on ids.
        CTimbreModel* model = db_->GetTimbreDB()->GetModelForPhoneme(unit->id);
        ASSERT_NE(model, nullptr);
        // One frame per recorded pitch.
        EXPECT_EQ(model->GetFrameCount("pitch"), 5);
    }
    for (const char* consonant : kConsonants) {
        CArticulationUnit* unit = Articulation(consonant, "a");
        ASSERT_NE(unit, nullptr) << consonant;
        EXPECT_EQ(unit->GetChildCount(), 5);
    }
    // A second opening sees the same.
    auto again = CSingerDB::Open((kDemo / "demo").string());
    // The first opening named singer.inf and this one names its directory; both forms have to
    // reach the same database while the first is still open.
    EXPECT_EQ(again->GetVoiceDB()->GetArticulationList()->GetChildCount(),
              db_->GetVoiceDB()->GetArticulationList()->GetChildCount());
}

TEST_F(DemoSinger, EveryPhULoadsAndStationaryOnesCarryTheirEpRModel)
{
    for (const char* vowel : kVowels) {
        CStationaryUnit* unit = Stationary(vowel);
        ASSERT_NE(unit, nullptr);
        for (int k = 0; k < unit->GetChildCount(); ++k) {
            SCOPED_TRACE(testing::Message() << vowel << " " << k);
            CPhU* phu = unit->GetPhU(k);
            std::unique_ptr<CSound> sound = phu->LoadSound();
            std::unique_ptr<CSmsTrack> track = phu->LoadEpRTrack(1);
            std::unique_ptr<CSmsTrack> residual = phu->LoadResidualTrack(1);
            ASSERT_TRUE(sound && track && residual);
            ASSERT_GT(track->GetRegionCount(), 1);
            // selectedRegion is an index into the track's regions and picks the stretch that
            // serves as the steady vowel.
            const CSmsRegion* steady = track->GetRegion(phu->selectedRegion);
            ASSERT_NE(steady, nullptr);
            ASSERT_GT(steady->GetFrameCount(), 10);
            // Frames without a positive pitch needn't carry a model, but they must be the
            // minority: of 11 frames at least 6 have to be voiced.
            int voiced = 0;
            for (int i = 0; i < steady->GetFrameCount(); ++i) {
                const CSmsFrame* frame = steady->GetFrame(i);
                if (frame->GetPitch() <= 0.0f)
                    continue;
                ++voiced;
                EXPECT_TRUE(frame->HasResonances(0));
                EXPECT_GT(frame->GetEpRRow(0).resonanceCount, 0);
            }
            EXPECT_GT(voiced, steady->GetFrameCount() / 2);
            // Loading the region alone must give the same stretch as picking it out of the whole
            // track.
            std::unique_ptr<CSmsRegion> region = phu->LoadEpRRegion(1);
            ASSERT_TRUE(region);
            EXPECT_EQ(region->GetFrameCount(), steady->GetFrameCount());
        }
    }
    for (const char* consonant : kConsonants) {
        CArticulationUnit* unit = Articulation(consonant, "a");
        ASSERT_NE(unit, nullptr);
        for (int k = 0; k < unit->GetChildCount(); ++k) {
            CPhU* phu = unit->GetPhU(k);
            EXPECT_TRUE(phu->LoadSound());
            std::unique_ptr<CSmsTrack> track = phu->LoadEpRTrack(1);
            ASSERT_TRUE(track);
            EXPECT_EQ(track->GetRegionCount(), 4);
            EXPECT_TRUE(phu->LoadResidualRegion(1));
        }
    }
}

// The residual in a track of its own, as "Add region to database" splits it: the EpR track keeps the
// sinusoids and the model without the residual, the residual track the residual without them, both with
// the same regions; an articulation in four regions, silence first.
TEST_F(DemoSinger, ResidualTracksAreSplitFromTheEpRTracksAndArticulationsHaveFourRegions)
{
    constexpr unsigned kSinusoidsAndModel = CSmsFrame::kSineBits | CSmsFrame::Resonances0 | CSmsFrame::Excitation0;
    // A fitted frame keeps its sinusoids' frequencies and the model (its magnitudes are the model's).
    constexpr unsigned kFitted = CSmsFrame::SineFrequencies | CSmsFrame::Resonances0 | CSmsFrame::Excitation0;
    // An ASSERT in here returns from the lambda only, so the loops below go on to the next PhU
    // after a failure.
    auto checkSplit = [&](CPhU* phu) {
        std::unique_ptr<CSmsTrack> track = phu->LoadEpRTrack(1);
        std::unique_ptr<CSmsTrack> residual = phu->LoadResidualTrack(1);
        ASSERT_TRUE(track && residual);
        ASSERT_EQ(residual->GetRegionCount(), track->GetRegionCount());
        int modelled = 0, withResidual = 0;
        for (int r = 0; r < track->GetRegionCount(); ++r) {
            EXPECT_NEAR(residual->GetRegion(r)->GetDuration(), track->GetRegion(r)->GetDuration(), 1e-8) << r;
            ASSERT_EQ(residual->GetRegion(r)->GetFrameCount(), track->GetRegion(r)->GetFrameCount()) << r;
            for (int i = 0; i < track->GetRegion(r)->GetFrameCount(); ++i) {
                const unsigned flags = track->GetRegion(r)->GetFrame(i)->GetFlags();
                const unsigned rest = residual->GetRegion(r)->GetFrame(i)->GetFlags();
                // These two checks fail if even one forbidden bit is set.
                EXPECT_EQ(flags & CSmsFrame::kResidualComponents, 0u);
                EXPECT_EQ(rest & kSinusoidsAndModel, 0u);
                // All the bits of kFitted are needed to count: a frame with frequencies and
                // resonances but no excitation adds 0. For the residual, one bit is enough.
                modelled += (flags & kFitted) == kFitted;
                withResidual += (rest & CSmsFrame::kResidualBits) != 0;
            }
        }
        // Without these minimums, tracks whose frames hold nothing at all would pass the checks
        // above.
        EXPECT_GT(modelled, 10);
        EXPECT_GT(withResidual, 10);
    };
    for (const char* vowel : kVowels)
        for (int k = 0; k < Stationary(vowel)->GetChildCount(); ++k) {
            SCOPED_TRACE(testing::Message() << vowel << " " << k);
            checkSplit(Stationary(vowel)->GetPhU(k));
        }
    for (const char* consonant : kConsonants) {
        CArticulationUnit* unit = Articulation(consonant, "a");
        ASSERT_NE(unit, nullptr);
        for (int k = 0; k < unit->GetChildCount(); ++k) {
            SCOPED_TRACE(testing::Message() << consonant << " a " << k);
            checkSplit(unit->GetPhU(k));
            std::unique_ptr<CSmsTrack> track = unit->GetPhU(k)->LoadEpRTrack(0);
            ASSERT_TRUE(track);
            ASSERT_EQ(track->GetRegionCount(), 4);
            EXPECT_EQ(track->GetRegion(0)->GetKind(), CSmsRegion::kSilence);
            // The consonants are single letters, so this substring search is a membership test; s
            // and t are exempt from the minimum length.
            if (std::string("mnl").find(consonant) != std::string::npos)
                EXPECT_GT(track->GetRegion(1)->GetDuration(), 0.02);
        }
    }
}

// Between two voiced phonemes the transition is divided into two halves of one kind, the phoneme boundary
// between them, in the EpR and the residual track alike, as "Add region to database" stores it; the rest
// of the vowel is left to the stationary templates.
TEST_F(DemoSinger, VoicedArticulationsHaveTheirTransitionInTwoEqualHalves)
{
    for (const char* consonant : {"m", "n", "l"}) {
        CArticulationUnit* unit = Articulation(consonant, "a");
        ASSERT_NE(unit, nullptr);
        for (int k = 0; k < unit->GetChildCount(); ++k) {
            SCOPED_TRACE(testing::Message() << consonant << " a " << k);
            std::unique_ptr<CSmsTrack> track = unit->GetPhU(k)->LoadEpRTrack(0);
            std::unique_ptr<CSmsTrack> residual = unit->GetPhU(k)->LoadResidualTrack(0);
            ASSERT_TRUE(track && residual);
            ASSERT_EQ(track->GetRegionCount(), 4);
            EXPECT_EQ(track->GetRegion(1)->GetKind(), CSmsRegion::kVoicedArticulation);
            EXPECT_EQ(track->GetRegion(2)->GetKind(), CSmsRegion::kVoicedArticulation);
            // The halves may differ by up to one frame period, which leaves room for a transition
            // that doesn't divide evenly into frames.
            EXPECT_NEAR(track->GetRegion(1)->GetDuration(), track->GetRegion(2)->GetDuration(),
                        track->GetFramePeriod());
            // Equal starts also fix the lengths of the first three regions; the last one's length
            // is compared in the split test above.
            for (int r = 0; r < 4; ++r)
                EXPECT_NEAR(residual->GetRegionStart(r), track->GetRegionStart(r), 1e-8) << r;
        }
    }
}

TEST_F(DemoSinger, TheStoredSoundIsTheRecording)
{
    // Index 2 is pitch 50 in kPitches, hence the recording o-50.wav below.
    CPhU* phu = Stationary("o")->GetPhU(2);
    std::unique_ptr<CSound> stored = phu->LoadSound();
    ASSERT_TRUE(stored);
    CSound recording((kDemo / "recordings" / "o-50.wav").string().c_str());
    ASSERT_EQ(recording.Open(1), 0);
    // The comparison is exact, so storing the sound must not change, add or drop a single sample.
    EXPECT_EQ(Samples(*stored), Samples(recording));
    EXPECT_EQ(stored->GetSampleRate(), 22050);
}

TEST_F(DemoSinger, AStationaryLookupBetweenTwoPitchesBracketsThem)
{
    CStationaryUnit* unit = Stationary("a");
    ASSERT_NE(unit, nullptr);
    const float k1 = unit->GetPhU(1)->key;
    const float k2 = unit->GetPhU(2)->key;
    // The lookup below asks for a point between these keys, so they have to be distinct and
    // ascending.
    ASSERT_LT(k1, k2);
    CPhU* lower = nullptr;
    CPhU* upper = nullptr;
    float frac = 0.0f, frac2 = 0.0f;
    // Asks for a point a quarter of the way up: with keys of -2000 and -1600 that would be -1900,
    // and frac, measured from the lower key, 0.25.
    ASSERT_EQ(
        db_->GetVoiceDB()->FindStationary("demo", unit->id, k1 + 0.25f * (k2 - k1), &lower, &upper, &frac, &frac2), 0);
    // Pointers are compared, so the lookup must return the tree's own PhUs, not copies.
    EXPECT_EQ(lower, unit->GetPhU(1));
    EXPECT_EQ(upper, unit->GetPhU(2));
    EXPECT_NEAR(frac, 0.25f, 1e-4);
}

TEST_F(DemoSinger, PitchKeysAreThePitchesAubioHears)
{
    REQUIRE_PEER("aubiopitch");
    for (const char* vowel : kVowels) {
        CStationaryUnit* unit = Stationary(vowel);
        ASSERT_NE(unit, nullptr);
        for (int k = 0; k < 5; ++k) {
            const fs::path wav =
                kDemo / "recordings" / (std::string(vowel) + "-" + std::to_string(kPitches[k]) + ".wav");
            const double heard = AubioCents(wav);
            // Both values are in cents re 440 Hz. The tolerance is under a third of a semitone,
            // about 4 Hz at 220 Hz.
            EXPECT_NEAR(unit->GetPhU(k)->key, heard, 30.0) << wav;
        }
    }
}
