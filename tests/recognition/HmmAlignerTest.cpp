/*
 * Checks how CHmmAligner follows a stream of codebook indices along the units of a reference
 * track. The helpers build a dictionary with the two pause units and a track of regions, from
 * which the aligner lays out one chain of states with pauses around each unit. The first tests
 * look at that chain, the lag penalty and the refused inputs. The later ones feed frames,
 * StartIndices for the first and ProcessIndices for each one after it, and read the best state and
 * the delayed decision. One of them compares every frame with a separate numpy implementation.
 */
#include "recognition/HmmAligner.h"

#include <cmath>

#include <gtest/gtest.h>

#include "HmmFixtures.h"
#include "core/SynthesisParams.h"
#include "recognition/HmmTrainer.h"
#include "support/Peers.h"
#include "support/TempDir.h"

using namespace hmmtest;

namespace {

// The reference tracks and the start times handed to numpy both use this hop, so the two sides
// must share it to see the same lag.
constexpr double kPeriod = 0.05;

// SILENCE (2 states), ASPIRATION (2), then the named units of 3 states.
std::unique_ptr<CPhoneticDictionary> PauseDictionary(const Sizes& sizes, const std::vector<std::string>& names,
                                                     std::mt19937& rng, int states = 3)
{
    // The order fixes the codes used throughout: SILENCE is unit 0, ASPIRATION unit 1 and the
    // first named unit is 2.
    std::vector<UnitShape> shapes = {{"SILENCE", 2}, {"ASPIRATION", 2}};
    for (const std::string& name : names)
        shapes.push_back({name, states});
    auto dictionary = MakeDictionary(MakeCodebook(sizes), shapes);
    Randomise(*dictionary, rng);
    return dictionary;
}

// A reference track with one region per code, `frames` frames each (no frames needed by the aligner).
std::unique_ptr<CSmsFile> Reference(const std::vector<int>& codes, const std::vector<int>& frames)
{
    auto file = std::make_unique<CSmsFile>();
    std::vector<RegionSpec> regions;
    std::vector<Obs> obs;
    for (size_t r = 0; r < codes.size(); ++r) {
        regions.push_back({codes[r], frames[r]});
        // AddFile takes one observation per frame without checking the size, so this list must
        // hold as many entries as all regions have frames together.
        obs.insert(obs.end(), static_cast<size_t>(frames[r]), Obs{0, 0, 0, 0, 0});
    }
    AddFile(*file, kPeriod, regions, obs, nullptr);
    return file;
}

} // namespace

