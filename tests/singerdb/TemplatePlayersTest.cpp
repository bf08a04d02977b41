// The articulation and model-space players on the null sound device, over a phoneme model made of
// the demo singer's analysed vowels (scripts/make-demo-singer.sh): the repetition with its silence,
// the pitch variation, the slope change, the path and free modes with the model-space window's
// messages, and bad input ending at once. Run these under the ThreadSanitizer build too
// (LUMEROS_TEST_REGEX=TemplatePlayer scripts/build.sh tsan).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "core/Envelope.h"
#include "platform/Sync.h"
#include "platform/WindowHandle.h"
#include "singerdb/ModelSpace.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/PlaySmsArticulationThread.h"
#include "singerdb/PlaySmsModelSpaceThread.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/SingerTemplate.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/StaticInit.h"
#include "support/NullDevices.h"
#include "support/PlaybackCycles.h"
#include "support/UnitDictionary.h"
#include "support/WaitUntil.h"
#include "synthesis/PitchMicroVariation.h"

namespace fs = std::filesystem;
using testsupport::NullDevices;
using testsupport::WaitUntil;

namespace {

const fs::path kDemo = LUMEROS_DEMO_SINGER;
// Passed to CopyTo both when SetUp captures a frame and when GetFrame hands it out, so the players
// get the same selection of data that was captured.
constexpr unsigned kRows = 0x7E00000;
// 256 / 44100 s is the same time as 128 / 22050 s, about 5.8 ms, so one frame of GetTemplateTiming
// fills one hop of output and hop numbers can be compared with frame counts.
constexpr int kHop = 128; // samples per frame at 22050 Hz with the players' frame period

// A phoneme model over one analysed frame per demo vowel (the middle voiced frame of its steady
// region), whatever the key; it counts its calls.
class DemoPhonemes : public CPhonemeModel {
public:
    int GetFrame(CSmsFrame* out, int phoneme, float, float, float key, int, int) override
    {
        // Counted before the lookup, so a request for an unknown phoneme counts too. The tests
        // read a count of zero as proof that the model was not asked at all.
        calls.fetch_add(1);
        const auto it = frames.find(phoneme);
        // An unknown phoneme is reported with 1 and leaves the output frame as it came; 0 means
        // the frame was filled.
        if (it == frames.end())
            return 1;
        out->AllocatePitch(0);
        // The cents flag has to go before the key is stored, or the stored number would be taken
        // for cents instead of a plain pitch.
        out->SetFlags(out->GetFlags() & ~CSmsFrame::PitchInCents);
        out->SetStoredPitch(key);
        it->second.CopyTo(out, kRows, 0);
        return 0;
    }
    int HasTemplate(int, int phoneme) const override { return frames.count(phoneme) ? 1 : 0; }
    int GetTemplateTiming(float* nyquist, double* framePeriod) const override
    {
        *nyquist = 11025.0f;
        *framePeriod = 256.0 / 44100.0;
        // The Nyquist frequency of 11025 Hz belongs to a rate of 22050 Hz. The harmonic counts
        // expected below, such as 11025 / 200 = 55, and the hop size both depend on these two
        // values.
        return 0;
    }
    // Filled in SetUp and just looked up while a player runs, so it needs no lock. A test that
    // changes the frames does so without starting a thread.
    std::map<int, CSmsFrame> frames;
    // Atomic because the player's thread adds to it while the test thread reads or resets it.
    std::atomic<int> calls{0};
};

// Holds a singer template whose phoneme model answers for the vowels a, e and o. The database is
// needed during SetUp alone; after that the model works from its own copies, so each test may
// alter them freely.
class TemplatePlayers : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        ASSERT_TRUE(fs::is_regular_file(kDemo / "demo.dat")) << "the test build makes " << kDemo;
        auto db = CSingerDB::Open((kDemo / "demo" / "singer.inf").string());
        ASSERT_TRUE(db);
        auto* category = dynamic_cast<CChunkArray*>(db->GetVoiceDB()->GetStationaryList()->FindChild("demo"));
        ASSERT_TRUE(category);
        for (const char* vowel : {"a", "e", "o"}) {
            auto* unit = dynamic_cast<CStationaryUnit*>(category->FindChild(vowel));
            ASSERT_TRUE(unit) << vowel;
            std::unique_ptr<CSmsRegion> region = unit->GetPhU(2)->LoadEpRRegion(1);
            ASSERT_TRUE(region && region->GetFrameCount() > 0) << vowel;
            // The middle frame lies furthest from both ends of the region: with 41 frames it is
            // index 20. The assertion above guarantees at least one frame, so the index is valid.
            const CSmsFrame* frame = region->GetFrame(region->GetFrameCount() / 2);
            // The slope tests read or clear the excitation, so a vowel analysed without one is
            // refused here and not discovered later as a puzzling number.
            ASSERT_TRUE(frame->HasExcitation(0)) << vowel;
            // A copy is needed because the region is freed at the end of this iteration and the
            // database when SetUp returns.
            frame->CopyTo(&model_->frames[unit->id], kRows, 0);
            codes_.push_back(unit->id);
        }
        // The demo dictionary's units, so that articulations can tell voiced phonemes.
        auto* dictionary = new CPhoneticDictionary;
        testsupport::AddUnits(*dictionary, {{"a"}, {"e"}, {"i"}, {"o"}, {"u"}, {"m"}, {"n"}, {"l"}, {"s", 0, 1},
                                            {"t", 0, 1}});
        model_->SetDictionary(dictionary, /*owned=*/1);
        template_.SetPhonemeModel(model_, /*owned=*/1);
    }

    // Declared first, so it is constructed before the model and the template and destroyed after
    // them.
    CStaticInit init_;
    // The template takes this object over at the end of SetUp and deletes it. The pointer is kept
    // so that tests can read the call count and reach the frames.
    DemoPhonemes* model_ = new DemoPhonemes;
    CSingerTemplate template_;
    std::vector<int> codes_; // a, e, o
};

