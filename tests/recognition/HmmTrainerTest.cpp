/*
 * Trains the unit models of small dictionaries on synthetic tracks and checks counts, paths,
 * region cuts and refusals. Start models come either from regions split evenly or from regions
 * that stand for one state each. Training then joins the unit models named by a file's
 * transcription into a composite model, finds the best state path, cuts the track at the state
 * changes and re-estimates the tables. Expected numbers are worked out by hand, or by a numpy
 * script fed the same models and observations as JSON. Seeded generators keep the random cases
 * repeatable.
 */
#include "recognition/HmmTrainer.h"

#include <cmath>

#include <gtest/gtest.h>

#include "HmmFixtures.h"
#include "support/Peers.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"
#include "platform/MessageSink.h"

using namespace hmmtest;

namespace {

// An observation holds one symbol per stream in the codebook's order, and -1 marks a stream
// without one. Index 2 is the Mel stream.
Obs Mel(int symbol)
{
    return {-1, -1, symbol, -1, -1};
}

constexpr double kPeriod = 0.01;

} // namespace

// The 7 frames of the first region are dealt to three states as 2, 2 and 3. A region with fewer
// frames than states cannot be split that way, so the last one must leave these counts alone.
TEST(HmmTrainer, FlatStartSplitsRegionsEvenlyAndSmoothsTheCounts)
{
    auto dictionary = MakeDictionary(MakeCodebook({0, 0, 16, 0, 0}), {{"a", 3}, {"b", 3}});
    CSmsFile collection;
    std::vector<Obs> obs;
    // Symbol 1 covers frames 0 to 3 and symbol 5 covers frames 4 to 6, so the split points show up
    // in the output tables.
    for (int k = 0; k < 7; ++k)
        obs.push_back(Mel(k < 4 ? 1 : 5));
    for (int k = 0; k < 3; ++k)
        obs.push_back(Mel(2));
    for (int k = 0; k < 2; ++k)
        obs.push_back(Mel(3));
    AddFile(collection, kPeriod, {{0, 7}, {1, 3}, {0, 2}}, obs, nullptr);
    CHmmTrainer trainer(dictionary.get(), nullptr);
    trainer.EstimateInitialModels(&collection, nullptr, nullptr);

    const CHmm& a = *dictionary->GetUnit(0)->model;
    // Each frame of a state counts as one step, to itself or onward: 2 frames give one stay and
    // one exit, and 3 frames in the last state give two stays, 2 / 3.
    EXPECT_DOUBLE_EQ(a.Transition(0, 0), 0.5);
    EXPECT_DOUBLE_EQ(a.Transition(0, 1), 0.5);
    EXPECT_DOUBLE_EQ(a.Transition(1, 1), 0.5);
    EXPECT_DOUBLE_EQ(a.Transition(1, 2), 0.5);
    EXPECT_DOUBLE_EQ(a.Transition(2, 2), 2.0 / 3.0);
    // The last state saw frames 4..6, all of symbol 5.
    double sum = 0.0;
    for (int s = 0; s < 16; ++s) {
        // Smoothing adds 1/16 to each of the 16 symbol counts: (3 + 0.0625) / 4 = 0.765625 for the
        // symbol seen and 0.0625 / 4 = 0.015625 for the others.
        EXPECT_DOUBLE_EQ(a.Outputs(2, 2)[s], s == 5 ? 0.765625 : 0.015625) << s;
        sum += a.Outputs(2, 2)[s];
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    const CHmm& b = *dictionary->GetUnit(1)->model;
    // Three frames over three states leave no stays; the raw 0 and 1 are held at 0.001 and 0.999,
    // so a longer stay remains possible in a later alignment.
    EXPECT_DOUBLE_EQ(b.Transition(0, 1), 0.999);
    EXPECT_DOUBLE_EQ(b.Transition(0, 0), 0.001);
    EXPECT_DOUBLE_EQ(b.Transition(2, 2), 0.001);
    // The 2-frame region of a counts in the duration histogram alone.
    const PhoneticUnit& unitA = *dictionary->GetUnit(0);
    EXPECT_EQ(unitA.durationHistogram->GetValue(7), 1.0f);
    EXPECT_EQ(unitA.durationHistogram->GetValue(2), 1.0f);
    EXPECT_EQ(trainer.GetOccupancy()[0], (std::vector<int>{2, 2, 3}));
}

// Here a region is one state rather than a whole unit, so its frames are counted together. The
// state index of a unit carries on from region to region and from file to file, and returns to 0
// after the last state.
TEST(HmmTrainer, StateSegmentationRunsItsStateIndexAcrossRegionsAndFiles)
{
    auto dictionary = MakeDictionary(MakeCodebook({0, 0, 4, 0, 0}), {{"a", 3}});
    CSmsFile collection;
    AddFile(collection, kPeriod, {{0, 2}, {0, 3}}, {Mel(0), Mel(0), Mel(1), Mel(1), Mel(1)}, nullptr);
    AddFile(collection, kPeriod, {{0, 4}, {0, 1}}, {Mel(2), Mel(2), Mel(2), Mel(2), Mel(3)}, nullptr);
    CHmmTrainer trainer(dictionary.get(), nullptr);
    trainer.EstimateFromStateSegmentation(&collection, nullptr, nullptr);
    // Regions go to states 0, 1, then (second file) 2 and, wrapped, 0 again.
    EXPECT_EQ(trainer.GetOccupancy()[0], (std::vector<int>{3, 3, 4}));
    const CHmm& a = *dictionary->GetUnit(0)->model;
    // Four frames of symbol 2, plus a quarter for each of the 4 symbols: 4.25 / 5 = 0.85.
    EXPECT_DOUBLE_EQ(a.Outputs(2, 2)[2], (4 + 0.25) / 5);
    EXPECT_DOUBLE_EQ(a.Transition(2, 2), 3.0 / 4.0);
    // State 0 has 3 frames in two visits of 2 and 1, so 2 of its 3 steps are exits.
    EXPECT_DOUBLE_EQ(a.Transition(0, 1), 2.0 / 3.0);
}

// A deselected energy stream keeps its size but takes its outputs from fixed curves over the
// codeword's energy, picked by unit name, instead of from training data. The three names used here
// give three different rows.
TEST(HmmTrainer, DeselectedEnergyGetsTheCurveRowsOfEachUnitName)
{
    // x = 0.0005 x codeword: 0, 0.2, 0.33, 0.5, 1.5 (past the end).
    const std::vector<double> energy = {0.0, 400.0, 660.0, 1000.0, 3000.0};
    auto dictionary = MakeDictionary(MakeCodebook({5, 0, 3, 0, 0}, energy),
                                     {{"SILENCE", 2}, {"ASPIRATION", 2}, {"a", 3}});
    const int selection[5] = {0, 1, 1, 1, 1};
    CHmmTrainer trainer(dictionary.get(), selection);
    EXPECT_EQ(trainer.GetStreamSize(0), 5);
    struct Case {
        int unit;
        std::vector<double> weights;
    };
    // At x = 0.2 the curve rises between (0.167, 0.1) and (0.2265, 0.99): 0.033 / 0.0595 is 0.555
    // of the way, which gives about 0.594.
    const double rise = 0.1 + (0.2 - 0.167) / (0.2265 - 0.167) * (0.99 - 0.1);
    const std::vector<Case> cases = {
        {0, {0.99999, 0.99999, 0.1, 0.00001, 0.00001}},
        {1, {0.00001, rise, 0.99, 0.01, 0.00001}},
        {2, {0.00001, 0.00001, 0.9, 0.99999, 0.99999}},
    };
    for (const Case& c : cases) {
        const std::vector<double>& w = c.weights;
        double sum = 0.0;
        // The weights are divided by their sum so that a row adds up to one; those of SILENCE sum
        // to 2.1, which turns 0.99999 into about 0.476. The casts round the weights to single
        // precision before the sum.
        for (double v : w)
            sum += static_cast<float>(v);
        const CHmm& model = *dictionary->GetUnit(c.unit)->model;
        // The row does not depend on the state, so the same one is expected in each state of the
        // unit.
        for (int i = 0; i < model.GetStateCount(); ++i)
            for (int k = 0; k < 5; ++k)
                EXPECT_NEAR(model.Outputs(0, i)[k], static_cast<float>(w[static_cast<size_t>(k)]) / sum, 1e-6)
                    << c.unit << " " << i << " " << k;
    }
    // The aligner's table, computed alone.
    const std::vector<double> silence = CHmmTrainer::EnergyRow(*dictionary->GetCodebook(), "SILENCE",
                                                               CHmmTrainer::kAlignerCurves);
    // The aligner's curves end at other values than the training ones: 1 at the low end and 1e-30
    // at the high end, which leaves the sum at practically 2.1.
    const double s = 1 + 1 + 0.1 + 1e-30 + 1e-30;
    EXPECT_NEAR(silence[0], 1 / s, 1e-7);
    EXPECT_NEAR(silence[2], 0.1 / s, 1e-7);
}

// Runs the numpy reference on a train task; empty when it cannot run.
std::vector<double> RunReference(const std::string& json)
{
    return testsupport::runNumpy(ReferenceScript(), json);
}

// Even trials let the path run freely and odd ones pin it to the track's regions. The trainer and
// the script get the same models, observations and region lengths, so total and path must agree.
TEST(HmmTrainer, ViterbiAgreesWithTheNumpyReferenceOnRandomModels)
{
    REQUIRE_PYTHON_MODULE("numpy");
    std::mt19937 rng(7);
    const Sizes sizes = {4, 3, 5, 3, 2};
    for (int trial = 0; trial < 6; ++trial) {
        std::vector<UnitShape> shapes;
        // Units have 2 to 5 states, so a region cut to one frame is too short for its unit
        // whichever one was drawn.
        for (int u = 0; u < 4; ++u)
            shapes.push_back({std::string(1, static_cast<char>('a' + u)), 2 + static_cast<int>(rng() % 4)});
        auto dictionary = MakeDictionary(MakeCodebook(sizes), shapes);
        Randomise(*dictionary, rng);
        std::vector<unsigned char> sequence;
        for (int k = 0; k < 3 + trial % 3; ++k)
            sequence.push_back(static_cast<unsigned char>(rng() % 4));
        std::vector<RegionSpec> regions;
        std::vector<Obs> obs = Sample(*dictionary, sequence, 3, rng, &regions);
        const bool constrained = trial % 2 == 1;
        if (constrained && regions.size() > 1) { // one short region, so a forcing is skipped
            regions[1].frames = 1;
            // Keeps the first frame of region 1 and drops the rest. The end is worked out from the
            // state count at 3 frames a state, because the region's own length was overwritten
            // just above; with 4 states, 12 frames shrink to 1.
            obs.erase(obs.begin() + regions[0].frames + 1,
                      obs.begin() + regions[0].frames + dictionary->GetUnitStateCount(regions[1].unit) * 3);
        }
        CSmsFile file;
        CSmsTrack* track = AddFile(file, kPeriod, regions, obs, &sequence);

        CHmmTrainer trainer(dictionary.get(), nullptr);
        // The calls build on each other: the composite model for the sequence, then tables for the
        // number of frames, then the search over both.
        ASSERT_EQ(trainer.BuildCompositeModel(sequence), 0);
        trainer.AllocateViterbi(static_cast<int>(obs.size()));
        std::vector<CHmmTrainer::Observation> observations(obs.begin(), obs.end());
        trainer.Viterbi(static_cast<int>(obs.size()), observations, constrained ? track : nullptr);

        std::vector<int> constraint;
        for (const RegionSpec& r : regions)
            constraint.push_back(r.frames);
        Json json;
        json.Raw("{\"task\":\"train\",\"single\":true,\"sizes\":")
            .Raw(Json::List(std::vector<int>(sizes.begin(), sizes.end())))
            .Raw(",\"units\":")
            .Raw(Json::Units(*dictionary, sizes))
            .Raw(",\"files\":[{\"seq\":")
            .Raw(Json::List(std::vector<int>(sequence.begin(), sequence.end())))
            .Raw(",\"obs\":")
            .Raw(Json::Observations(obs))
            .Raw(constrained ? ",\"constraint\":" + Json::List(constraint) : std::string())
            .Raw("}]}");
        const std::vector<double> reference = RunReference(json.Text());
        // The reply holds a leading count, the total, then one state index per frame, hence at
        // least 2 more values than there are frames.
        ASSERT_GE(reference.size(), 2 + obs.size()) << "reference failed";
        const double total = reference[1];
        // A total at the floor means that no path reached the end; its states carry no meaning, so
        // the frame comparison is skipped.
        if (total <= CHmmTrainer::kLogZero) {
            EXPECT_EQ(trainer.GetTotal(), CHmmTrainer::kLogZero);
            continue;
        }
        // The tolerance scales with the total, since a sum of log values grows with the number of
        // frames.
        EXPECT_NEAR(trainer.GetTotal(), total, 1e-9 * std::fabs(total)) << trial;
        // States are indices into the composite model, so two uses of one unit in the sequence
        // stay distinct.
        for (size_t t = 0; t < obs.size(); ++t)
            EXPECT_EQ(trainer.GetBestPath()[t], static_cast<int>(reference[2 + t])) << trial << " frame " << t;
    }
}

// The regions have at least as many frames as their units have states (5 for 3, 9 for 2, 4 for 3,
// 6 for 2), so no forcing is skipped and each boundary must hold.
TEST(HmmTrainer, AConstraintMakesThePathChangeUnitAtTheRegionBoundaries)
{
    std::mt19937 rng(3);
    auto dictionary = MakeDictionary(MakeCodebook({0, 0, 6, 0, 4}), {{"a", 3}, {"b", 2}, {"c", 3}});
    Randomise(*dictionary, rng);
    const std::vector<unsigned char> sequence = {0, 1, 2, 1};
    // Region frames chosen against the sampled durations, so the unconstrained path would differ.
    const std::vector<RegionSpec> regions = {{0, 5}, {1, 9}, {2, 4}, {1, 6}};
    std::vector<Obs> obs;
    for (const RegionSpec& r : regions) {
        std::vector<Obs> part = Sample(*dictionary, {static_cast<unsigned char>(r.unit)}, 3, rng);
        // Cuts the sample or repeats its last observation until it fits the region: at 3 frames a
        // state, unit b gives 6 observations and gets 3 copies added to reach 9.
        part.resize(static_cast<size_t>(r.frames), part.back());
        obs.insert(obs.end(), part.begin(), part.end());
    }
    CSmsFile file;
    CSmsTrack* track = AddFile(file, kPeriod, regions, obs, &sequence);
    CHmmTrainer trainer(dictionary.get(), nullptr);
    ASSERT_EQ(trainer.BuildCompositeModel(sequence), 0);
    trainer.AllocateViterbi(static_cast<int>(obs.size()));
    trainer.Viterbi(static_cast<int>(obs.size()), std::vector<CHmmTrainer::Observation>(obs.begin(), obs.end()), track);
    ASSERT_GT(trainer.GetTotal(), CHmmTrainer::kLogZero);
    // Holds the composite index of each unit's first state: 0, 3, 5 and 8 here, with 10 states in
    // total. The last state of a unit is one below the next unit's first, or 9 for the final unit.
    const auto& unitFirst = trainer.GetComposite().unitFirst;
    int start = 0;
    for (size_t r = 0; r < regions.size(); ++r) {
        const int first = unitFirst[r];
        const int last = (r + 1 < unitFirst.size() ? unitFirst[r + 1] : trainer.GetComposite().GetStateCount()) - 1;
        EXPECT_EQ(trainer.GetBestPath()[static_cast<size_t>(start)], first) << r;
        EXPECT_EQ(trainer.GetBestPath()[static_cast<size_t>(start + regions[r].frames - 1)], last) << r;
        start += regions[r].frames;
    }
}

// The transcription 0, 1, 0 gives 3 + 2 + 3 = 8 states and so 8 regions. Regions of one unit share
// a kind, which switches between 2 and 5 when the unit changes and so marks the unit borders.
TEST(HmmTrainer, SinglePassWritesOneRegionPerStateWithAlternatingKinds)
{
    std::mt19937 rng(11);
    auto dictionary = MakeDictionary(MakeCodebook({0, 3, 4, 0, 2}), {{"a", 3}, {"b", 2}});
    Randomise(*dictionary, rng);
    const std::vector<unsigned char> sequence = {0, 1, 0};
    std::vector<RegionSpec> regions;
    const std::vector<Obs> obs = Sample(*dictionary, sequence, 4, rng, &regions);
    CSmsFile file;
    // The track arrives as two regions; the pass merges them first.
    CSmsTrack* track = AddFile(file, kPeriod, {{255, 10}, {255, static_cast<int>(obs.size()) - 10}}, obs, &sequence);
    CHmmTrainer trainer(dictionary.get(), nullptr);
    // The collection is set before a file is selected in it, and the argument 1 limits the
    // training to a single pass.
    trainer.SetDatabaseCollection(&file, nullptr);
    trainer.SetSelectedDatabaseFile(0);
    trainer.Train(1);
    ASSERT_EQ(track->GetRegionCount(), 8);
    const std::vector<int> units = {0, 0, 0, 1, 1, 0, 0, 0};
    const std::vector<int> kinds = {2, 2, 2, 5, 5, 2, 2, 2};
    for (int r = 0; r < 8; ++r) {
        const CSmsRegion* region = track->GetRegion(r);
        EXPECT_EQ(region->GetPhoneticUnit(), units[static_cast<size_t>(r)]) << r;
        EXPECT_EQ(region->GetKind(), kinds[static_cast<size_t>(r)]) << r;
        EXPECT_TRUE(region->GetRegionFlags() & CSmsRegion::kHasPhoneticUnit) << r;
        EXPECT_GE(region->GetFrameCount(), 1) << r;
    }
    // Cutting adds borders and leaves the length alone: the eight durations still add up to the
    // frames that came in.
    EXPECT_NEAR(track->GetDuration(), obs.size() * kPeriod, 1e-9);
}

namespace {

// A training file of pitched frames carrying the observations, arriving in three regions.
CSmsTrack* AddPitchedFile(CSmsFile& file, const std::vector<Obs>& obs, const std::vector<unsigned char>& sequence)
{
    CSmsTrack* track = file.AddNewGeneric(-1)->AddNewTrack(-1);
    track->SetFramePeriod(kPeriod);
    const int n = static_cast<int>(obs.size());
    const int bounds[] = {0, n / 5, n / 2, n};
    for (int r = 0; r < 3; ++r) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetHop(kPeriod);
        for (int k = bounds[r]; k < bounds[r + 1]; ++k) {
            auto frame = testsupport::MakeSmsFrame((k - bounds[r]) * kPeriod, 100.0f + static_cast<float>(k % 37));
            frame->AllocateCodebookIndices(5, 1);
            for (int m = 0; m < 5; ++m)
                frame->GetCodebookIndices()[m] = obs[static_cast<size_t>(k)][static_cast<size_t>(m)];
            region->AddFrameLarge(std::move(frame));
        }
        region->SetDuration((bounds[r + 1] - bounds[r]) * kPeriod);
        track->AddRegion(std::move(region), -1);
    }
    track->SetTranscription(std::make_unique<std::vector<uint8_t>>(sequence.begin(), sequence.end()));
    return track;
}

} // namespace

