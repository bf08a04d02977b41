// A MIDI score authored with mido and read by the score-file reader: its control events drive the
// performer, whose step points fall at the times mido computes, and its note records become note events
// whose pitch and times match mido's note numbers and seconds.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "EnvelopePoints.h"
#include "score/PerformanceModelBase.h"
#include "score/Score.h"
#include "score/ScoreControlEvent.h"
#include "score/ScoreFile.h"
#include "score/ScoreLog.h"
#include "score/ScoreNote.h"
#include "singing/NoteEvent.h"
#include "singing/PerformanceModel.h"
#include "singing/Performer.h"
#include "support/Peers.h"
#include "support/TempDir.h"

using singingtest::ExpectPoints;
using singingtest::Point;
using singingtest::Points;

namespace {

// One frame is 512 samples at 44100 per second, about 11.61 ms. The expected step curves below
// keep the old value until one frame before an event and take the new value at the event itself.
constexpr double kFrame = 512.0 / 44100.0;

// Writes the score with mido and lists what mido reads back: "C seconds key" for each control message
// and "N seconds note durationSeconds" for each note record.
const char* const kScript = R"(
import sys, mido
tpq = 480
track = mido.MidiTrack()
events = []  # (tick, message)
def record(tick, note, duration_ticks, lyric):
    data = [0x43, 0x50, 0x7F, 0x10, 0, 0, note, 100, duration_ticks % 128, duration_ticks // 128, 1]
    data += [0] * 13 + [len(lyric)] + list(lyric.encode())
    events.append((tick, mido.Message('sysex', data=data)))
record(0, 60, 400, 'ma')
record(480, 64, 420, 'la')
record(1200, 67, 1900, 'a')
cc = lambda tick, control, value: events.append((tick, mido.Message('control_change', control=control, value=value)))
cc(480, 76, 96)
cc(960, 77, 32)
cc(1200, 92, 127)
cc(1440, 11, 100)
cc(1920, 11, 32)
cc(2400, 0, 1)
cc(2400, 32, 2)
events.append((2400, mido.Message('program_change', program=5)))
cc(2880, 101, 0)
cc(2880, 100, 0)
cc(2880, 6, 12)
cc(2880, 38, 0)
cc(2900, 7, 100)
cc(2900, 10, 30)
events.append((3000, mido.Message('pitchwheel', pitch=-8192)))
events.append((3360, mido.Message('pitchwheel', pitch=4096)))
events.append((3600, mido.Message('sysex', data=[0x43, 0x10, 0x7F, 0x20, 0, 77])))
track.append(mido.MetaMessage('set_tempo', tempo=600000, time=0))
last = 0
for tick, message in sorted(events, key=lambda e: e[0]):
    track.append(message.copy(time=tick - last))
    last = tick
file = mido.MidiFile(ticks_per_beat=tpq)
file.tracks.append(track)
file.save(sys.argv[1])

now = 0.0
tempo = 500000
for message in mido.MidiFile(sys.argv[1]):
    now += message.time
    if message.type == 'set_tempo':
        tempo = message.tempo
    if message.is_meta:
        continue
    if message.type == 'sysex' and message.data[3] == 0x10:
        duration = mido.tick2second(message.data[8] + 128 * message.data[9], tpq, tempo)
        print('N %.17g %d %.17g' % (now, message.data[6], duration))
    elif message.type == 'control_change':
        print('C %.17g cc%d' % (now, message.control))
    else:
        print('C %.17g %s' % (now, message.type))
)";

// Hands the control events of a score being read to the performance model.
struct ControlForwarder : CPerformanceModelBase {
    // Not owned. It must be set before a score is loaded, because the first control event
    // dereferences it.
    CPerformanceModel* model = nullptr;
    // Notes are accepted without being built, so the curves of the model change through control
    // events alone.
    int BuildNote(CScoreNote*, int) override { return 1; }
    int ProcessEvent(CScoreEvent* event) override
    {
        // An event that is not a control event gives a null here and is answered with 1, without
        // reaching the model.
        return CScoreControlEvent::FromEvent(event) ? model->PerformEvent(event) : 1;
    }
};

// Each test gets its own MIDI file and mido's reading of it, so the expected times come from
// mido's tempo arithmetic. At 600000 microseconds per beat and 480 ticks per beat a tick lasts
// 1.25 ms: tick 1440 is 1.8 s.
class MidoScore : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_PYTHON_MODULE("mido");
        path_ = dir_.file("performance.mid");
        // With "-c" the script sees the path as sys.argv[1]; it saves the file there and then
        // reads it back.
        const testsupport::PeerResult result =
            testsupport::runPeer({testsupport::pythonWithModule("mido"), "-c", kScript, path_});
        // A fatal failure in SetUp keeps the test body from running, so no test works on a missing
        // file.
        ASSERT_EQ(result.exitCode, 0);
        std::istringstream lines(result.out);
        std::string kind;
        // The first word decides how many fields follow: three numbers after "N", a time and a key
        // after "C". The keys hold no spaces, so reading by whitespace stays in step.
        while (lines >> kind) {
            double seconds = 0.0;
            if (kind == "N") {
                int note = 0;
                double duration = 0.0;
                lines >> seconds >> note >> duration;
                notes_.push_back({seconds, note, duration});
            } else {
                std::string key;
                lines >> seconds >> key;
                // Times are appended in playback order, so index k is the k-th message of that
                // key: "cc11" holds 1.8 s and then 2.4 s.
                controls_[key].push_back(seconds);
            }
        }
        // The script writes three note records. Its fourth sysex has 0x20 instead of 0x10 in
        // data[3] and is listed as a control under "sysex".
        ASSERT_EQ(notes_.size(), 3u);
    }
    // The mido time of the k-th control message of that kind.
    double At(const std::string& key, size_t k = 0) { return controls_[key].at(k); }

    // Times are in seconds. The braced push_back in SetUp relies on this member order.
    struct MidoNote {
        double seconds;
        int number;
        double duration;
    };
    testsupport::TempDir dir_;
    std::string path_;
    std::vector<MidoNote> notes_;
    // Keyed by "cc" and the controller number, or by mido's message type. At() throws for an index
    // that was never listed, so a misspelt key fails the test instead of giving time 0.
    std::map<std::string, std::vector<double>> controls_;
};

} // namespace