// Stands in for the object that starts a player: a flag that is nonzero during playback, a latch
// set at the end and the output mode. The player keeps pointers to all three, so an Owner must
// outlive its player; the tests declare it first for that reason.
struct Owner {
    std::atomic<int> playing{0};
    platform::DoneLatch done;
    unsigned char outputMode = 1;
    void Link(CPlaybackThread& player)
    {
        player.link.playingFlag = &playing;
        player.link.doneEvent = &done;
        player.link.outputMode = &outputMode;
    }
};

// Root mean square of each hop of the stream.
std::vector<double> HopLevels(const std::vector<std::int16_t>& s)
{
    std::vector<double> levels;
    // A rest shorter than a hop is dropped: 300 samples give two levels and the last 44 samples
    // are ignored.
    for (size_t i = 0; i + kHop <= s.size(); i += kHop) {
        double sum = 0.0;
        for (int k = 0; k < kHop; ++k)
            sum += static_cast<double>(s[i + k]) * s[i + k];
        levels.push_back(std::sqrt(sum / kHop));
    }
    return levels;
}

// An envelope with the same value at both ends, so the result does not depend on the time at which
// a player reads it. The range is set before the points and is wide enough for the values used
// here, from -12 to 6.
std::unique_ptr<CEnvelope> Constant(float value)
{
    auto e = std::make_unique<CEnvelope>(0);
    e->SetRange(-1000.0f, 1000.0f);
    e->AddPoint(0.0, value);
    e->AddPoint(1.0, value);
    return e;
}

