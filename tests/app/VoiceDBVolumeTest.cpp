// The volume changes of the singer-database workspace: of the workspace's sound and tracks, and of every PhU
// of a unit of a database made by the database's own building path, read back from its files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "core/ChunkSaveJournal.h"
#include "platform/MenuModel.h"
#include "platform/MessageSink.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/SmallTrack.h"
#include "support/SyntheticSingerDB.h"

namespace fs = std::filesystem;

namespace {

// A doubling of amplitude is 20 log10(2), about 6.0206 dB, so a factor of 4 is expected as two of
// these, about 12.04 dB.
const float kSixDb = static_cast<float>(20.0 * std::log10(2.0));

// Copies the whole sound out as a vector, so a snapshot taken before a volume change stays as it
// was when the sound itself is scaled.
std::vector<short> SamplesOf(CSound& sound)
{
    std::vector<short> samples(static_cast<size_t>(sound.GetSampleCount()));
    // An empty vector may give a null data pointer, so a sound without samples skips the read and
    // comes back as an empty vector.
    if (!samples.empty())
        sound.GetSoundData(samples.data(), sound.GetSampleCount(), 0);
    return samples;
}

// Every frame level of a track, in order.
std::vector<float> Levels(const CSmsTrack& track)
{
    std::vector<float> levels;
    for (int r = 0; r < track.GetRegionCount(); ++r)
        for (int f = 0; f < track.GetRegion(r)->GetFrameCount(); ++f)
            levels.push_back(track.GetRegion(r)->GetFrame(f)->GetLevel());
    return levels;
}

// The frame levels and every sinusoid and residual magnitude of a track, in order.
std::vector<float> Decibels(const CSmsTrack& track)
{
    // The frame levels of the whole track come first, then the magnitudes frame by frame. The
    // fixed order lets two calls on tracks of the same shape be compared index by index.
    std::vector<float> values = Levels(track);
    for (int r = 0; r < track.GetRegionCount(); ++r)
        for (int f = 0; f < track.GetRegion(r)->GetFrameCount(); ++f) {
            CSmsFrame* frame = track.GetRegion(r)->GetFrame(f);
            // A null array adds nothing, so a frame that has one kind of magnitude and not the
            // other still fits.
            if (const float* m = frame->GetMagnitudes())
                values.insert(values.end(), m, m + frame->GetSineCount());
            if (const float* m = frame->GetResidualMagnitudes())
                values.insert(values.end(), m, m + frame->GetResidualSize());
        }
    return values;
}

// What one PhU holds on disk. Both float vectors come from Decibels, so despite their names they
// hold sinusoid and residual magnitudes as well as frame levels. A vector stays empty when its
// sound or track could not be loaded.
struct Stored {
    std::vector<short> samples;
    std::vector<float> eprLevels, residualLevels;
};

// Builds a database with one "alto" unit of three PhUs and lends it to a workspace for the length
// of a test. Tests change it through the manager by way of Unit(), then use ReadBack() to see what
// reached the files.
class VoiceDBVolume : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        platform::defaultMessageSink().clear();
        // The three PhUs differ in pitch, -1200, -1000 and -800, and in the last argument, 150,
        // 200 and 250. Each is given three groups of 6, 10 and 6 equal frames.
        for (int k = 0; k < 3; ++k) {
            testsupport::FrameSpec frame;
            frame.pitch = -1200.0f + 200.0f * k;
            frame.sines = 12;
            ASSERT_TRUE(synthetic.Add(CVoiceDB::kStationary, "alto", 0, -1,
                                      {{std::vector<testsupport::FrameSpec>(6, frame), {}},
                                       {std::vector<testsupport::FrameSpec>(10, frame), {}},
                                       {std::vector<testsupport::FrameSpec>(6, frame), {}}},
                                      1, 150.0 + 50.0 * k));
        }
        int index = -1;
        manager.CreateWorkspace(kSingerDatabaseWorkspace, &index, nullptr);
        // No activation command is run here, so the test sets the current index by hand.
        manager.CurrentIndex = index;
        ws = manager.GetWorkspace(index);
        ws->Menu.append(platform::MenuItem::command(4001, "Stationary"));
        ws->Menu.check(4001, true);
        // Ownership moves to the workspace, which leaves synthetic.db empty; from here until
        // TearDown the database has to be reached through ws.
        ws->SingerDB = std::move(synthetic.db);
    }
    // Gives the database back before the members are destroyed. They go in reverse order of
    // declaration, manager before synthetic, so a database left in the workspace would go with the
    // manager.
    void TearDown() override { synthetic.db = std::move(ws->SingerDB); }

    // Finds the unit in the workspace's live database, the object the manager is asked to change.
    // The result is null when the category or the unit is not found or has another type.
    CTemplateUnit* Unit() const
    {
        auto* category = dynamic_cast<CTemplateCategory*>(
            ws->SingerDB->GetVoiceDB()->GetKindList(CVoiceDB::kStationary)->FindChild("alto"));
        return category ? dynamic_cast<CTemplateUnit*>(FindChildById(category, 0)) : nullptr;
    }
    // What the files hold for each PhU of the unit, from a fresh open of the database.
    std::vector<Stored> ReadBack() const
    {
        // Opening the database again from its folder gives new objects, so the values come from
        // what was saved and not from the ones the manager has just changed in memory.
        std::unique_ptr<CSingerDB> db = CSingerDB::Open((synthetic.dir.path() / "synthetic" / "singer.inf").string());
        std::vector<Stored> stored;
        // A failed open gives an empty vector, which the tests notice by comparing the number of
        // entries.
        if (!db)
            return stored;
        auto* category =
            dynamic_cast<CTemplateCategory*>(db->GetVoiceDB()->GetKindList(CVoiceDB::kStationary)->FindChild("alto"));
        auto* unit = category ? dynamic_cast<CTemplateUnit*>(FindChildById(category, 0)) : nullptr;
        // A missing unit ends the loop at once and gives the same empty result as a failed open.
        for (int k = 0; unit && k < unit->GetChildCount(); ++k) {
            CPhU* phu = unit->GetPhU(k);
            Stored s;
            if (std::unique_ptr<CSound> sound = phu->LoadSound())
                s.samples = SamplesOf(*sound);
            if (std::unique_ptr<CSmsTrack> epr = phu->LoadEpRTrack(1))
                s.eprLevels = Decibels(*epr);
            if (std::unique_ptr<CSmsTrack> residual = phu->LoadResidualTrack(1))
                s.residualLevels = Decibels(*residual);
            // The entry is added even when a load gave nothing, so entry k stays PhU k.
            stored.push_back(std::move(s));
        }
        return stored;
    }

    // Declared first, so it is constructed before the database and the manager and destroyed after
    // them.
    CStaticInit init;
    testsupport::SyntheticSingerDB synthetic{{{"a", 0, 0}}};
    CWorkspaceManager manager;
    CWorkspace* ws = nullptr;
};

} // namespace

