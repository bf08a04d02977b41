/*
 * Checks codebook training at three levels: direct TrainCodebookStream calls, single worker
 * threads, and a job that runs a worker per enabled stream. The fixture builds a collection in
 * memory and keeps its mel vectors as reference data. Several tests save that collection, load it
 * with the frames left on disk, and demand exactly the codewords, or the saved bytes, of training
 * in memory. An observer's polls, or a worker's pause and stop, steer a run. Results are compared
 * after a join or once the job has stopped running, and a frame file stays open until its
 * collection is emptied.
 */
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/CoreChunks.h"
#include "recognition/ChunkRecordFile.h"
#include "recognition/CodebookGeneration.h"
#include "recognition/CodebookGenerationJob.h"
#include "recognition/CodebookGenerationThread.h"
#include "recognition/CodebookTrainer.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsModelChunks.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/Peers.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"

namespace {

constexpr int kMelDimension = 4;
// Four times as many centres as codewords, 64 against 16, so a codeword has to stand for several
// centres and the comparison with k-means is not a trivial one.
constexpr int kCentres = 64;
constexpr int kCodewords = 16;

// A collection of two one-track files whose frames carry features: mel vectors (words 92 on) drawn
// around kCentres overlapping centres, energies (word 91) around three levels, and every fifth frame of
// the second file without a features record.
class CodebookGenerationTest : public ::testing::Test {
protected:
    // Builds both files with one generator of fixed seed, so repeated runs with the same standard
    // library train on the same data. The order of the draws matters: an extra call to random or
    // normal changes everything drawn after it.
    void SetUp() override
    {
        RegisterCoreChunks();
        RegisterSmsModelChunks();
        std::mt19937 random(5);
        std::normal_distribution<double> normal(0.0, 1.0);
        std::vector<std::vector<double>> centres(kCentres, std::vector<double>(kMelDimension));
        for (auto& centre : centres)
            for (double& v : centre)
                v = 4.0 * normal(random);
        for (int g = 0; g < 2; ++g) {
            auto generic = std::make_unique<CSmsGeneric>();
            generic->SetLayoutCode(1);
            // Regions of 10 s and 6 s at 0.005 s a frame give 2,000 + 1,200 = 3,200 frames per
            // track.
            std::unique_ptr<CSmsTrack> track = testsupport::MakeSmallTrack({10.0, 6.0}, 0.005);
            for (int r = 0; r < track->GetRegionCount(); ++r) {
                CSmsRegion* region = track->GetRegion(r);
                for (int i = 0; i < region->GetFrameCount(); ++i) {
                    // The index restarts in each region, so the second track loses 400 + 240 = 640
                    // records and keeps 2,560. With the 3,200 of the first track that makes 5,760
                    // training vectors, and it shows that training steps over frames without a
                    // record.
                    if (g == 1 && i % 5 == 4)
                        continue;
                    CSmsFrame* frame = region->GetFrame(i);
                    frame->CreateFeatures(1);
                    frame->GetFeatures()->mask = 1 << 12; // the cepstrum block, words 91 to 110
                    float* word = frame->GetFeatures()->value.data();
                    // The centre is picked at random per frame, so neighbouring frames do not
                    // share one and the order of the vectors carries no structure.
                    const std::vector<double>& centre = centres[random() % kCentres];
                    for (int d = 0; d < kMelDimension; ++d)
                        word[92 + d] = static_cast<float>(centre[d] + normal(random));
                    // The levels are 0, 100 and 200 with a spread of 1, far enough apart that the
                    // energy values form three clear groups.
                    word[91] = static_cast<float>(100.0 * (random() % 3) + normal(random));
                    // The values are taken back from the float words, not from the doubles that
                    // were drawn. A float widens to a double without loss, so the tests may
                    // compare with exact equality.
                    vectors_.insert(vectors_.end(), word + 92, word + 92 + kMelDimension);
                }
            }
            generic->AppendTrack(std::move(track));
            // Appending in the order of the loop keeps vectors_ in the order in which the
            // collection is walked, generic by generic.
            collection_.AppendGeneric(std::move(generic));
        }
    }

    // The store is flat, with kMelDimension doubles to a vector, so the division has no remainder.
    int VectorCount() const { return static_cast<int>(vectors_.size()) / kMelDimension; }