// The model-space window's side: the messages posted to its handle. With takesAtOnce set, the window
// handles each message as it arrives and clears that pending flag.
class RecordingTarget : public platform::MessageTarget {
public:
    void enqueue(const platform::PostedMessage& message) override
    {
        // Messages arrive from the player's thread while the test thread may be reading or
        // clearing the list.
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(message);
        // Clearing the flag lets the player post its next redraw; while it stays set, the window
        // still counts as having one to handle.
        if (takesAtOnce)
            takesAtOnce->store(0);
    }
    // A plain pointer that enqueue reads without protection of its own, so it has to be set while
    // no player is running. Null leaves the pending flag alone.
    std::atomic<int>* takesAtOnce = nullptr;
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.clear();
    }
    // Returns a copy made under the lock, so the caller can walk through it while further messages
    // come in.
    std::vector<platform::PostedMessage> Messages()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

private:
    std::mutex mutex_;
    std::vector<platform::PostedMessage> messages_;
};

// The limit itself does not pass, and an empty list does, so a test that relies on this must make
// sure by other means that something was played.
bool AllBelow(const std::vector<double>& levels, double limit)
{
    return std::all_of(levels.begin(), levels.end(), [limit](double v) { return v < limit; });
}

} // namespace

TEST(CumulativePitchVariation, SmallChangesAreFollowedAndJumpsRestart)
{
    const std::vector<float>& table = PitchMicroVariationTable(0);
    // The table advances by one entry per call, which is why the expected factors run from
    // table[0] to table[4]. Each check depends on the calls before it, so they cannot be
    // reordered.
    CumulativePitchVariation v;
    const float s0 = v.Apply(200.0f, 0, 1.0);
    EXPECT_FLOAT_EQ(s0, 200.0f * table[0]);
    // +10 %: followed by the same amount.
    const float s1 = v.Apply(220.0f, 0, 1.0);
    // The source rose by 20 Hz, and that difference is added to the previous output s0, not to the
    // source pitch; the sum is then multiplied by the next table entry.
    EXPECT_NEAR(s1, (s0 + 20.0f) * table[1], 1e-3);
    // +30 %: restarts from the source pitch.
    const float s2 = v.Apply(286.0f, 0, 1.0);
    // 286 is 1.3 times 220. After such a jump the previous output is forgotten and the new source
    // pitch is the base.
    EXPECT_NEAR(s2, 286.0f * table[2], 1e-3);
    // Unvoiced, then voiced again: restarts.
    EXPECT_EQ(v.Apply(0.0f, 0, 1.0), 0.0f);
    // Index 4 and not 3: the unvoiced call returned zero but still used up an entry.
    EXPECT_NEAR(v.Apply(150.0f, 0, 1.0), 150.0f * table[4], 1e-3);
}