// Two tracks with the same content are cut in two ways, one by the trainer over several passes and
// one by single region edits along the trainer's final path. Times, frames, flags and pitch
// features must agree.
TEST(HmmTrainer, TheWrittenRegionsAreThoseOfCuttingTheMergedTrackAtEachStateChangeFromTheLeft)
{
    std::mt19937 rng(17);
    auto dictionary = MakeDictionary(MakeCodebook({0, 3, 4, 0, 2}), {{"a", 3}, {"b", 2}, {"c", 4}});
    Randomise(*dictionary, rng);
    std::vector<unsigned char> sequence;
    for (int k = 0; k < 14; ++k)
        sequence.push_back(static_cast<unsigned char>(rng() % 3));
    const std::vector<Obs> obs = Sample(*dictionary, sequence, 6, rng);
    CSmsFile trained;
    CSmsFile expected;
    CSmsTrack* track = AddPitchedFile(trained, obs, sequence);
    CSmsTrack* reference = AddPitchedFile(expected, obs, sequence);
    CHmmTrainer trainer(dictionary.get(), nullptr);
    trainer.SetDatabaseCollection(&trained, nullptr);
    trainer.Train(0); // several passes: each merges the last pass's regions before cutting anew
    ASSERT_GE(trainer.GetPassTotals().size(), 2u);

    // The plain edits: merge into the last region, then one cut per state change, left to right.
    const std::vector<int>& path = trainer.GetBestPath();
    // One merge per round: the three regions need two rounds to become one.
    for (int r = reference->GetRegionCount() - 1; r > 0; --r)
        reference->RemoveRegion(0, 1);
    int e = 0;
    // A change is seen between frames t and t + 1, so the boundary goes to the start of frame t +
    // 1: for the path 0, 0, 1 that is 2 x 0.01 = 0.02. The index e then steps to the remainder on
    // the right, which takes the next cut.
    for (size_t t = 0; t + 1 < path.size(); ++t)
        if (path[t] != path[t + 1]) {
            reference->InsertRegion(e);
            reference->MoveRegionBoundary(e++, 1, static_cast<double>(t + 1) * kPeriod);
        }

    ASSERT_EQ(track->GetRegionCount(), reference->GetRegionCount());
    int states = 0;
    for (unsigned char u : sequence)
        states += dictionary->GetUnit(u)->model->GetStateCount();
    // The path skips no state, and a unit repeated in the transcription gets composite states of
    // its own, so the number of regions equals the sum of the state counts.
    ASSERT_EQ(track->GetRegionCount(), states);
    for (int r = 0; r < track->GetRegionCount(); ++r) {
        const CSmsRegion& got = *track->GetRegion(r);
        const CSmsRegion& want = *reference->GetRegion(r);
        EXPECT_NEAR(track->GetRegionStart(r), reference->GetRegionStart(r), 1e-9) << r;
        EXPECT_NEAR(got.GetDuration(), want.GetDuration(), 1e-9) << r;
        ASSERT_EQ(got.GetFrameCount(), want.GetFrameCount()) << r;
        for (int k = 0; k < got.GetFrameCount(); ++k) {
            EXPECT_NEAR(got.GetFrame(k)->GetTime(), want.GetFrame(k)->GetTime(), 1e-9) << r << " " << k;
            EXPECT_EQ(got.GetFrame(k)->GetCodebookIndices()[2], want.GetFrame(k)->GetCodebookIndices()[2]) << r;
        }
        EXPECT_EQ(got.GetHop(), want.GetHop()) << r;
        // The plain edits name no unit, so that flag is the one permitted difference.
        EXPECT_EQ(got.GetRegionFlags(), want.GetRegionFlags() | CSmsRegion::kHasPhoneticUnit) << r;
        EXPECT_NEAR(got.GetStatistics().pitch, want.GetStatistics().pitch, 1e-3) << r;
        ASSERT_NE(got.GetRegionFeatures(), nullptr) << r;
        ASSERT_NE(want.GetRegionFeatures(), nullptr) << r;
        EXPECT_NEAR(got.GetRegionFeatures()->AvgPitch, want.GetRegionFeatures()->AvgPitch, 1e-3) << r;
        EXPECT_NEAR(got.GetRegionFeatures()->PitchSlope, want.GetRegionFeatures()->PitchSlope, 1e-2) << r;
        EXPECT_NEAR(got.GetRegionFeatures()->Duration, want.GetRegionFeatures()->Duration, 1e-9) << r;
    }
    EXPECT_NEAR(track->GetDuration(), reference->GetDuration(), 1e-9);
}