TEST(HmmAligner, LaysOutPausesAroundEveryUnitAndLinksThem)
{
    std::mt19937 rng(1);
    auto dictionary = PauseDictionary({0, 0, 4, 0, 0}, {"a", "b"}, rng);
    auto reference = Reference({2, 0, 3}, {4, 2, 5}); // a, SILENCE, b
    CSynthesisParams params;
    CHmmAligner aligner(&params, reference->GetTrack(0, 0), dictionary.get(), nullptr, 1);
    ASSERT_EQ(aligner.GetResult(), CHmmAligner::kOk);
    // Two units give three pause pairs, one before each unit and one at the end: 3 * 2 + 2 = 8.
    // The SILENCE region of the reference adds no position of its own.
    ASSERT_EQ(aligner.GetPositionCount(), 8);
    const std::vector<int> units = {0, 1, 2, 0, 1, 3, 0, 1};
    for (int p = 0; p < 8; ++p)
        EXPECT_EQ(aligner.UnitAtPosition(p), units[static_cast<size_t>(p)]) << p;
    // Regions are counted in the reference including its SILENCE, so b belongs to region 2, not 1.
    // The pause after a, position 3, reports the region of a.
    EXPECT_EQ(aligner.RegionAtPosition(2), 0);
    EXPECT_EQ(aligner.RegionAtPosition(5), 2);
    EXPECT_EQ(aligner.RegionAtPosition(3), 0);
    // Three pause pairs of 2 + 2 states and two units of 3 states make 12 + 6 = 18.
    EXPECT_EQ(aligner.GetStateCount(), 2 * 3 * 2 + 2 * 3);

    const CHmm& a = *dictionary->GetUnit(2)->model;
    // The row of the last state sums to less than 1 inside the model; the rest is the probability
    // of leaving the unit. It is shared equally by the three places that can follow: the next
    // SILENCE, the next ASPIRATION and the next unit.
    const double e = 1.0 - a.Transition(2, 2);
    const int lastA = aligner.GetPositionFirstState(2) + 2;
    EXPECT_NEAR(aligner.GetLinkProbability(lastA, aligner.GetPositionFirstState(3)), e / 3, 1e-15);
    EXPECT_NEAR(aligner.GetLinkProbability(lastA, aligner.GetPositionFirstState(4)), e / 3, 1e-15);
    EXPECT_NEAR(aligner.GetLinkProbability(lastA, aligner.GetPositionFirstState(5)), e / 3, 1e-15);
    // The trailing ASPIRATION sends all it leaves with back to the trailing SILENCE.
    const CHmm& asp = *dictionary->GetUnit(1)->model;
    const int lastAsp = aligner.GetPositionFirstState(7) + 1;
    EXPECT_NEAR(aligner.GetLinkProbability(lastAsp, aligner.GetPositionFirstState(6)), 1.0 - asp.Transition(1, 1),
                1e-15);
    // Predecessor ranges: b's first state looks back to a's last; the SILENCE before it also forward to
    // the ASPIRATION's last; inner states to themselves and the state before.
    const int firstB = aligner.GetPositionFirstState(5);
    // With the states numbered in position order, a covers 4 to 6, the pauses 7 to 10 and b starts
    // at 11. The range for b's first state is then 6 to 11, and for the SILENCE at 7 it is 6 to
    // 10.
    EXPECT_EQ(aligner.GetLowestPredecessor(firstB), lastA);
    EXPECT_EQ(aligner.GetHighestPredecessor(firstB), firstB);
    const int firstS = aligner.GetPositionFirstState(3);
    EXPECT_EQ(aligner.GetLowestPredecessor(firstS), lastA);
    EXPECT_EQ(aligner.GetHighestPredecessor(firstS), aligner.GetPositionFirstState(4) + 1);
    EXPECT_EQ(aligner.GetLowestPredecessor(firstB + 1), firstB);
    EXPECT_EQ(aligner.GetHighestPredecessor(firstB + 1), firstB + 1);

    // Both searches skip pauses and may start from one: position 3 is a SILENCE and leads on to b
    // at 5. They return -1 when no unit is left in that direction.
    EXPECT_EQ(aligner.NextUnitPosition(2), 5);
    EXPECT_EQ(aligner.NextUnitPosition(5), -1);
    EXPECT_EQ(aligner.NextUnitPosition(3), 5);
    EXPECT_EQ(aligner.PrevUnitPosition(6), 5);
    EXPECT_EQ(aligner.PrevUnitPosition(2), -1);
    // The mask compares the low byte alone, so -1 and 255 both pass as the answer for a position
    // outside the chain.
    EXPECT_EQ(aligner.UnitAtPosition(-1) & 0xFF, 255);
    EXPECT_EQ(aligner.RegionAtPosition(8), -1);
}

TEST(HmmAligner, PenaltiesFollowTheLag)
{
    EXPECT_EQ(CHmmAligner::Penalty(0.3), 0.0);
    // log10(0.5) is about -0.30103, and half of it is the -0.1505 of the next check.
    EXPECT_NEAR(CHmmAligner::Penalty(0.5), 0.5 * std::log10(0.5), 1e-12);
    EXPECT_NEAR(CHmmAligner::Penalty(0.5), -0.1505, 1e-4);
    // At 0.7 the penalty is already the constant that a lag of 3.0 gets, so it does not grow with
    // the lag from there.
    EXPECT_EQ(CHmmAligner::Penalty(0.7), -10000.0);
    EXPECT_EQ(CHmmAligner::Penalty(3.0), -10000.0);
}