TEST_F(TemplatePlayers, AnArticulationPlaysItsDurationThenHalfASecondOfSilence)
{
    NullDevices devices;
    Owner owner;
    ArticulationDescriptor descriptor{static_cast<unsigned char>(codes_[0]), static_cast<unsigned char>(codes_[2]),
                                      180.0f, 220.0f, 1.0};
    CPlaySmsArticulationThread player;
    owner.Link(player);
    player.singerTemplate = &template_;
    player.descriptor = &descriptor;
    // A frame lasts 256 / 44100 s, so 1.5 s is 258.4 frames. Frames 0 to 258 begin within that
    // time, which makes 259.
    const int cycle = 259; // frames while the time stays within 1.5 s
    ASSERT_TRUE(player.Start());
    // Two whole repetitions and 40 frames of the third, 558 in all or about 3.2 s of sound, so
    // that the onset of the third is in the stream as well.
    ASSERT_TRUE(WaitUntil([&] { return player.GetPasses() >= 2 * cycle + 40; }, 20000));
    player.StopAndJoin();
    // The latch and the flag are checked after the join, when the player can no longer change
    // them.
    EXPECT_TRUE(owner.done.wait(1000));
    EXPECT_EQ(owner.playing.load(), 0);

    // Loud stretches of the stream, in hops: [onset, end).
    const std::vector<double> levels = HopLevels(devices.record->stream());
    ASSERT_GE(levels.size(), static_cast<size_t>(2 * cycle + 30));
    std::vector<std::pair<int, int>> stretches;
    for (int k = 0; k < static_cast<int>(levels.size()); ++k) {
        const bool on = levels[k] > 100.0;
        // Extends the current stretch while loud hops follow each other and opens a new one after
        // a gap. Loud hops 5, 6 and 9 give [5, 7) and [9, 10).
        if (on && (stretches.empty() || stretches.back().second != k))
            stretches.push_back({k, k + 1});
        else if (on)
            stretches.back().second = k + 1;
    }
    ASSERT_GE(stretches.size(), 3u);
    // 1 s is 172.3 frames, so frames 0 to 172 begin before its end, which makes 173.
    const int sounding = 173;          // frames at times below 1 s
    EXPECT_LT(stretches[0].first, 16); // the synthesiser's latency
    for (int rep = 0; rep < 2; ++rep) {
        // 1 s of sound (the last frame's window may reach one hop further) ...
        EXPECT_NEAR(stretches[rep].second - stretches[rep].first, sounding, 1) << rep;
        // ... then silence (past the window's overlap) ...
        for (int k = stretches[rep].second + 1; k < stretches[rep + 1].first - 1; ++k)
            EXPECT_LT(levels[k], 1.0) << "hop " << k;
        // ... and the articulation again after 1.5 s, on the hop grid.
        EXPECT_EQ(stretches[rep + 1].first - stretches[rep].first, cycle) << rep;
    }
}

TEST_F(TemplatePlayers, ANegativeSlopeChangeLowersTheHighPartials)
{
    ArticulationDescriptor descriptor{static_cast<unsigned char>(codes_[0]), static_cast<unsigned char>(codes_[1]),
                                      200.0f, 200.0f, 1.0};
    CPlaySmsArticulationThread player;
    player.singerTemplate = &template_;
    player.descriptor = &descriptor;
    // With the variation on, the pitch would depend on the number of calls, and the two frames
    // compared below would no longer differ by the slope change alone.
    player.pitchVariation = 0;
    // Without an excitation to change, a slope change of -12 dB tilts the partials.
    for (auto& [code, frame] : model_->frames)
        frame.Clear(CSmsFrame::Excitation0 | CSmsFrame::Excitation1, 0);
    CSmsFrame plain, lowered;
    // Called directly on the test's own thread, at the middle of the 1 s articulation. No player
    // is started, so no sound device is needed.
    player.InterpolateFrame(0.5, &plain);
    const auto slope = Constant(-12.0f);
    player.slopeChange = slope.get();
    player.InterpolateFrame(0.5, &lowered);
    ASSERT_EQ(plain.GetSineCount(), lowered.GetSineCount());
    // The loop looks for the ninth harmonic. With ten partials or fewer it might be absent, and
    // the main check would then be skipped unnoticed.
    ASSERT_GT(plain.GetSineCount(), 10);
    const float pitch = plain.GetPitch();
    EXPECT_NEAR(pitch, 200.0f, 1e-3);
    for (int k = 0; k < plain.GetSineCount(); ++k) {
        const float f = plain.GetFrequencies()[k];
        const float drop = plain.GetMagnitudes()[k] - lowered.GetMagnitudes()[k];
        // At 200 Hz this covers partials up to 300 Hz, in practice the fundamental, which the tilt
        // must leave exactly as it was.
        if (f <= 1.5f * pitch) {
            EXPECT_FLOAT_EQ(drop, 0.0f) << f;
        }
        // The full 12 dB are reached at nine times the pitch, here 1800 Hz. The 1 Hz margin picks
        // out that one partial, as its neighbours are about 200 Hz away.
        if (std::fabs(f - 9.0f * pitch) < 1.0f) {
            EXPECT_NEAR(drop, 12.0f, 1e-3) << f;
        }
    }
}