// Observations are drawn from one set of models and training starts from another, so the passes
// have something to learn. The script runs the whole loop as well, and the number of passes, the
// totals and the final tables must match.
TEST(HmmTrainer, TrainingLoopMatchesTheNumpyReference)
{
    REQUIRE_PYTHON_MODULE("numpy");
    std::mt19937 rng(5);
    const Sizes sizes = {3, 3, 4, 3, 2};
    auto truth = MakeDictionary(MakeCodebook(sizes), {{"a", 3}, {"b", 2}, {"c", 3}});
    Randomise(*truth, rng);
    auto dictionary = MakeDictionary(MakeCodebook(sizes), {{"a", 3}, {"b", 2}, {"c", 3}});
    Randomise(*dictionary, rng);
    CSmsFile database;
    std::string files = "[";
    for (int f = 0; f < 4; ++f) {
        std::vector<unsigned char> sequence;
        for (int k = 0; k < 4; ++k)
            sequence.push_back(static_cast<unsigned char>(rng() % 3));
        const std::vector<Obs> obs = Sample(*truth, sequence, 3 + f % 2, rng);
        AddFile(database, kPeriod, {{255, static_cast<int>(obs.size())}}, obs, &sequence);
        files += (f ? "," : "") + std::string("{\"seq\":") +
                 Json::List(std::vector<int>(sequence.begin(), sequence.end())) +
                 ",\"obs\":" + Json::Observations(obs) + "}";
    }
    files += "]";
    Json json;
    // The units have to be serialised before Train runs, since training overwrites the tables that
    // both sides start from.
    json.Raw("{\"task\":\"train\",\"sizes\":")
        .Raw(Json::List(std::vector<int>(sizes.begin(), sizes.end())))
        .Raw(",\"units\":")
        .Raw(Json::Units(*dictionary, sizes))
        .Raw(",\"files\":")
        .Raw(files)
        .Raw("}");
    const std::vector<double> reference = RunReference(json.Text());
    ASSERT_FALSE(reference.empty()) << "reference failed";

    CHmmTrainer trainer(dictionary.get(), nullptr);
    trainer.SetDatabaseCollection(&database, nullptr);
    trainer.Train(0);
    const std::vector<double>& totals = trainer.GetPassTotals();
    // Layout of the reply: the pass count, that many totals, the first pass's paths with one value
    // per frame, then the tables unit by unit.
    const int passes = static_cast<int>(reference[0]);
    ASSERT_EQ(static_cast<int>(totals.size()), passes);
    EXPECT_GE(passes, 2);
    for (int p = 0; p < passes; ++p) {
        EXPECT_NEAR(totals[static_cast<size_t>(p)], reference[1 + static_cast<size_t>(p)],
                    1e-9 * std::fabs(reference[1 + static_cast<size_t>(p)]))
            << p;
        if (p > 0) { // Viterbi re-estimation with this smoothing does not lose on this fixture
            EXPECT_GE(totals[static_cast<size_t>(p)], totals[static_cast<size_t>(p) - 1] - 1e-9) << p;
        }
    }
    // The final tables follow the first pass's paths in the reference output.
    size_t at = 1 + static_cast<size_t>(passes);
    // Skips one path value per frame of each file; cutting the tracks has changed their regions
    // but not their frame counts.
    for (int f = 0; f < database.GetGenericCount(); ++f)
        at += static_cast<size_t>(database.GetTrack(f, 0)->GetTotalFrameCount());
    for (int u = 0; u < dictionary->GetUnitCount(); ++u) {
        const CHmm& model = *dictionary->GetUnit(u)->model;
        const int n = model.GetStateCount();
        // Values are read in the script's order, transitions row by row and then outputs by
        // stream, state and symbol. The running index ties the loops to that order, so changing
        // their nesting would compare the wrong numbers.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                EXPECT_NEAR(model.Transition(i, j), reference[at++], 1e-12) << u;
        for (int m = 0; m < 5; ++m)
            for (int i = 0; i < n; ++i)
                for (int s = 0; s < model.GetStreamSize(m); ++s)
                    EXPECT_NEAR(model.Outputs(m, i)[s], reference[at++], 1e-12) << u;
    }
    // Nothing may be left over, which catches a table of the wrong size that the comparisons alone
    // could let pass.
    EXPECT_EQ(at, reference.size());
}