TEST(HmmAligner, RefusesDictionariesWithoutPausesAndUnknownCodes)
{
    std::mt19937 rng(1);
    CSynthesisParams params;
    auto plain = MakeDictionary(MakeCodebook({0, 0, 3, 0, 0}), {{"a", 3}, {"SILENCE", 2}});
    auto reference = Reference({0}, {4});
    EXPECT_EQ(CHmmAligner(&params, reference->GetTrack(0, 0), plain.get(), nullptr, 1).GetResult(),
              CHmmAligner::kNoAspiration);
    // This dictionary lacks both pauses, and the missing SILENCE is the one reported.
    auto noSilence = MakeDictionary(MakeCodebook({0, 0, 3, 0, 0}), {{"a", 3}});
    EXPECT_EQ(CHmmAligner(&params, reference->GetTrack(0, 0), noSilence.get(), nullptr, 1).GetResult(),
              CHmmAligner::kNoSilence);
    auto dictionary = PauseDictionary({0, 0, 3, 0, 0}, {"a"}, rng);
    // The dictionary has units 0 to 2, so code 40 names none. The valid region before it does not
    // help: the whole reference is refused and no positions are laid out.
    auto bad = Reference({2, 40}, {4, 4});
    CHmmAligner refused(&params, bad->GetTrack(0, 0), dictionary.get(), nullptr, 1);
    EXPECT_EQ(refused.GetResult(), CHmmAligner::kBadUnit);
    EXPECT_EQ(refused.GetBadCode(), 40);
    EXPECT_EQ(refused.GetPositionCount(), 0);
    CSmsFrame frame;
    // A refused aligner must report failure from Start instead of running on an empty chain.
    EXPECT_NE(refused.Start(&frame), 0);
}

TEST(HmmAligner, LeavesTheDictionaryModelsAsTheyWere)
{
    std::mt19937 rng(4);
    const std::vector<double> energy = {0.0, 400.0, 660.0, 1000.0};
    std::vector<UnitShape> shapes = {{"SILENCE", 2}, {"ASPIRATION", 2}, {"a", 3}};
    auto dictionary = MakeDictionary(MakeCodebook({4, 0, 3, 0, 0}, energy), shapes);
    Randomise(*dictionary, rng);
    // Copied by value before the aligner exists, so the check below would notice if the aligner
    // wrote its own energy rows into the shared model.
    const double before = dictionary->GetUnit(2)->model->Outputs(0, 1)[2];
    auto reference = Reference({2}, {6});
    CSynthesisParams params;
    // The first entry, for the energy stream, is 0; the score expected below takes its energy term
    // from EnergyRow and not from the model's random row.
    const int selection[5] = {0, 1, 1, 1, 1};
    CHmmAligner aligner(&params, reference->GetTrack(0, 0), dictionary.get(), selection, 1);
    ASSERT_EQ(aligner.GetResult(), CHmmAligner::kOk);
    EXPECT_EQ(dictionary->GetUnit(2)->model->Outputs(0, 1)[2], before);
    // Energy index 0 (x = 0) suits SILENCE: the first frame's score is its heuristic row there.
    const int o[5] = {0, -1, 1, -1, -1};
    aligner.StartIndices(o);
    const std::vector<double> row =
        CHmmTrainer::EnergyRow(*dictionary->GetCodebook(), "SILENCE", CHmmTrainer::kAlignerCurves);
    // State 0 is the first state of the leading SILENCE. Its score is the sum of natural logs over
    // the two streams in use, with no transition or penalty term on the first frame.
    EXPECT_NEAR(aligner.GetScores()[0], std::log(row[0]) + std::log(dictionary->GetUnit(0)->model->Outputs(2, 0)[1]),
                1e-12);
}