TEST_F(TemplatePlayers, APositiveSlopeChangeSteepensTheExcitation)
{
    ArticulationDescriptor descriptor{static_cast<unsigned char>(codes_[0]), static_cast<unsigned char>(codes_[0]),
                                      200.0f, 200.0f, 1.0};
    CPlaySmsArticulationThread player;
    player.singerTemplate = &template_;
    player.descriptor = &descriptor;
    player.pitchVariation = 0;
    CSmsFrame plain, changed;
    player.InterpolateFrame(0.5, &plain);
    const auto slope = Constant(6.0f);
    player.slopeChange = slope.get();
    player.InterpolateFrame(0.5, &changed);
    const float s = plain.GetEpRRow(0).excitationSlope;
    // A slope of zero stays zero whether it is scaled or not, so the comparison below would prove
    // nothing.
    ASSERT_NE(s, 0.0f);
    // 6 dB is a factor of 10^(6/20) = 10^0.3, about 1.995. A positive slope is multiplied by it
    // and a negative one divided: 0.5 becomes 0.998 and -0.5 becomes -0.251.
    const float expected = s > 0.0f ? s * std::pow(10.0f, 0.3f) : -std::fabs(s) / std::pow(10.0f, 0.3f);
    EXPECT_NEAR(changed.GetEpRRow(0).excitationSlope, expected, 1e-6 + 1e-4 * std::fabs(expected));
    // Harmonics up to the Nyquist frequency, the resonance lists cleared.
    EXPECT_EQ(changed.GetSineCount(), static_cast<int>(11025.0f / 200.0f));
    EXPECT_FALSE(changed.GetFlags() & (CSmsFrame::Resonances0 | CSmsFrame::Resonances1));
}

TEST_F(TemplatePlayers, MissingInputEndsTheArticulationPlayerAtOnce)
{
    NullDevices devices;
    ArticulationDescriptor good{static_cast<unsigned char>(codes_[0]), static_cast<unsigned char>(codes_[1]), 200.0f,
                                200.0f, 1.0};
    ArticulationDescriptor zero = good, negative = good, nan = good;
    zero.duration = 0.0;
    negative.duration = -1.0;
    // NaN has a case of its own because each ordered comparison with it is false, so a test of the
    // form "duration <= 0" lets it through.
    nan.duration = NAN;
    struct Case {
        const char* name;
        CSingerTemplate* singer;
        const ArticulationDescriptor* descriptor;
    } cases[] = {{"no template", nullptr, &good},
                 {"no descriptor", &template_, nullptr},
                 {"zero duration", &template_, &zero},
                 {"negative duration", &template_, &negative},
                 {"NaN duration", &template_, &nan}};
    for (const Case& c : cases) {
        Owner owner;
        CPlaySmsArticulationThread player;
        owner.Link(player);
        player.singerTemplate = c.singer;
        player.descriptor = c.descriptor;
        // Bad input does not make Start fail. The thread starts, ends by itself before its first
        // pass and still sets the latch, so whoever waits for the end is released.
        ASSERT_TRUE(player.Start());
        ASSERT_TRUE(owner.done.wait(5000)) << c.name;
        EXPECT_EQ(owner.playing.load(), 0) << c.name;
        EXPECT_EQ(player.GetPasses(), 0) << c.name;
    }
    // One set of devices serves all the cases, so this covers them together: not one of them got
    // as far as opening the output.
    EXPECT_EQ(devices.record->opens(), 0);
}

TEST_F(TemplatePlayers, NonFinitePitchesPlaySilence)
{
    NullDevices devices;
    Owner owner;
    // The duration is valid, so the player runs normally. Its first 50 frames, about 0.3 s, lie
    // within the sounding second, and the silence found there cannot be the pause between
    // repetitions.
    ArticulationDescriptor descriptor{static_cast<unsigned char>(codes_[0]), static_cast<unsigned char>(codes_[1]), NAN,
                                      INFINITY, 1.0};
    CPlaySmsArticulationThread player;
    owner.Link(player);
    player.singerTemplate = &template_;
    player.descriptor = &descriptor;
    ASSERT_TRUE(player.Start());
    ASSERT_TRUE(WaitUntil([&] { return player.GetPasses() >= 50; }));
    player.StopAndJoin();
    for (double level : HopLevels(devices.record->stream()))
        EXPECT_LT(level, 1.0);
}