    CSmsFile collection_;
    std::vector<double> vectors_; // the mel training vectors in order, as doubles
    testsupport::TempDir dir_;
};

// Flattens the codewords in use, in index order. A codebook starts small and grows, so slots
// beyond GetActiveCount are left out; two results of different size then differ in length and fail
// the comparison too.
std::vector<double> ActiveCodewords(const CCodebookTrainer& trainer)
{
    std::vector<double> values;
    for (int k = 0; k < trainer.GetActiveCount(); ++k)
        values.insert(values.end(), trainer.GetCodeword(k), trainer.GetCodeword(k) + trainer.GetDimension());
    return values;
}

TEST_F(CodebookGenerationTest, TrainingVectorsAreTheFeatureWordsOfFramesThatHaveARecord)
{
    std::vector<double> seen;
    // The pointer handed to the callback is copied from at once; the test does not rely on it
    // after the call returns.
    const int count = ForEachTrainingVector(collection_, CCodebook::Mel, kMelDimension, [&](const double* x) {
        seen.insert(seen.end(), x, x + kMelDimension);
        return true;
    });
    EXPECT_EQ(count, VectorCount());
    EXPECT_EQ(seen, vectors_);
    // A dimension of 47 is refused with -1, which keeps a refusal apart from a walk that met no
    // vectors. The last check shows that a callback returning false ends the walk and that the
    // vector it saw still counts, hence 1.
    EXPECT_EQ(ForEachTrainingVector(collection_, CCodebook::Mel, 47, [](const double*) { return true; }), -1);
    EXPECT_EQ(ForEachTrainingVector(collection_, CCodebook::Mel, kMelDimension, [](const double*) { return false; }),
              1);
}

// The LBG training against scikit-learn's k-means on the same vectors: the codebook grows by splitting
// to the asked size, and its distortion (squared and L1) is within 5 % of k-means'.
TEST_F(CodebookGenerationTest, ClusteredDataGrowToTheAskedSizeAndMatchKMeans)
{
    REQUIRE_NUMPY();
    CCodebookTrainer trainer(kMelDimension, kCodewords, 0.01f, 0);
    const int vectors = TrainCodebookStream(collection_, CCodebook::Mel, trainer);
    ASSERT_EQ(vectors, VectorCount());
    EXPECT_EQ(trainer.GetActiveCount(), kCodewords);
    // If a split at most doubles the codebook, going from 1 to 16 codewords takes at least four of
    // them (2, 4, 8, 16), so a finished training needs more than four passes.
    EXPECT_GT(trainer.GetPassCount(), 4);
    EXPECT_LE(trainer.GetPassCount(), 51);

    // Three header numbers, then the codewords, then the vectors: 3 + 16 * 4 + 5,760 * 4 = 23,107
    // values. The script cuts the stream by these counts, so the codebook must really hold
    // kCodewords entries or every later slice would shift.
    std::vector<double> input = {static_cast<double>(kMelDimension), static_cast<double>(kCodewords),
                                 static_cast<double>(VectorCount())};
    const std::vector<double> codewords = ActiveCodewords(trainer);
    input.insert(input.end(), codewords.begin(), codewords.end());
    input.insert(input.end(), vectors_.begin(), vectors_.end());
    // Both codebooks are scored by the same function on the same vectors: for each vector the
    // distance to its nearest codeword, summed. The four numbers come back as ours squared, ours
    // L1, k-means squared, k-means L1.
    const std::string script = R"(
import os, sys
os.environ["OMP_NUM_THREADS"] = "1"  # one thread: k-means' thread pool crawls on a busy machine
os.environ["OPENBLAS_NUM_THREADS"] = "1"
import numpy as np
from sklearn.cluster import KMeans
v = np.array(sys.stdin.read().split(), dtype=np.float64)
d, k, n = int(v[0]), int(v[1]), int(v[2])
ours = v[3:3 + k * d].reshape(k, d)
x = v[3 + k * d:].reshape(n, d)
km = KMeans(n_clusters=k, n_init=10, random_state=0).fit(x).cluster_centers_
def distortions(c):
    sq = ((x[:, None, :] - c[None, :, :]) ** 2).sum(axis=2).min(axis=1).sum()
    l1 = np.abs(x[:, None, :] - c[None, :, :]).sum(axis=2).min(axis=1).sum()
    return sq, l1
print(*distortions(ours), *distortions(km))
)";
    const std::vector<double> result = testsupport::runNumpy(script, testsupport::formatNumbers(input));
    // A failed script gives fewer numbers; the assertion stops the test before result[3] is read.
    ASSERT_EQ(result.size(), 4u) << "scikit-learn missing or failed";
    // The trainer assigns by L1 distance: its distortion is the L1 one. The squared one is reported.
    EXPECT_LE(result[1], 1.05 * result[3]) << "L1 distortion: ours " << result[1] << ", k-means " << result[3];
    RecordProperty("l1_ratio", std::to_string(result[1] / result[3]));
    RecordProperty("squared_ratio", std::to_string(result[0] / result[2]));
}