TEST(HmmAligner, StepsAndDecisionsAgreeWithTheNumpyReference)
{
    REQUIRE_PYTHON_MODULE("numpy");
    std::mt19937 rng(9);
    const Sizes sizes = {3, 3, 4, 2, 2};
    // Two delays and both settings of the two switches give eight runs. The generator carries on
    // from run to run, so each has other models, references and observations.
    for (int delay : {1, 5})
        for (int begin = 0; begin < 2; ++begin)
            for (int duration = 0; duration < 2; ++duration) {
                auto dictionary = PauseDictionary(sizes, {"a", "b", "c"}, rng, 2 + static_cast<int>(rng() % 3));
                std::vector<int> codes, frames;
                std::vector<double> starts;
                double start = 0.0;
                for (int r = 0; r < 6; ++r) {
                    // Region 3 is a SILENCE; the others draw one of the units 2 to 4, and repeats
                    // may occur.
                    codes.push_back(r == 3 ? 0 : 2 + static_cast<int>(rng() % 3));
                    frames.push_back(3 + static_cast<int>(rng() % 8));
                    starts.push_back(start);
                    start += frames.back() * kPeriod;
                }
                auto reference = Reference(codes, frames);
                std::vector<unsigned char> sequence;
                for (int c : codes)
                    if (c >= 2)
                        sequence.push_back(static_cast<unsigned char>(c));
                // Three frames per state are sampled whatever the lengths of the reference
                // regions, so the observations drift against the reference times and the lag comes
                // into play.
                std::vector<Obs> obs = Sample(*dictionary, sequence, 3, rng);
                const std::vector<Obs> lead = Sample(*dictionary, {0}, 2, rng);
                obs.insert(obs.begin(), lead.begin(), lead.end());
                obs[obs.size() / 2][2] = 99; // an index outside the stream counts for nothing

                CSynthesisParams params;
                params.AlignmentPhUBeginTimeSynchronization = begin;
                params.AlignmentPhUDurationSynchronization = duration;
                CHmmAligner aligner(&params, reference->GetTrack(0, 0), dictionary.get(), nullptr, delay);
                ASSERT_EQ(aligner.GetResult(), CHmmAligner::kOk);
                std::vector<int> got;
                for (size_t f = 0; f < obs.size(); ++f) {
                    const std::array<int, 5>& o = obs[f];
                    if (f == 0)
                        aligner.StartIndices(o.data());
                    else
                        aligner.ProcessIndices(o.data());
                    // Three values are stored per frame, in the order the numpy script must return
                    // them; the failure message below relies on it to recover frame i / 3 and item
                    // i % 3.
                    got.push_back(aligner.GetBestCompositeState());
                    got.push_back(aligner.GetDecidedPosition());
                    got.push_back(aligner.GetDecidedState());
                    // With a delay of 1 there is no looking back, so the decision is the best
                    // state of the current frame.
                    if (delay == 1) {
                        EXPECT_EQ(aligner.GetDecidedPosition(), aligner.GetBestPosition());
                        EXPECT_EQ(aligner.GetDecidedState(), aligner.GetBestState());
                    }
                }
                // Numbers are written with 17 significant digits, which brings each double back
                // exactly, so differences cannot come from rounding in the text.
                Json json;
                json.Raw("{\"task\":\"align\",\"sizes\":")
                    .Raw(Json::List(std::vector<int>(sizes.begin(), sizes.end())))
                    .Raw(",\"units\":")
                    .Raw(Json::Units(*dictionary, sizes))
                    .Raw(",\"silence\":0,\"aspiration\":1,\"reference\":")
                    .Raw(Json::List(codes))
                    .Raw(",\"starts\":")
                    .Raw(Json::List(starts))
                    .Raw(",\"period\":" + Json::Number(kPeriod) + ",\"D\":" + std::to_string(delay) +
                         ",\"begin\":" + std::to_string(begin) + ",\"duration\":" + std::to_string(duration))
                    .Raw(",\"obs\":")
                    .Raw(Json::Observations(obs))
                    .Raw("}");
                const std::vector<double> reference_ = testsupport::runNumpy(ReferenceScript(), json.Text());
                // Must stop the test on a size mismatch, since the loop indexes both lists by the
                // same i.
                ASSERT_EQ(reference_.size(), got.size()) << "reference failed";
                for (size_t i = 0; i < got.size(); ++i)
                    EXPECT_EQ(got[i], static_cast<int>(reference_[i]))
                        << "D " << delay << " switches " << begin << duration << " frame " << i / 3 << " item "
                        << i % 3;
            }
}