TEST_F(VoiceDBVolume, EveryPhUOfTheUnitGetsTheGainAndSaturatedSamples)
{
    const std::vector<Stored> before = ReadBack();
    ASSERT_EQ(before.size(), 3u);
    // Without data in the first PhU the comparison loops further down would have nothing to check
    // there and would pass.
    ASSERT_FALSE(before[0].eprLevels.empty());
    ASSERT_FALSE(before[0].samples.empty());

    // 1, 0 and a negative factor change and save nothing; the last two are refused with a message.
    const fs::path unitFile = Unit()->GetUnitFile();
    // The write time is the evidence that a factor without effect leaves the unit's file alone: it
    // must be the same after all three calls.
    const auto written = fs::last_write_time(unitFile);
    for (double factor : {1.0, 0.0, -2.0}) {
        platform::defaultMessageSink().clear();
        // A refused factor returns 0 just as a successful change does, so the message is what
        // tells the two apart.
        EXPECT_EQ(manager.ChangeVoiceDBVolume(ws, Unit(), factor), 0);
        EXPECT_EQ(platform::defaultMessageSink().texts(),
                  factor == 1.0 ? std::vector<std::string>{}
                                : std::vector<std::string>{CWorkspaceManager::kBadVolumeFactorText})
            << factor;
    }
    EXPECT_EQ(fs::last_write_time(unitFile), written);

    // Factor 4: 12.04 dB on every frame of both tracks; the samples multiplied, truncated and saturated.
    platform::defaultMessageSink().clear();
    ASSERT_EQ(manager.ChangeVoiceDBVolume(ws, Unit(), 4.0), 0);
    EXPECT_EQ(platform::defaultMessageSink().texts(), std::vector<std::string>{});
    const std::vector<Stored> after = ReadBack();
    ASSERT_EQ(after.size(), before.size());
    bool saturated = false;
    int levelled = 0;
    for (size_t k = 0; k < after.size(); ++k) {
        // The sizes are asserted first because the loop indexes both vectors with the same f.
        ASSERT_EQ(after[k].eprLevels.size(), before[k].eprLevels.size());
        // Values at the -200 dB floor (no level) stay there.
        for (size_t f = 0; f < after[k].eprLevels.size(); ++f)
            if (before[k].eprLevels[f] > -200.0f) {
                EXPECT_NEAR(after[k].eprLevels[f], before[k].eprLevels[f] + 2.0f * kSixDb, 1e-3) << k << " " << f;
                // Counts the values that really were above the floor, so that the check after the
                // loop can rule out a run made up of floor values.
                ++levelled;
            } else {
                EXPECT_EQ(after[k].eprLevels[f], -200.0f);
            }
        ASSERT_EQ(after[k].residualLevels.size(), before[k].residualLevels.size());
        // There is no floor case here: every residual value is expected to rise by the full 12.04
        // dB.
        for (size_t f = 0; f < after[k].residualLevels.size(); ++f)
            EXPECT_NEAR(after[k].residualLevels[f], before[k].residualLevels[f] + 2.0f * kSixDb, 1e-3);
        ASSERT_EQ(after[k].samples.size(), before[k].samples.size());
        for (size_t i = 0; i < after[k].samples.size(); ++i) {
            // The product is computed as int, so it does not wrap before it is clamped: a sample
            // of 10000 gives 40000 and is stored as 32767, and -10000 gives -40000 and is stored
            // as -32768.
            const int expected = std::clamp(4 * before[k].samples[i], -32768, 32767);
            ASSERT_EQ(after[k].samples[i], expected) << k << " " << i;
            // Set once the clamp has changed a product, which takes a sample above 8191 or below
            // -8192.
            saturated = saturated || expected != 4 * before[k].samples[i];
        }
    }
    // Shows that the test sound was loud enough to reach the limit; otherwise plain multiplication
    // would pass as well.
    EXPECT_TRUE(saturated);
    EXPECT_GT(levelled, 20);
}