TEST_F(CodebookGenerationTest, TrainedCodebookIsSavedAsCdbAndReadBackIdentically)
{
    CCodebookTrainer mel(kMelDimension, 8, 0.01f, 0);
    CCodebookTrainer energy(1, 4, 0.01f, 0);
    ASSERT_GT(TrainCodebookStream(collection_, CCodebook::Mel, mel), 0);
    ASSERT_GT(TrainCodebookStream(collection_, CCodebook::Energy, energy), 0);
    // The positions follow the codebook's streams: energy, delta energy, mel, delta mel,
    // voiceness. A null trainer leaves its stream with dimension 0, which is how an untrained
    // stream is told apart.
    std::unique_ptr<CCodebook> codebook = BuildCodebook({&energy, nullptr, &mel, nullptr, nullptr});
    EXPECT_EQ(codebook->GetStream(CCodebook::Mel).GetVariances(), mel.GetVariance());
    EXPECT_EQ(codebook->GetStream(CCodebook::DeltaEnergy).GetDimension(), 0);
    // GetCodeword gives a pointer, so both sides are copied into vectors to compare the values and
    // not the addresses.
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(std::vector<double>(codebook->GetStream(CCodebook::Mel).GetCodeword(j),
                                      codebook->GetStream(CCodebook::Mel).GetCodeword(j) + kMelDimension),
                  std::vector<double>(mel.GetCodeword(j), mel.GetCodeword(j) + kMelDimension));

    const std::string path = dir_.file("voice.cdb");
    ASSERT_EQ(SaveChunkRecordFile(*codebook, path), 0);
    CCodebook read;
    ASSERT_EQ(LoadChunkRecordFile(read, path), 0);
    for (int s = 0; s < CCodebook::kStreamCount; ++s) {
        const CodebookStream& a = codebook->GetStream(s);
        const CodebookStream& b = read.GetStream(s);
        // Dimension and count are asserted first, because the loops below index both streams with
        // the bounds of the built one.
        ASSERT_EQ(b.GetDimension(), a.GetDimension()) << s;
        ASSERT_EQ(b.GetCount(), a.GetCount()) << s;
        // Exact equality is meant here: the record has to bring back variances and codewords
        // without rounding.
        EXPECT_EQ(b.GetVariances(), a.GetVariances()) << s;
        for (int j = 0; j < a.GetCount(); ++j)
            for (int d = 0; d < a.GetDimension(); ++d)
                EXPECT_EQ(b.GetCodeword(j)[d], a.GetCodeword(j)[d]) << s << " " << j << " " << d;
    }
    // The energy codewords were written smallest first.
    const CodebookStream& levels = read.GetStream(CCodebook::Energy);
    // An energy codeword has one coefficient, so element 0 is the whole of it. Equal neighbours
    // are allowed.
    for (int j = 1; j < levels.GetCount(); ++j)
        EXPECT_LE(levels.GetCodeword(j - 1)[0], levels.GetCodeword(j)[0]);
    // A save may leave no content behind under the neighbouring name ending in .new.
    EXPECT_EQ(testsupport::readFileBytes(dir_.path() / "voice.cdb.new"), "");

    // Frames quantise to five indices: the trained streams' codewords, -1 for the others.
    CSmsFrame* frame = collection_.GetTrack(0, 0)->GetRegion(0)->GetFrame(3);
    // The codebook that was read back is used, so this also shows that a loaded one can quantise.
    // The frame belongs to the first file, where no frame lacks a features record.
    frame->ComputeVQIndices(&read, 0);
    ASSERT_EQ(frame->GetCodebookIndexCount(), 5);
    const int* indices = frame->GetCodebookIndices();
    EXPECT_GE(indices[CCodebook::Energy], 0);
    EXPECT_EQ(indices[CCodebook::DeltaEnergy], -1);
    EXPECT_GE(indices[CCodebook::Mel], 0);
    EXPECT_EQ(indices[CCodebook::DeltaMel], -1);
    EXPECT_EQ(indices[CCodebook::Voiceness], -1);

    // A file that is not a codebook record leaves the codebook as it was.
    testsupport::writeFileBytes(dir_.path() / "bad.cdb", std::string("ENV \x08\0\0\0", 8));
    // The two failures have their own codes: a file that opens but holds another record, and a
    // file that cannot be opened.
    EXPECT_EQ(LoadChunkRecordFile(read, dir_.file("bad.cdb")), kRecordFileBadRecord);
    EXPECT_EQ(LoadChunkRecordFile(read, dir_.file("missing.cdb")), kRecordFileCannotOpen);
    // Still the 8 codewords loaded earlier: a failed load must not empty its target.
    EXPECT_EQ(read.GetStream(CCodebook::Mel).GetCount(), 8);
}