TEST(HmmAligner, TheDelayedDecisionIsTheStateFiveFramesBackOnTheBestPath)
{
    std::mt19937 rng(12);
    auto dictionary = PauseDictionary({0, 0, 5, 0, 3}, {"a", "b"}, rng);
    auto reference = Reference({2, 3, 2}, {5, 5, 5});
    CSynthesisParams params;
    // Both aligners get the same frames and differ in the delay alone.
    CHmmAligner delayed(&params, reference->GetTrack(0, 0), dictionary.get(), nullptr, 5);
    CHmmAligner immediate(&params, reference->GetTrack(0, 0), dictionary.get(), nullptr, 1);
    const std::vector<Obs> obs = Sample(*dictionary, {0, 2, 3, 2}, 3, rng);
    std::vector<int> bestPath;
    for (size_t f = 0; f <= 10; ++f) {
        const int* o = obs[f].data();
        if (f == 0) {
            delayed.StartIndices(o);
            immediate.StartIndices(o);
        } else {
            delayed.ProcessIndices(o);
            immediate.ProcessIndices(o);
        }
    }
    // Frame 10's best state followed back five frames.
    const int s = delayed.StateBack(5);
    // PositionOfState splits a state of the whole chain into its position and, through offset, the
    // state within that unit, which is the form the decision is reported in.
    int offset = 0;
    EXPECT_EQ(delayed.GetDecidedPosition(), delayed.PositionOfState(s, &offset));
    EXPECT_EQ(delayed.GetDecidedState(), offset);
    // The delay shifts what is decided, not the search: the best state of the current frame is the
    // same for both.
    EXPECT_EQ(delayed.GetBestCompositeState(), immediate.GetBestCompositeState());
}

TEST(HmmAligner, AWindowWithoutAliveStatesKeepsTheAnswers)
{
    std::mt19937 rng(3);
    auto dictionary = PauseDictionary({0, 0, 3, 0, 0}, {"a"}, rng);
    // Unit a's outputs exclude symbol 2; the pauses' too: nothing survives a frame of symbol 2.
    for (int u = 0; u < 3; ++u) {
        CHmm& model = *dictionary->GetUnit(u)->model;
        for (int i = 0; i < model.GetStateCount(); ++i) {
            // The two halves keep the row summing to 1 while symbol 2 gets probability 0 in every
            // state of all three units.
            model.Outputs(2, i)[0] = 0.5;
            model.Outputs(2, i)[1] = 0.5;
            model.Outputs(2, i)[2] = 0.0;
        }
    }
    auto reference = Reference({2}, {8});
    CSynthesisParams params;
    CHmmAligner aligner(&params, reference->GetTrack(0, 0), dictionary.get(), nullptr, 3);
    const int good[5] = {-1, -1, 0, -1, -1};
    const int dead[5] = {-1, -1, 2, -1, -1};
    aligner.StartIndices(good);
    // With the start this makes five good frames, more than the delay of 3, so a decision is in
    // place before the dead frame comes.
    for (int f = 0; f < 4; ++f)
        aligner.ProcessIndices(good);
    const int position = aligner.GetDecidedPosition();
    const int best = aligner.GetBestPosition();
    aligner.ProcessIndices(dead);
    // The composite state shows the loss with -1, while the decided and best positions hold their
    // last values, so a caller still has a place to stay at.
    EXPECT_EQ(aligner.GetBestCompositeState(), -1);
    EXPECT_EQ(aligner.GetDecidedPosition(), position);
    EXPECT_EQ(aligner.GetBestPosition(), best);
    aligner.ProcessIndices(good);
    // A good frame does not revive the search, as no state has a living predecessor to continue
    // from.
    EXPECT_EQ(aligner.GetBestCompositeState(), -1);
}