TEST_F(MidoScore, ControlEventsBecomeTheStepPointsAtMidosTimes)
{
    CPerformanceModel model(1);
    ControlForwarder forwarder;
    forwarder.model = &model;
    // The score hands its events to the forwarder while the file is being read, so the curves are
    // complete once LoadScore returns.
    CScore score(&forwarder);
    CScoreFile file;
    scorelog::Capture log;
    ASSERT_EQ(file.LoadScore(score, path_.c_str()), 1);

    // The expected depth and tremolo equal the controller value over 64: 32 gives 0.5 and 127
    // gives 1.984375. The rate does not follow that rule, as 96 gives 2.0.
    const double rate = At("cc76"), depth = At("cc77"), tremolo = At("cc92");
    ExpectPoints(*model.GetControl(CPerformanceModel::eVibRate),
                 {{0.0, 1.0f}, {rate - kFrame, 1.0f}, {rate, 2.0f}, {1000.0, 2.0f}}, "VibRate");
    ExpectPoints(*model.GetControl(CPerformanceModel::eVibDepth),
                 {{0.0, 1.0f}, {depth - kFrame, 1.0f}, {depth, 0.5f}, {1000.0, 0.5f}}, "VibDepth");
    ExpectPoints(*model.GetControl(CPerformanceModel::eVibTremolo),
                 {{0.0, 1.0f}, {tremolo - kFrame, 1.0f}, {tremolo, 1.98438f}, {1000.0, 1.98438f}}, "VibTremolo");
    // These values are centred on 64: (100 - 64) / 64 = 0.5625 and (32 - 64) / 64 = -0.5. The
    // second change has no holding point a frame before it.
    const double louder = At("cc11", 0), softer = At("cc11", 1);
    ExpectPoints(*model.GetControl(CPerformanceModel::eContDynamicChanges),
                 {{0.0, 0.125f}, {louder - kFrame, 0.125f}, {louder, 0.5625f}, {softer, -0.5f}, {1000.0, -0.5f}},
                 "Crecendos and decrecendos");
    // Both bank controllers share tick 2400 with the program change and precede it, since Python's
    // sort is stable. The expected bank is the value of controller 32, which is 2, and not 1 * 128
    // + 2.
    const double program = At("program_change");
    ExpectPoints(*model.GetControl(CPerformanceModel::eProgramChange),
                 {{0.0, 0.0f}, {program - kFrame, 0.0f}, {program, 5.0f}, {1000.0, 5.0f}}, "program");
    ExpectPoints(*model.GetControl(CPerformanceModel::eBankSelect),
                 {{0.0, 0.0f}, {program - kFrame, 0.0f}, {program, 2.0f}, {1000.0, 2.0f}}, "bank");
    const double down = At("pitchwheel", 0), up = At("pitchwheel", 1);
    // The reader passes no bend-range event, so the range stays two semitones.
    const float upCents = 4096.0f * 400.0f * 0.000061023984f;
    // upCents is about 99.98, not a round 100, so the expectation uses the same float factor.
    ExpectPoints(
        *model.GetPerformer()->GetOwnEnvelope(CPerformer::kPitchBend),
        {{0.0, 0.0f}, {down - kFrame, 0.0f}, {down, -200.0f}, {up - kFrame, -200.0f}, {up, upCents}, {1000.0, upCents}},
        "pitch bend");
    // The value 77 gives 77 / 128 = 0.6015625. Unlike the step curves, this one ends at 0 and not
    // at its last value.
    const double opening = At("sysex");
    ExpectPoints(*model.GetControl(CPerformanceModel::eOpening), {{0.0, 0.0f}, {opening, 0.601563f}, {1000.0, 0.0f}},
                 "Opening");
    // No event in the script drives these curves, so they keep just their two end points.
    for (int type : {CPerformanceModel::eDynamics, CPerformanceModel::eContPitch, CPerformanceModel::eContLoudness})
        EXPECT_EQ(model.GetControl(type)->GetPointCount(), 2) << type;

    PerformanceState state;
    // The pitch bend is at 4.2 s, so this reads the state at 4.7 s, after the last event at 4.5 s.
    model.GetStateAtTime(up + 0.5, &state);
    EXPECT_FLOAT_EQ(state.pitch, upCents);
    EXPECT_EQ(state.program, 5);
    EXPECT_EQ(state.bank, 2);
}