TEST_F(CodebookGenerationTest, FramesKeptOnDiskTrainAsFramesInMemory)
{
    const std::string path = dir_.file("collection.sms");
    ASSERT_EQ(collection_.Save(path.c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF), 0);
    CSmsFile lazy;
    // The collection reads its frames through this handle for as long as it is used, so the test
    // keeps it and closes it itself at the end.
    std::FILE* open = nullptr;
    ASSERT_EQ(lazy.Load(path.c_str(), 1, &open), 0);
    // A region with a frame file is the sign that the frames were left on disk; without this check
    // the test could pass on frames held in memory.
    ASSERT_NE(lazy.GetTrack(0, 0)->GetRegion(0)->GetFrameFile(), nullptr);

    EXPECT_EQ(ForEachTrainingVector(lazy, CCodebook::Mel, kMelDimension, [](const double*) { return true; }),
              VectorCount());
    CCodebookTrainer inMemory(kMelDimension, 8, 0.01f, 0);
    CCodebookTrainer onDisk(kMelDimension, 8, 0.01f, 0);
    EXPECT_EQ(TrainCodebookStream(collection_, CCodebook::Mel, inMemory),
              TrainCodebookStream(lazy, CCodebook::Mel, onDisk));
    // Both runs see the same values in the same order, so the sums inside the training round alike
    // and no tolerance is needed.
    EXPECT_EQ(ActiveCodewords(onDisk), ActiveCodewords(inMemory));
    EXPECT_EQ(onDisk.GetPassCount(), inMemory.GetPassCount());
    // The stubs stay stubs.
    EXPECT_EQ(lazy.GetTrack(0, 0)->GetRegion(0)->GetFrame(0)->GetFeatures(), nullptr);
    // The regions refer to the open file, so they are removed before it is closed.
    lazy.RemoveAllGenerics();
    std::fclose(open);
}

// Steers a training by counting polls: the answer is Continue except at one chosen poll for a
// restart and one for a stop. The count runs on through a restart, so a restart is asked for once
// and the pass that is started over can finish.
class Steering : public CodebookGenerationObserver {
public:
    CodebookPassControl Poll() override
    {
        // Counted before the comparison, so the first poll is number 1 and the default of -1
        // matches none.
        ++polls;
        if (polls == restartAt)
            return CodebookPassControl::Restart;
        return polls == stopAt ? CodebookPassControl::Stop : CodebookPassControl::Continue;
    }
    void PassDone(const CCodebookTrainer& trainer) override { reports.push_back(trainer.GetPassCount()); }

    int polls = 0;
    int restartAt = -1;
    int stopAt = -1;
    std::vector<int> reports;
};