// A model space of one triangle over the vowels a, e and o, and a path of four points inside it.
class ModelSpacePlayer : public TemplatePlayers {
protected:
    void SetUp() override
    {
        TemplatePlayers::SetUp();
        CModelSpace& space = template_.GetModelSpace();
        const double corner[3][2] = {{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}};
        // Positions and the triangle are in place before the normals are requested. Vertex numbers
        // are the phoneme codes, so a point inside the triangle leads to frames of a, e and o.
        for (int k = 0; k < 3; ++k) {
            *space.GetVertexPlaced(codes_[k]) = 1;
            *space.GetVertexPosition(codes_[k]) = {corner[k][0], corner[k][1]};
        }
        *space.GetTriangle(0) = {{codes_[0], codes_[1], codes_[2]}, {}};
        space.SetTriangleCount(1);
        space.ComputeTriangleNormals(0);
        descriptor_ = {static_cast<unsigned char>(codes_[0]), static_cast<unsigned char>(codes_[2]), 180.0f, 220.0f,
                       1.0};
        window_.window = platform::WindowHandle(&target_);
    }
    // The players are local to the test bodies and gone by now, so nothing posts any more, and
    // target_ still exists while the handle lets go of it.
    void TearDown() override { window_.window.detach(); }
    // Sets every input the model-space player needs except the path position, which a test adds
    // when it uses the path. Later assignments replace these, as the tests for missing input do.
    void Link(CPlaySmsModelSpaceThread& player)
    {
        owner_.Link(player);
        player.singerTemplate = &template_;
        player.descriptor = &descriptor_;
        player.pitchValue = &pitch_;
        player.path = &path_;
        player.modelSpaceWindow = &window_;
    }
    std::vector<platform::PostedMessage> Redraws()
    {
        std::vector<platform::PostedMessage> redraws;
        for (const auto& m : target_.Messages())
            if (m.message == platform::kRedrawPaneMessage)
                redraws.push_back(m);
        return redraws;
    }

    Owner owner_;
    ArticulationDescriptor descriptor_;
    // Atomic because the player holds a pointer to it and reads the pitch from its own thread.
    std::atomic<float> pitch_{200.0f};
    std::vector<ModelSpacePoint> path_ = {{0.3, 0.2}, {0.5, 0.3}, {0.6, 0.4}, {0.5, 0.5}};
    RecordingTarget target_;
    ModelSpacePlaybackLink window_;
};