TEST_F(MidoScore, NoteEventsTakeMidosNoteNumbersAndMillisecondTimes)
{
    CScore score;
    CScoreFile file;
    scorelog::Capture log;
    ASSERT_EQ(file.LoadScore(score, path_.c_str()), 1);
    // Control events do not count among the score's events: just the three note records do.
    ASSERT_EQ(score.GetEventCount(), static_cast<int>(notes_.size()));
    CPerformanceModel model(1);
    for (int i = 0; i < score.GetEventCount(); ++i) {
        SCOPED_TRACE(i);
        CScoreNote* note = CScoreNote::FromEvent(score.GetEvent(i));
        ASSERT_NE(note, nullptr);
        CNoteEvent event(nullptr, nullptr, 0, nullptr, note, model.GetPerformer(), 0.011609977f);
        const MidoNote& expected = notes_[static_cast<size_t>(i)];
        // Pitch is in cents from note 69, so the notes 60, 64 and 67 give -900, -500 and -200.
        EXPECT_FLOAT_EQ(event.GetPitch(), static_cast<float>((expected.number - 69) * 100));
        // The event's times are a thousandth of mido's seconds: the second note, at tick 480,
        // starts at 0.6 s and is expected at 0.0006.
        EXPECT_NEAR(event.GetBegin(), 0.001 * expected.seconds, 1e-12);
        EXPECT_NEAR(event.GetDuration(), 0.001 * expected.duration, 1e-12);
    }
}