// One good file stands among four that cannot be used, for four different reasons. A refused file
// is reported, stays uncut and adds nothing to the counts, and training carries on with the rest.
TEST(HmmTrainer, UnreachableAndDamagedFilesAreRefusedByNameAndTheOthersTrain)
{
    std::mt19937 rng(2);
    auto dictionary = MakeDictionary(MakeCodebook({0, 0, 4, 0, 0}), {{"a", 3}, {"b", 2}});
    Randomise(*dictionary, rng);
    CSmsFile database;
    const std::vector<unsigned char> good = {0, 1};
    AddFile(database, kPeriod, {{255, 10}}, Sample(*dictionary, good, 2, rng), &good);
    // File 1: 3 frames for 5 states.
    AddFile(database, kPeriod, {{255, 3}}, {Mel(0), Mel(1), Mel(2)}, &good);
    // File 2: a unit code beyond the dictionary.
    const std::vector<unsigned char> bad = {0, 9};
    AddFile(database, kPeriod, {{255, 8}}, std::vector<Obs>(8, Mel(1)), &bad);
    // File 3: a codeword index outside the Mel stream.
    std::vector<Obs> outside(10, Mel(1));
    outside[4] = Mel(7);
    AddFile(database, kPeriod, {{255, 10}}, outside, &good);
    // File 4: a frame the codebook's Mel stream gave no symbol (a stream trained without data).
    std::vector<Obs> unquantised(10, Mel(1));
    unquantised[2] = Mel(-1);
    AddFile(database, kPeriod, {{255, 10}}, unquantised, &good);

    // Cleared first, because the default sink is shared and the 4 messages counted below must come
    // from this trainer alone.
    platform::defaultMessageSink().clear();
    CHmmTrainer trainer(dictionary.get(), nullptr);
    trainer.SetDatabaseCollection(&database, nullptr);
    trainer.Train(1);
    const std::vector<std::string>& refusals = trainer.GetRefusals();
    ASSERT_EQ(refusals.size(), 4u);
    // Refusals are kept in file order and name the file by its zero-based index, so entry 0 speaks
    // of file 1.
    EXPECT_NE(refusals[0].find("Training file 1 "), std::string::npos);
    EXPECT_NE(refusals[0].find("cannot reach"), std::string::npos);
    EXPECT_NE(refusals[1].find("Training file 2 "), std::string::npos);
    // The stream by its name.
    EXPECT_EQ(refusals[2], "Training file 3 refused: the Mel symbol index 7 lies outside the codebook's "
                           "Mel stream 0..3 (region 0, frame 4)");
    EXPECT_EQ(refusals[3], "Training file 4 refused: a frame has no Mel symbol (index -1): the codebook's Mel stream "
                           "does not quantise it (region 0, frame 2)");
    EXPECT_EQ(platform::defaultMessageSink().texts().size(), 4u);
    // Only file 0 was cut and counted.
    EXPECT_EQ(database.GetTrack(0, 0)->GetRegionCount(), 5);
    EXPECT_EQ(database.GetTrack(1, 0)->GetRegionCount(), 1);
    EXPECT_EQ(database.GetTrack(3, 0)->GetRegionCount(), 1);
    // The good file has 5 states at 2 frames each, so exactly its 10 frames may appear in the
    // counts.
    int counted = 0;
    for (int u = 0; u < 2; ++u)
        for (int c : trainer.GetOccupancy()[static_cast<size_t>(u)])
            counted += c;
    EXPECT_EQ(counted, 10);
    // Refused files must not pull the pass total down to the log-zero floor.
    EXPECT_GT(trainer.GetPassTotals()[0], CHmmTrainer::kLogZero);
}

// With a separate observation file, the regions come from one file and the symbols from the other.
// Here 6 frames of region meet 3 observations, so the file is refused and neither state counts a
// frame.
TEST(HmmTrainer, ObservationFilesMustCoverTheRegions)
{
    auto dictionary = MakeDictionary(MakeCodebook({0, 0, 4, 0, 0}), {{"a", 2}});
    CSmsFile collection, observations;
    // The collection's regions keep durations but no frames; the observation track holds 3 of 6.
    CSmsTrack* track = AddFile(collection, kPeriod, {{0, 0}}, {}, nullptr);
    track->GetRegion(0)->SetDuration(6 * kPeriod);
    AddFile(observations, kPeriod, {{255, 3}}, {Mel(0), Mel(1), Mel(2)}, nullptr);
    CHmmTrainer trainer(dictionary.get(), nullptr);
    trainer.EstimateInitialModels(&collection, &observations, nullptr);
    ASSERT_EQ(trainer.GetRefusals().size(), 1u);
    EXPECT_NE(trainer.GetRefusals()[0].find("observation"), std::string::npos);
    EXPECT_EQ(trainer.GetOccupancy()[0], (std::vector<int>{0, 0}));
}