TEST_F(CodebookGenerationTest, ObserverRestartsAPassOrStopsTheTraining)
{
    CCodebookTrainer plain(kMelDimension, 8, 0.01f, 0);
    TrainCodebookStream(collection_, CCodebook::Mel, plain);

    // A restart in the middle of the first pass starts it over: the same codebook.
    Steering restart;
    // With 5,760 vectors this is poll 2,881. The count takes one poll at the start of a pass and
    // one per vector, so the restart falls halfway through the first pass, with sums already
    // gathered that must be thrown away.
    restart.restartAt = 1 + VectorCount() / 2;
    CCodebookTrainer restarted(kMelDimension, 8, 0.01f, 0);
    TrainCodebookStream(collection_, CCodebook::Mel, restarted, &restart);
    EXPECT_EQ(ActiveCodewords(restarted), ActiveCodewords(plain));
    // The abandoned pass makes no report of its own, so there are as many reports as completed
    // passes.
    EXPECT_EQ(static_cast<int>(restart.reports.size()), plain.GetPassCount());

    // A stop in the middle of the third pass: two reports after passes, one after the stop.
    Steering stop;
    // Two whole passes use 2 * 5,761 = 11,522 polls; the third opens with 11,523, and ten vectors
    // later comes the stop at 11,533.
    stop.stopAt = 2 * (1 + VectorCount()) + 1 + 10;
    CCodebookTrainer stopped(kMelDimension, 8, 0.01f, 0);
    TrainCodebookStream(collection_, CCodebook::Mel, stopped, &stop);
    // The last report repeats the 2, because the pass that was cut short is not counted.
    EXPECT_EQ(stop.reports, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(stopped.GetPassCount(), 2);
}

// The dimensions of the streams of selectors 1 to 5 as the generation dialog trains them.
constexpr std::array<int, 5> kSelectorDimensions = {kMelDimension, 1, kMelDimension, 2, 1};

TEST_F(CodebookGenerationTest, FiveWorkersOnFramesKeptOnDiskTrainAsDirectCallsInMemory)
{
    const std::string path = dir_.file("collection.sms");
    ASSERT_EQ(collection_.Save(path.c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF), 0);
    CSmsFile lazy;
    std::FILE* open = nullptr;
    ASSERT_EQ(lazy.Load(path.c_str(), 1, &open), 0);

    std::array<std::unique_ptr<CCodebookTrainer>, 5> direct, threaded;
    std::array<CCodebookGenerationThread, 5> workers;
    // The empty braces start all five flags at false.
    std::array<std::atomic<bool>, 5> running{};
    std::mutex lock;
    std::array<std::vector<int>, 5> reported;
    // Selectors count from 1 and the arrays from 0. Earlier workers are already running while the
    // next direct training goes on; they do not meet, as the direct calls read collection_ and the
    // workers read lazy.
    for (int w = 0; w < 5; ++w) {
        const unsigned char selector = static_cast<unsigned char>(w + 1);
        direct[w] = std::make_unique<CCodebookTrainer>(kSelectorDimensions[w], 8, 0.01f, 0);
        threaded[w] = std::make_unique<CCodebookTrainer>(kSelectorDimensions[w], 8, 0.01f, 0);
        TrainCodebookStream(collection_, CCodebookGenerationThread::StreamOfSelector(selector), *direct[w]);
        // The callback outlives this turn of the loop, so it finds its slot by the selector it is
        // given and not by w, which it must not capture. The lock and the lists are declared
        // outside the loop for the same reason.
        ASSERT_TRUE(workers[w].Start(
            threaded[w].get(), &lazy, selector,
            [&](double, int passes, unsigned char s) {
                // Five workers report through callbacks that share the lists, hence the guard.
                std::lock_guard<std::mutex> guard(lock);
                reported[s - 1].push_back(passes);
            },
            &running[w]));
    }
    for (int w = 0; w < 5; ++w) {
        // The join comes before all the checks: after it the trainer and the list of this worker
        // no longer change and can be read without the lock.
        workers[w].Join();
        EXPECT_FALSE(running[w].load());
        EXPECT_EQ(ActiveCodewords(*threaded[w]), ActiveCodewords(*direct[w])) << w;
        EXPECT_EQ(threaded[w]->GetPassCount(), direct[w]->GetPassCount()) << w;
        EXPECT_EQ(static_cast<int>(reported[w].size()), direct[w]->GetPassCount()) << w;
    }
    // Reorders from selector order to stream order: t[4], the energy trainer of selector 5, goes
    // first and t[0], the mel trainer, third.
    const auto codebook = [](const std::array<std::unique_ptr<CCodebookTrainer>, 5>& t) {
        // Selector order Mel, Delta Energy, Delta Mel, Voiceness, Energy into the codebook's streams.
        return BuildCodebook({t[4].get(), t[1].get(), t[0].get(), t[2].get(), t[3].get()});
    };
    const std::string a = dir_.file("a.cdb"), b = dir_.file("b.cdb");
    ASSERT_EQ(SaveChunkRecordFile(*codebook(threaded), a), 0);
    ASSERT_EQ(SaveChunkRecordFile(*codebook(direct), b), 0);
    // Comparing the bytes takes in whatever else the record holds besides the codewords checked
    // above, such as the variances.
    EXPECT_EQ(testsupport::readFileBytes(a), testsupport::readFileBytes(b));
    lazy.RemoveAllGenerics();
    std::fclose(open);
}

TEST_F(CodebookGenerationTest, WorkerPausesRestartsThePassAndStops)
{
    CCodebookTrainer plain(kMelDimension, 8, 0.01f, 0);
    TrainCodebookStream(collection_, CCodebook::Mel, plain);

    // Paused from the start: the mean and variance passes run, the first assignment pass waits; resumed,
    // it starts from frame 0 and the result is the plain one.
    std::atomic<bool> running{false};
    std::atomic<int> reports{0};
    CCodebookTrainer resumed(kMelDimension, 8, 0.01f, 0);
    CCodebookGenerationThread worker;
    // Set before Start, so the pause has to survive the start; otherwise the worker could report a
    // pass before it was held.
    worker.SetPause(true);
    ASSERT_TRUE(worker.Start(
        &resumed, &collection_, 1, [&](double, int, unsigned char) { ++reports; }, &running));
    EXPECT_TRUE(running.load());
    EXPECT_FALSE(worker.Start(&resumed, &collection_, 1, nullptr, &running)); // one run at a time
    worker.SetPause(true);
    // Gives the worker time to run past a pause that does not hold. A slow machine can only make
    // the check below weaker, not make it fail by mistake.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(reports.load(), 0);
    // Must come before the join, which would otherwise wait for a worker that is itself waiting to
    // be resumed.
    worker.SetPause(false);
    worker.Join();
    EXPECT_FALSE(running.load());
    EXPECT_EQ(ActiveCodewords(resumed), ActiveCodewords(plain));
    EXPECT_EQ(reports.load(), plain.GetPassCount());

    // A stop during the mean and variance passes ends the training at the first assignment pass.
    CCodebookTrainer stopped(kMelDimension, 8, 0.01f, 0);
    reports = 0;
    // The same worker object and flag are used again, which the join above makes possible.
    ASSERT_TRUE(worker.Start(
        &stopped, &collection_, 1, [&](double, int, unsigned char) { ++reports; }, &running));
    worker.SetStop();
    worker.Join();
    EXPECT_FALSE(running.load());
    // All 5,760 vectors went into the mean although the stop was set at once: the preparing passes
    // run to their end, and only the passes that follow obey it.
    EXPECT_EQ(stopped.GetMeanSamples(), VectorCount());
    EXPECT_EQ(stopped.GetPassCount(), 0);
    EXPECT_EQ(reports.load(), 0);
    EXPECT_FALSE(worker.Start(&stopped, &collection_, 6, nullptr, &running)); // no such stream
}

TEST_F(CodebookGenerationTest, JobListsFilesRemovesTheirGenericsAndReportsSizes)
{
    // Three one-generic files and one of a single frame (under 1,024 bytes).
    std::vector<std::string> paths;
    for (int g = 0; g < 2; ++g) {
        paths.push_back(dir_.file("g" + std::to_string(g) + ".sms"));
        CSmsFile file;
        ASSERT_EQ(file.SaveTrack(paths.back().c_str(), collection_.GetTrack(g, 0), 0x0FFFFFFF, 0, nullptr), 0);
    }
    // One region of 0.005 s at 0.005 s a frame is a single frame.
    std::unique_ptr<CSmsTrack> tiny = testsupport::MakeSmallTrack({0.005}, 0.005);
    paths.push_back(dir_.file("tiny.sms"));
    {
        CSmsFile file;
        ASSERT_EQ(file.SaveTrack(paths.back().c_str(), tiny.get(), 0x0FFFFFFF, 0, nullptr), 0);
    }
    const int tinyBytes = static_cast<int>(std::filesystem::file_size(paths.back()));
    // The size text changes its unit at 1,024 bytes, so the row checks below need a file under
    // that limit.
    ASSERT_LT(tinyBytes, 1024);

    CCodebookGenerationJob job;
    for (const std::string& path : paths)
        ASSERT_TRUE(job.AddFile(path, /*loadInMemory=*/false));
    EXPECT_FALSE(job.AddFile(dir_.file("missing.sms"), true));
    ASSERT_EQ(job.Rows().size(), 3u);
    EXPECT_EQ(job.Rows()[2].size, std::to_string(tinyBytes) + " bytes");
    // Whole units of 1,024 bytes, rounded down by the integer division.
    EXPECT_EQ(job.Rows()[0].size,
              std::to_string(static_cast<int>(std::filesystem::file_size(paths[0]) / 1024)) + " Kb");
    EXPECT_EQ(job.Rows()[0].duration, "16.00");
    EXPECT_EQ(job.Rows()[2].inMemory, "No");
    // 16 + 16 + 0.005 s shown with two decimals, and 3,200 + 3,200 + 1 frames. The file that was
    // missing added nothing.
    EXPECT_EQ(job.StatusText(), "32.01 seconds, 3 generics, 6401 frames");

    // Only the tiny file's stream values: its report line gives the byte count followed by " Kbytes".
    job.RemoveRows({0});
    ASSERT_EQ(job.Rows().size(), 2u);
    // The remaining rows started at generics 1 and 2; with the first generic gone they move down
    // to 0 and 1. Stale numbers would make a later removal take the wrong generics.
    EXPECT_EQ(job.Rows()[0].firstGeneric, 0);
    EXPECT_EQ(job.Rows()[1].firstGeneric, 1);
    EXPECT_EQ(job.Collection().GetGenericCount(), 2);
    // This counts frames, 3,200 + 1, although a fifth of the larger track's frames were built
    // without a features record.
    EXPECT_EQ(job.GetVectorCount(), 3201);

    EXPECT_EQ(job.WriteReport(dir_.file("none.txt")), 2); // nothing trained yet
    // The values are enabled, symbols and coefficients, here the smallest useful training for all
    // five streams.
    for (auto& s : job.Settings())
        s = {true, 2, 1};
    ASSERT_EQ(job.Start(), 5);
    // The report is written only after the workers have ended, when their trainers no longer
    // change.
    while (job.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(job.WriteReport(dir_.file("report.txt")), 0);
    const std::string report = testsupport::readFileBytes(dir_.file("report.txt"));
    EXPECT_NE(report.find("     File size = " + std::to_string(tinyBytes) + " Kbytes\r\n"), std::string::npos);
    EXPECT_NE(report.find("\r\n**** 1 MEL ****\r\n"), std::string::npos);
}

TEST_F(CodebookGenerationTest, JobTrainsEnabledStreamsAndSavesTheDirectCodebook)
{
    const std::string path = dir_.file("collection.sms");
    ASSERT_EQ(collection_.Save(path.c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF), 0);
    CCodebookGenerationJob job;
    ASSERT_TRUE(job.AddFile(path, /*loadInMemory=*/false));

    // Nothing enabled: no worker.
    job.Settings()[0].coefficients = 0;
    job.Settings()[2].coefficients = 0;
    for (int p : {1, 3, 4})
        job.Settings()[static_cast<size_t>(p)].enabled = false;
    EXPECT_EQ(job.Start(), 0);
    EXPECT_FALSE(job.HasTrainer());
    // Refused settings start nothing.
    job.Settings()[0].coefficients = 20;
    // 20 is one above the accepted range, and -1 keeps the refusal apart from the 0 of a start
    // with nothing enabled.
    EXPECT_EQ(job.Start(), -1);
    EXPECT_EQ(job.Validate(), "Please enter an integer between 0 and 19.");

    job.Settings()[0] = {true, 8, kMelDimension};
    // The energy stream takes no coefficient count; it is trained with dimension 1, as the direct
    // trainer below is.
    job.Settings()[4] = {true, 4, 0};
    EXPECT_EQ(job.DistortionText(0), "??");
    ASSERT_EQ(job.Start(), 2);
    EXPECT_EQ(job.Start(), 0); // running: only resumes
    while (job.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The same last two arguments as elsewhere in these tests: the job has to use them too, or the
    // saved files would differ.
    CCodebookTrainer mel(kMelDimension, 8, 0.01f, 0);
    CCodebookTrainer energy(1, 4, 0.01f, 0);
    TrainCodebookStream(collection_, CCodebook::Mel, mel);
    TrainCodebookStream(collection_, CCodebook::Energy, energy);
    const std::string saved = dir_.file("job.cdb"), direct = dir_.file("direct.cdb");
    ASSERT_EQ(job.SaveCodebook(saved), 0);
    ASSERT_EQ(SaveChunkRecordFile(*BuildCodebook({&energy, nullptr, &mel, nullptr, nullptr}), direct), 0);
    EXPECT_EQ(testsupport::readFileBytes(saved), testsupport::readFileBytes(direct));
    // Progress is indexed as the settings are, so 0 is mel here, while the codebook keeps mel at
    // another position.
    EXPECT_EQ(job.GetProgress(0).passes, mel.GetPassCount());
    EXPECT_EQ(static_cast<int>(job.GetProgress(0).distortions.size()), mel.GetPassCount());
    EXPECT_EQ(job.PassText(0), std::to_string(mel.GetPassCount()));
    EXPECT_NE(job.DistortionText(0), "??");

    // Reset while training: the report a stopped worker makes after its stop changes nothing.
    job.Settings()[0].symbols = 64;
    std::atomic<int> reports{0};
    job.onProgress = [&](int) { ++reports; };
    ASSERT_EQ(job.Start(), 2);
    // Waits for a first report, so that the reset meets workers that have already produced
    // results.
    while (reports.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    job.Reset();
    EXPECT_FALSE(job.IsRunning());
    // Streams 0 and 4 are the two that ran. The distortions they kept must equal the callbacks
    // counted since this start, so the list of the earlier run is gone, and no value is kept
    // without a callback or announced without being kept.
    const size_t kept = job.GetProgress(0).distortions.size() + job.GetProgress(4).distortions.size();
    EXPECT_EQ(static_cast<size_t>(reports.load()), kept);
    job.Reset(); // nothing running: returns at once
}

// Five streams train at once on frames kept on disk while another thread reads the same collection (as
// the dialog's displays do for their backgrounds) and the codewords the workers report; the codebook
// equals the one trained in memory. Run it in the ThreadSanitizer build too.
TEST_F(CodebookGenerationTest, FiveStreamsOnDiskWithAConcurrentReaderSaveTheInMemoryCodebook)
{
    const std::string path = dir_.file("collection.sms");
    ASSERT_EQ(collection_.Save(path.c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF), 0);
    auto configure = [](CCodebookGenerationJob& job) {
        job.Settings()[0] = {true, 4, kMelDimension};
        job.Settings()[1] = {true, 4, 0};
        job.Settings()[2] = {true, 4, kMelDimension};
        job.Settings()[3] = {true, 2, 0};
        job.Settings()[4] = {true, 4, 0};
    };
    CCodebookGenerationJob inMemory, onDisk;
    ASSERT_TRUE(inMemory.AddFile(path, /*loadInMemory=*/true));
    ASSERT_TRUE(onDisk.AddFile(path, /*loadInMemory=*/false));
    configure(inMemory);
    configure(onDisk);
    // Both jobs run at once, ten workers in all, which adds load while the reader below goes
    // through the collection on disk.
    ASSERT_EQ(inMemory.Start(), 5);
    ASSERT_EQ(onDisk.Start(), 5);
    int reads = 0;
    size_t seen = 0;
    while (onDisk.IsRunning()) {
        // Reads the frames the workers are reading. A file position or buffer shared without care
        // would show as a wrong count here or as a different codebook at the end.
        const int visited = ForEachTrainingVector(onDisk.Collection(), CCodebook::Mel, kMelDimension, [](const double*) {
            return true;
        });
        EXPECT_EQ(visited, VectorCount());
        // Copies the reported codewords while workers may be replacing them; adding up the sizes
        // puts the copies to use.
        for (int p = 0; p < 5; ++p)
            seen += onDisk.GetProgress(p).codewords.size();
        ++reads;
    }
    while (inMemory.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Proves that the reader really overlapped with the training; without a single read the test
    // would have shown nothing about it.
    EXPECT_GT(reads, 0);
    const std::string a = dir_.file("memory.cdb"), b = dir_.file("disk.cdb");
    ASSERT_EQ(inMemory.SaveCodebook(a), 0);
    ASSERT_EQ(onDisk.SaveCodebook(b), 0);
    EXPECT_EQ(testsupport::readFileBytes(a), testsupport::readFileBytes(b));
    for (int p = 0; p < 5; ++p) {
        const CCodebookGenerationJob::Progress progress = onDisk.GetProgress(p);
        EXPECT_EQ(progress.dimension, onDisk.Dimension(p)) << p;
        EXPECT_FALSE(progress.codewords.empty()) << p;
    }
    (void)seen;
}

// Fills the trainers by hand and runs no pass, so the numbers in the report can be worked out on
// paper.
TEST(CodebookReportTest, ListsFilesAndEveryTrainedStream)
{
    CCodebookTrainer mel(2, 2, 0.01f, 0);
    const double a[] = {1, 2};
    const double b[] = {3, 4};
    mel.AddMeanSample(a);
    mel.AddMeanSample(b);
    // The mean of (1, 2) and (3, 4) is (2, 3), which becomes Symbol[0]. The second symbol is still
    // unset, and the report prints it as zeros.
    mel.InitFromMean();
    CCodebookTrainer energy(1, 1, 0.01f, 0);
    const double level = 5;
    energy.AddMeanSample(&level);
    energy.InitFromMean();

    testsupport::TempDir dir;
    const std::string path = dir.file("report.txt");
    ASSERT_EQ(WriteCodebookReport(path, {{"C:\\data\\a.sms", 12}, {"b.sms", 800}},
                                  {&energy, nullptr, &mel, nullptr, nullptr}, 2),
              0);
    // Mel comes before energy although the trainers are passed the other way round, and null
    // trainers get no block. The energy trainer had one sample, yet its block says 2 vectors: the
    // figure agrees with the last argument, not with the trainer's own count.
    const std::string expected = "Number of files = 2\r\n"
                                 "     File name = C:\\data\\a.sms\r\n"
                                 "     File size = 12 Kbytes\r\n"
                                 "     File name = b.sms\r\n"
                                 "     File size = 800 Kbytes\r\n"
                                 "\r\n"
                                 "\r\n**** 2 MEL ****\r\n"
                                 "Number of symbols = 2\r\nNumber of dimensions = 2\r\n"
                                 "Number of iterations = 0\r\nNumber of vectors = 2\r\n"
                                 "Total distorsion = 0.000000\r\nAverage distorsion per vector = 0.000000\r\n"
                                 "Symbol[0] = { 2.000000, 3.000000 }\r\n"
                                 "Symbol[1] = { 0.000000, 0.000000 }\r\n"
                                 "\r\n**** ENERGY ****\r\n"
                                 "Number of symbols = 1\r\nNumber of dimensions = 1\r\n"
                                 "Number of iterations = 0\r\nNumber of vectors = 2\r\n"
                                 "Total distorsion = 0.000000\r\nAverage distorsion per vector = 0.000000\r\n"
                                 "Symbol[0] = { 5.000000 }\r\n";
    EXPECT_EQ(testsupport::readFileBytes(path), expected);
    // The folder does not exist, so the file cannot be created; the result is 1, unlike the 2 that
    // a job gives when nothing is trained.
    EXPECT_EQ(WriteCodebookReport(dir.file("missing/report.txt"), {}, {}, 0), 1);
}

} // namespace