TEST_F(VoiceDBVolume, AFailedSaveStopsTheRunAndSaysWhichPhUsAreDone)
{
    const std::vector<Stored> before = ReadBack();
    // The database cannot be saved: the path of its save journal is taken by a folder.
    const fs::path blocker = CChunkSaveJournal::PathFor(Unit());
    fs::create_directories(blocker);
    // A save that fails returns 1, unlike a refused factor, which returns 0.
    EXPECT_EQ(manager.ChangeVoiceDBVolume(ws, Unit(), 2.0), 1);
    const std::vector<std::string> texts = platform::defaultMessageSink().texts();
    ASSERT_FALSE(texts.empty());
    // The stop message has to be the last one; others may come before it. The first argument is
    // the number of PhUs already done, which is also the zero-based index of the one that failed,
    // so 0 is shown as PhU 1.
    EXPECT_EQ(texts.back(), CWorkspaceManager::VolumeStoppedText(0, 3));
    EXPECT_EQ(CWorkspaceManager::VolumeStoppedText(0, 3),
              "The volume change stopped at PhU 1 of 3, which could not be saved: no PhU has the new volume, the "
              "others the old one.");
    // With two PhUs done, the failing one is number 3 and the finished ones are named as a range.
    EXPECT_EQ(CWorkspaceManager::VolumeStoppedText(2, 3),
              "The volume change stopped at PhU 3 of 3, which could not be saved: PhUs 1 to 2 have the new volume, "
              "the others the old one.");
    // The folder has to go before ReadBack opens the database, so that the fresh open does not
    // meet it.
    fs::remove_all(blocker);
    const std::vector<Stored> after = ReadBack();
    ASSERT_EQ(after.size(), before.size());
    // Exact equality, without a tolerance: the first save already failed, so the stored values
    // must be the old ones.
    for (size_t k = 0; k < after.size(); ++k)
        EXPECT_EQ(after[k].eprLevels, before[k].eprLevels) << k;
}