TEST_F(ModelSpacePlayer, FollowsThePathAndGoesSilentAtItsLastSegment)
{
    struct Case {
        float position;
        bool sounds;
        double x, y;                       // the point played
    } cases[] = {{0.25f, true, 0.5, 0.3},  // the start of segment 1
                 {-0.5f, true, 0.3, 0.2},  // clamped to the path's start
                 {0.8f, false, 0.0, 0.0},  // within the last segment
                 {1.0f, false, 0.0, 0.0}}; // beyond it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        NullDevices devices;
        target_.Clear();
        model_->calls.store(0);
        CPlaySmsModelSpaceThread player;
        Link(player);
        const auto position = Constant(c.position);
        player.pathPosition = position.get();
        // The window takes each posted redraw at once (it clears the pending flag as it handles one);
        // set before the player starts posting.
        target_.takesAtOnce = &window_.redrawPending;
        ASSERT_TRUE(player.Start());
        ASSERT_TRUE(WaitUntil([&] { return player.GetPasses() >= 60; }, 20000));
        EXPECT_EQ(window_.playbackRunning.load(), 1);
        // The join also protects the envelope: position is declared after the player and is
        // therefore destroyed first, so the thread must have ended before the scope does.
        player.StopAndJoin();
        EXPECT_EQ(window_.playbackRunning.load(), 0);
        EXPECT_EQ(owner_.playing.load(), 0);
        const std::vector<double> levels = HopLevels(devices.record->stream());
        ASSERT_GE(levels.size(), 60u);
        if (c.sounds) {
            EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 100.0);
            EXPECT_DOUBLE_EQ(window_.pointX.load(), c.x);
            EXPECT_DOUBLE_EQ(window_.pointY.load(), c.y);
            // Redrawn with draw mode 2 on pane 0 every tenth frame.
            const auto redraws = Redraws();
            const int passes = player.GetPasses();
            // The margin of one covers where in a group of ten the player began and stopped: 60
            // passes allow 5 to 7 redraws. The pass count is final here because the thread has
            // been joined.
            EXPECT_GE(static_cast<int>(redraws.size()), passes / 10 - 1);
            EXPECT_LE(static_cast<int>(redraws.size()), passes / 10 + 1);
            for (const auto& m : redraws)
                EXPECT_EQ(m, (platform::PostedMessage{platform::kRedrawPaneMessage, 2, 0}));
        } else {
            EXPECT_TRUE(AllBelow(levels, 1.0));
            EXPECT_TRUE(Redraws().empty());
            // Silence here means that no frame was built at all, not that one was built and muted.
            EXPECT_EQ(model_->calls.load(), 0);
        }
    }
}

TEST_F(ModelSpacePlayer, InFreeModeTheFrameIsRebuiltOnlyAfterThePointMoved)
{
    NullDevices devices;
    CPlaySmsModelSpaceThread player;
    Link(player);
    player.pathMode = 0;
    ASSERT_TRUE(player.Start());
    ASSERT_TRUE(WaitUntil([&] { return player.GetPasses() >= 20; }, 20000));
    // Nothing placed yet: silence, the model never asked.
    EXPECT_EQ(model_->calls.load(), 0);
    EXPECT_TRUE(AllBelow(HopLevels(devices.record->stream()), 1.0));
    // The window moves the point: one rebuild from the triangle's three vertices, then the same
    // frame again and again.
    player.pointX.store(0.5);
    player.pointY.store(0.4);
    // The flag is stored after both coordinates. The player that sees it set therefore also sees
    // the new point, and never a mixture of old and new values.
    player.pointMoved.store(1);
    // The player clears the flag when it takes the point, so a zero here means the move was
    // noticed.
    ASSERT_TRUE(WaitUntil([&] { return player.pointMoved.load() == 0; }));
    const int passes = player.GetPasses();
    ASSERT_TRUE(WaitUntil([&] { return player.GetPasses() >= passes + 40; }, 20000));
    player.StopAndJoin();
    // One call for each corner of the triangle. Rebuilding on each of the 40 further passes would
    // have given well over a hundred.
    EXPECT_EQ(model_->calls.load(), 3);
    EXPECT_EQ(Redraws().size(), 1u);
    EXPECT_DOUBLE_EQ(window_.pointX.load(), 0.5);
    const std::vector<double> levels = HopLevels(devices.record->stream());
    // The stream begins with silence, so the last 20 hops are examined: they show that the
    // unchanged frame is still sounding long after the rebuild.
    EXPECT_GT(*std::max_element(levels.end() - 20, levels.end()), 100.0);
}