// The workspace's sound is scaled with saturation; 20 log10(c) dB goes once to every frame, whether the
// output and linked references name two tracks or one.
TEST_F(VoiceDBVolume, TheWorkspaceGetsTheGainOnceOnEveryFrame)
{
    // The first round uses two tracks, the second lets both references name the same one. Sound
    // and file are made anew in each round, so gains do not add up between rounds.
    for (bool oneTrack : {false, true}) {
        ws->InputSound = testsupport::MakeToneSound(0.2, 200.0, 22050);
        const std::vector<short> samples = SamplesOf(*ws->InputSound);
        ws->SmsFile = std::make_unique<CSmsFile>();
        for (int g = 0; g < 2; ++g)
            ws->SmsFile->AddNewGeneric(-1)->AppendTrack(testsupport::MakeSmallTrack({0.1, 0.1}, 0.01, 8, 16));
        ws->OutputTrack = TrackReference::Of(0, 0);
        ws->LinkedTrack = TrackReference::Of(oneTrack ? 0 : 1, 0);
        const std::vector<float> output = Levels(*ws->FindTrack(ws->OutputTrack));
        // Read from the second generic directly and not through LinkedTrack. In the one-track
        // round this is therefore a track that no reference names, and it must stay unchanged.
        const std::vector<float> linked = Levels(*ws->SmsFile->GetTrack(1, 0));

        platform::defaultMessageSink().clear();
        // A refused factor must leave the sound alone too, and returns 0 with a message as it does
        // for the database.
        EXPECT_EQ(manager.ChangeWorkspaceVolume(ws, 0.0), 0);
        EXPECT_EQ(platform::defaultMessageSink().texts(),
                  std::vector<std::string>{CWorkspaceManager::kBadVolumeFactorText});
        EXPECT_EQ(SamplesOf(*ws->InputSound), samples);

        ASSERT_EQ(manager.ChangeWorkspaceVolume(ws, 3.0), 0);
        const std::vector<float> outputAfter = Levels(*ws->FindTrack(ws->OutputTrack));
        const std::vector<float> linkedAfter = Levels(*ws->SmsFile->GetTrack(1, 0));
        // About 9.54 dB. If the gain were applied once per reference, the shared track would rise
        // by about 19.08 dB and fail the check below.
        const float gain = static_cast<float>(20.0 * std::log10(3.0));
        for (size_t f = 0; f < output.size(); ++f) {
            EXPECT_NEAR(outputAfter[f], output[f] + gain, 1e-4) << oneTrack;
            EXPECT_NEAR(linkedAfter[f], linked[f] + (oneTrack ? 0.0f : gain), 1e-4) << oneTrack;
        }
        const std::vector<short> scaled = SamplesOf(*ws->InputSound);
        ASSERT_EQ(scaled.size(), samples.size());
        // A sample of 12000 becomes 36000 and is held at 32767.
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(scaled[i], std::clamp(3 * samples[i], -32768, 32767)) << i;
    }
}

// A magnitude of 10000 marks a slot without a peak. AddGainToFrame must pass over it in both
// arrays, while ordinary values beside it rise by the gain.
TEST(VoiceDBVolumeFrame, NoPeakMagnitudesKeepTheirValue)
{
    std::unique_ptr<CSmsFrame> frame = testsupport::MakeSmsFrame(0.0, 200.0f, 4, 4);
    frame->GetMagnitudes()[1] = 10000.0f;
    frame->GetResidualMagnitudes()[2] = 10000.0f;
    const float sine = frame->GetMagnitudes()[0];
    const float residual = frame->GetResidualMagnitudes()[0];
    CWorkspaceManager::AddGainToFrame(frame.get(), kSixDb);
    // Compared exactly, since a marker that had been shifted by even a little would no longer be
    // recognised as one.
    EXPECT_EQ(frame->GetMagnitudes()[1], 10000.0f);
    EXPECT_EQ(frame->GetResidualMagnitudes()[2], 10000.0f);
    EXPECT_NEAR(frame->GetMagnitudes()[0], sine + 6.0206f, 1e-4);
    EXPECT_NEAR(frame->GetResidualMagnitudes()[0], residual + 6.0206f, 1e-4);
}

// The update's pitch step: partials in Hz or as multiples of the pitch, 10% above what the pitch says,
// give the pitch of the partials in cents; multiples are rescaled to stay multiples of it, Hz stay.
TEST(VoiceDBUpdatePitch, ThePitchComesFromTheFirstFifteenPartials)
{
    // The constant is 1200 / ln 2, so the expression gives cents relative to 440 Hz: 220 Hz is one
    // octave below, which is -1200.
    const float cents220 = static_cast<float>(1731.2340490668694 * std::log(220.0 / 440.0));
    for (bool relative : {false, true}) {
        auto frame = std::make_unique<CSmsFrame>();
        frame->AllocateSines(20, CSmsFrame::kSineBits, 1);
        for (int k = 0; k < 20; ++k)
            // Partials 16 to 20 lie off the harmonic series: only the first 15 count.
            frame->GetFrequencies()[k] = (relative ? 1.1f : 220.0f) * (k + 1) * (k < 15 ? 1.0f : 1.3f);
        frame->GetFrequencies()[3] = 0.0f; // a dead partial does not count
        frame->AllocatePitch(0);
        frame->SetStoredPitch(200.0f);
        // Confirms the starting point: the stored 200 is read as Hz, so relative partials of 1.1
        // times the number stand for 220 Hz and its multiples.
        ASSERT_NEAR(frame->GetPitch(), 200.0f, 1e-3) << relative;
        // The frequencies are rewritten in place, so the old ones are copied first.
        const std::vector<float> before(frame->GetFrequencies(), frame->GetFrequencies() + 20);
        CWorkspaceManager::SetPitchFromPartials(frame.get());
        EXPECT_TRUE(frame->GetFlags() & CSmsFrame::PitchInCents);
        // The stored value is now in cents, about -1200, while GetPitch still answers in Hz.
        EXPECT_NEAR(frame->GetStoredPitch(), cents220, 0.01f) << relative;
        EXPECT_NEAR(frame->GetPitch(), 220.0f, 1e-2) << relative;
        // Rescaling covers all 20 partials, also those left out of the estimate: the sixteenth
        // goes from 1.1 * 16 * 1.3 = 22.88 to 20.8. The dead partial stays 0.
        for (int k = 0; k < 20; ++k)
            EXPECT_NEAR(frame->GetFrequencies()[k], relative ? before[static_cast<size_t>(k)] / 1.1f : before[static_cast<size_t>(k)],
                        1e-3)
                << relative << " " << k;
    }
}