TEST_F(ModelSpacePlayer, AVeryLowPitchAsksForAtMost2000Harmonics)
{
    NullDevices devices;
    CPlaySmsModelSpaceThread player;
    Link(player);
    // 11025 / 0.001 would be about eleven million harmonics; the limit keeps the frame to 2000. A
    // pitch of 200 stays below the limit with 55, and NaN gives none.
    pitch_.store(0.001f);
    player.pitchVariation = 0;
    const auto position = Constant(0.25f);
    player.pathPosition = position.get();
    ASSERT_TRUE(player.Start());
    ASSERT_TRUE(WaitUntil([&] { return player.GetPasses() >= 5; }, 20000));
    player.StopAndJoin();
    EXPECT_EQ(player.GetLastHarmonicCount(), 2000);
    EXPECT_EQ(TemplateHarmonicCount(11025.0f, 200.0f), 55);
    EXPECT_EQ(TemplateHarmonicCount(11025.0f, NAN), 0);
}

TEST_F(ModelSpacePlayer, MissingInputEndsThePlayerAtOnce)
{
    NullDevices devices;
    // Never given a phoneme model, unlike template_, so it tests a template that exists but cannot
    // supply frames.
    CSingerTemplate noModel;
    ArticulationDescriptor zero = descriptor_, negative = descriptor_, nan = descriptor_;
    zero.duration = 0.0;
    negative.duration = -1.0;
    nan.duration = NAN;
    struct Case {
        const char* name;
        CSingerTemplate* singer;
        const ArticulationDescriptor* descriptor;
        bool withPitch;
    } cases[] = {{"no template", nullptr, &descriptor_, true}, {"no phoneme model", &noModel, &descriptor_, true},
                 {"no descriptor", &template_, nullptr, true}, {"no pitch value", &template_, &descriptor_, false},
                 {"zero duration", &template_, &zero, true},   {"negative duration", &template_, &negative, true},
                 {"NaN duration", &template_, &nan, true}};
    for (const Case& c : cases) {
        Owner owner;
        CPlaySmsModelSpaceThread player;
        Link(player);
        // Replaces the fixture's owner_ set by Link with one made for this case, so that the latch
        // awaited below cannot have been set by an earlier player.
        owner.Link(player);
        player.singerTemplate = c.singer;
        player.descriptor = c.descriptor;
        player.pitchValue = c.withPitch ? &pitch_ : nullptr;
        ASSERT_TRUE(player.Start());
        ASSERT_TRUE(owner.done.wait(5000)) << c.name;
        EXPECT_EQ(owner.playing.load(), 0) << c.name;
        EXPECT_EQ(player.GetPasses(), 0) << c.name;
        EXPECT_EQ(window_.playbackRunning.load(), 0) << c.name;
    }
    EXPECT_EQ(devices.record->opens(), 0);
    EXPECT_TRUE(target_.Messages().empty());
}

TEST_F(ModelSpacePlayer, StartStopAndDestroyBothTemplatePlayersAtRandomMoments)
{
    NullDevices devices;
    // The fixed seed gives the same sequence of random choices in each run; what varies is the
    // timing of the threads.
    std::mt19937 rng(9);
    const int cycles = testsupport::PlaybackCycles();
    for (int kind = 0; kind < 2; ++kind) {
        for (int i = 0; i < cycles; ++i) {
            Owner owner;
            std::unique_ptr<CPlaybackThread> player;
            if (kind == 0) {
                auto p = std::make_unique<CPlaySmsArticulationThread>();
                p->singerTemplate = &template_;
                p->descriptor = &descriptor_;
                player = std::move(p);
            } else {
                auto p = std::make_unique<CPlaySmsModelSpaceThread>();
                Link(*p);
                player = std::move(p);
            }
            // Comes after Link, which has set owner_, so both kinds of player report to the Owner
            // of this cycle, whose latch starts unset.
            owner.Link(*player);
            // The player is moved in and no longer exists afterwards, so the checks look at what
            // it left in the owner and the window link.
            ASSERT_TRUE(testsupport::StartAndDestroy(std::move(player), rng, i % 2));
            EXPECT_TRUE(owner.done.isDone());
            EXPECT_EQ(owner.playing.load(), 0);
            EXPECT_EQ(window_.playbackRunning.load(), 0);
        }
    }
}
