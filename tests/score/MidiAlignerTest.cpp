/*
 * Exercises the alignment of a reference score to a sung pitch track, from the score of a single
 * frame up to whole takes. MakeTrack turns frames of pitch and level into a track, Sing makes such
 * frames from a list of notes, and Align writes begin times and durations into a result score that
 * already has the note count of the reference. AlignByPitchDistance solves the same task another
 * way, while RefineBoundaries and ShiftPhrases start from the times they find in the result. The
 * last test compares the leave probabilities with a Python calculation fed through stdin.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "karaoke/ExpressionScore.h"
#include "platform/ProgressSink.h"
#include "score/MidiAligner.h"
#include "score/ScoreLog.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/AlignerTake.h"
#include "support/Peers.h"

namespace {

using testsupport::Frame;
using testsupport::kPeriod;
using testsupport::MakeNote;
using testsupport::MakeScore;
using testsupport::MakeTrack;
using testsupport::Sing;
using testsupport::SungNote;

TEST(MidiAligner, ObservationScores)
{
    const float a3 = 220.0f;
    // Six semitones above 220 Hz is about 311.13 Hz, the farthest a pitch can lie from the note
    // once octaves are folded away.
    const float tritone = static_cast<float>(220.0 * std::pow(2.0, 6.0 / 12.0));
    auto track = MakeTrack({{5.0f, 0.1f}, {a3, 0.1f}, {440.0f, 0.1f}, {tritone, 0.1f}, {a3 * 1.0594631f, 0.1f}});
    CMidiAligner aligner;
    aligner.SetTrack(track.get());
    const CExpressionNote rest = MakeNote(0.0, 1.0, 0.0f);
    const CExpressionNote note = MakeNote(0.0, 1.0, a3);
    // ln 0.3, about -1.204, is added to every score below, so a perfect match scores w and not 0.
    const float w = std::log(0.3f);
    // The 5 Hz frame counts as unpitched. It fits a rest fully, and a pitched note still gives it
    // 0.99, so a consonant or breath inside a note costs almost nothing; a pitched frame during a
    // rest drops to 0.001.
    EXPECT_FLOAT_EQ(aligner.GetObservationLogProbability(0, rest), std::log(1.0f) + w);
    EXPECT_FLOAT_EQ(aligner.GetObservationLogProbability(1, rest), std::log(0.001f) + w);
    EXPECT_FLOAT_EQ(aligner.GetObservationLogProbability(0, note), std::log(0.99f) + w);
    EXPECT_NEAR(aligner.GetObservationLogProbability(1, note), w, 1e-5);
    // An octave above folds onto the note.
    EXPECT_NEAR(aligner.GetObservationLogProbability(2, note), w, 1e-4);
    // A semitone off: ln(1 - 1/6) + ln(sqrt(1 / 1.2)).
    EXPECT_NEAR(aligner.GetObservationLogProbability(4, note),
                std::log(1.0 - 1.0 / 6.0) + std::log(std::sqrt(1.0 / 1.2)) + w, 1e-4);
    // A tritone off stays finite and below every other pitched score.
    const float far = aligner.GetObservationLogProbability(3, note);
    EXPECT_TRUE(std::isfinite(far));
    EXPECT_LT(far, aligner.GetObservationLogProbability(4, note));

    // The last argument splits the frames over two regions. The aligner works on tracks of one
    // region, so the score is the fixed value -1 and not a logarithm computed from the frame.
    auto two = MakeTrack({{a3, 0.1f}, {a3, 0.1f}}, true, 2);
    aligner.SetTrack(two.get());
    EXPECT_EQ(aligner.GetObservationLogProbability(0, note), -1.0f);
    // The function maps ln p to ln(1 - p): p = 0 gives ln 1 = 0, and p = 0.25 gives ln 0.75.
    EXPECT_EQ(LogOneMinusExp(-INFINITY), 0.0f);
    EXPECT_FLOAT_EQ(LogOneMinusExp(std::log(0.25f)), std::log(0.75f));
    // Small deviations count as none, and the sign is dropped beyond that: 0.2 gives 0 and -0.5
    // gives 1.
    EXPECT_EQ(aligner.GetDeadZoneDeviation(0.2f), 0.0f);
    EXPECT_FLOAT_EQ(aligner.GetDeadZoneDeviation(-0.5f), 1.0f);
}

TEST(MidiAligner, ThreeNotesSungLateAreFound)
{
    // Reference at 0, 0.8 and 1.3 s; the voice holds the first note 0.2 s longer and sings the others
    // 0.2 s late, each after a breath of three unvoiced frames.
    const std::vector<SungNote> sung = {{0.0, 0.965, 220.0f}, {1.0, 0.465, 277.18f}, {1.5, 0.8, 246.94f}};
    // The last note ends at 2.3 s but the take runs to 2.6 s, so there is a silent tail for the
    // final duration to cover.
    auto track = MakeTrack(Sing(sung, 2.6));
    const CExpressionScore reference = MakeScore({{0.0, 0.8, 220.0f}, {0.8, 0.5, 277.18f}, {1.3, 0.8, 246.94f}});
    // The result starts as a copy of the reference because Align needs equal note counts; the
    // times in it are overwritten.
    CExpressionScore result = MakeScore(reference.notes);
    platform::RecordingProgressSink progress;
    platform::setProgressSink(&progress);
    CMidiAligner aligner;
    const int done = aligner.Align(track.get(), reference, &result);
    // The sink is a local object, so it is detached before the first ASSERT, which may leave the
    // test early and would otherwise leave the global pointer dangling.
    platform::setProgressSink(nullptr);
    ASSERT_EQ(done, 1);
    const std::vector<double> truth = {0.0, 1.0, 1.5};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(result.Note(i).begin, truth[static_cast<std::size_t>(i)], 2 * kPeriod) << i;
    // The last note is stretched to the end of the region, not to the end of its singing at 2.3 s.
    EXPECT_NEAR(result.Note(2).begin + result.Note(2).duration, track->GetRegion(0)->GetDuration(), 1e-9);

    const auto events = progress.events();
    ASSERT_GE(events.size(), 3u);
    const int frames = static_cast<int>(aligner.GetFrameList().size());
    EXPECT_EQ(events.front().kind, platform::RecordingProgressSink::Event::Begin);
    EXPECT_EQ(events.front().title, "Aligning MIDI...");
    EXPECT_EQ(events.front().minimum, 0.0f);
    EXPECT_EQ(events.front().maximum, static_cast<float>(frames));
    EXPECT_EQ(events.back().kind, platform::RecordingProgressSink::Event::End);
    // One event for each frame after the first, plus Begin and End: 100 frames would give 101
    // events.
    EXPECT_EQ(events.size(), static_cast<std::size_t>(frames - 1 + 2));

    // The variants on the same take.
    CExpressionScore byDistance = MakeScore(reference.notes);
    // The same aligner and track serve again, so a second run must not suffer from what the first
    // one left in them. The tolerance is three frames here against two for Align.
    ASSERT_EQ(aligner.AlignByPitchDistance(track.get(), reference, &byDistance), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(byDistance.Note(i).begin, truth[static_cast<std::size_t>(i)], 3 * kPeriod) << i;
    // The local searches move boundaries by whole frames within 0.1 s, and phrases within the threshold.
    const CExpressionScore aligned = MakeScore(result.notes);
    ASSERT_EQ(aligner.RefineBoundaries(track.get(), reference, &result), 1);
    for (int i = 0; i < 3; ++i) {
        const double moved = (result.Note(i).begin - aligned.Note(i).begin) / kPeriod;
        // At this frame period the 0.1 s search range holds eight whole frames. The small
        // tolerance only absorbs rounding in the division.
        EXPECT_LE(std::abs(moved), 8.0 + 1e-6) << i;
        EXPECT_NEAR(moved, std::round(moved), 1e-6) << i;
    }
    EXPECT_NEAR(result.Note(2).begin + result.Note(2).duration, track->GetRegion(0)->GetDuration(), 1e-9);
    const CExpressionScore refined = MakeScore(result.notes);
    ASSERT_EQ(aligner.ShiftPhrases(track.get(), reference, &result), 1);
    for (int i = 0; i < 3; ++i) {
        // The shift limit is 0.25 s, with one frame of slack.
        EXPECT_LE(std::abs(result.Note(i).begin - refined.Note(i).begin), 0.25 + kPeriod) << i;
        if (i > 0) {
            // Phrases move as blocks, so a note must still begin no earlier than its predecessor
            // ends.
            EXPECT_GE(result.Note(i).begin, result.Note(i - 1).begin + result.Note(i - 1).duration - 1e-9) << i;
        }
    }
}

TEST(MidiAligner, QuietFramesBecomeUnvoicedInTheTrack)
{
    std::vector<Frame> frames = Sing({{0.1, 0.8, 220.0f}}, 1.0);
    // Both frames lie inside the sung note and differ only in level. The limit falls between them:
    // 0.004 is treated as silence and 0.005 is still voice.
    frames[20].level = 0.004f;
    frames[21].level = 0.005f;
    auto track = MakeTrack(frames);
    const CExpressionScore reference = MakeScore({{0.1, 0.8, 220.0f}});
    CExpressionScore result = MakeScore(reference.notes);
    CMidiAligner aligner;
    ASSERT_EQ(aligner.Align(track.get(), reference, &result), 1);
    // The pitch is cleared in the caller's track, not in a private copy, so later users of the
    // track see the change too.
    EXPECT_LE(track->GetRegion(0)->GetFrame(20)->GetPitch(), 0.0f);
    EXPECT_GT(track->GetRegion(0)->GetFrame(21)->GetPitch(), 0.0f);
    // A single note keeps its times.
    EXPECT_EQ(result.Note(0).begin, 0.1);
    EXPECT_EQ(result.Note(0).duration, 0.8);
    // The second run meets a track whose quiet frame is already cleared, and must accept it and
    // leave it cleared.
    ASSERT_EQ(aligner.Align(track.get(), reference, &result), 1);
    EXPECT_LE(track->GetRegion(0)->GetFrame(20)->GetPitch(), 0.0f);
}

TEST(MidiAligner, NotesStayWithinASecondOfTheirReference)
{
    // The voice sings the second note's pitch from 0.3 s on, but its reference begins at 2.5 s:
    // it cannot start before 1.5 s.
    auto track = MakeTrack(Sing({{0.0, 0.3, 220.0f}, {0.3, 3.0, 330.0f}}, 3.5));
    const CExpressionScore reference = MakeScore({{0.0, 0.8, 220.0f}, {2.5, 1.0, 330.0f}});
    CExpressionScore result = MakeScore(reference.notes);
    CMidiAligner aligner;
    ASSERT_EQ(aligner.Align(track.get(), reference, &result), 1);
    // The lower bound is the one-second limit, 2.5 - 1.0. The upper bound shows that the note goes
    // as early as the limit lets it, since its pitch is already being sung at 1.5 s.
    EXPECT_GE(result.Note(1).begin, 1.5 - kPeriod);
    EXPECT_LT(result.Note(1).begin, 1.5 + 2 * kPeriod);
}

TEST(MidiAligner, InputsOutsideTheLimitsLeaveTheResultAlone)
{
    const CExpressionScore reference = MakeScore({{0.0, 0.5, 220.0f}, {0.5, 0.5, 330.0f}});
    const std::vector<Frame> frames = Sing({{0.0, 0.5, 220.0f}, {0.5, 0.5, 330.0f}}, 1.0);
    // Each case owns its track, so cases can be moved into the vector but not copied; a null track
    // is a case of its own.
    struct Case {
        const char* name;
        std::unique_ptr<CSmsTrack> track;
        CExpressionScore reference;
        int resultNotes;
    };
    std::vector<Case> cases;
    cases.push_back({"one frame", MakeTrack({{220.0f, 0.1f}}), MakeScore(reference.notes), 2});
    cases.push_back({"no features", MakeTrack(frames, false), MakeScore(reference.notes), 2});
    cases.push_back({"note counts", MakeTrack(frames), MakeScore(reference.notes), 3});
    cases.push_back({"no pitch", MakeTrack(frames), MakeScore({{0.0, 0.5, 220.0f}, {0.5, 0.5, 0.0f}}), 2});
    // A pitch of 0 Hz alone means a rest, which the aligner accepts. Marking the entry as a note
    // makes it a note without a pitch, and that is refused.
    cases.back().reference.Note(1).type = "note";
    cases.push_back({"regions", MakeTrack(frames, true, 2), MakeScore(reference.notes), 2});
    cases.push_back({"no track", nullptr, MakeScore(reference.notes), 2});
    for (Case& c : cases) {
        CExpressionScore result;
        result.SetNoteCount(c.resultNotes);
        for (int i = 0; i < c.resultNotes; ++i) {
            // Begins of 7, 8 and 9 s and durations of 9 s lie far outside these one-second takes,
            // so even a partial write would show.
            result.Note(i).begin = 7.0 + i;
            result.Note(i).duration = 9.0;
        }
        CMidiAligner aligner;
        scorelog::Capture log;
        EXPECT_EQ(aligner.Align(c.track.get(), c.reference, &result), 0) << c.name;
        EXPECT_EQ(aligner.AlignByPitchDistance(c.track.get(), c.reference, &result), 0) << c.name;
        EXPECT_NE(log.Out().find("MIDI alignment not done"), std::string::npos) << c.name;
        for (int i = 0; i < c.resultNotes; ++i) {
            EXPECT_EQ(result.Note(i).begin, 7.0 + i) << c.name;
            EXPECT_EQ(result.Note(i).duration, 9.0) << c.name;
        }
    }
}

TEST(MidiAligner, TritoneFramesKeepTheCostsFinite)
{
    const float tritone = static_cast<float>(220.0 * std::pow(2.0, 6.0 / 12.0));
    // The first voiced stretch lies a full tritone from its note at 220 Hz, the distance where an
    // unguarded logarithm becomes infinite, and it holds for 0.5 s.
    auto track = MakeTrack(Sing({{0.2, 0.5, tritone}, {0.7, 0.5, 330.0f}}, 1.5));
    const CExpressionScore reference =
        MakeScore({{0.0, 0.2, 0.0f}, {0.2, 0.5, 220.0f}, {0.7, 0.5, 330.0f}, {1.2, 0.3, 0.0f}});
    CExpressionScore result = MakeScore(reference.notes);
    CMidiAligner aligner;
    ASSERT_EQ(aligner.Align(track.get(), reference, &result), 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::isfinite(result.Note(i).begin)) << i;
        EXPECT_TRUE(std::isfinite(result.Note(i).duration)) << i;
    }
    // Infinite costs would make the comparison of paths meaningless, so the order of the notes is
    // checked as well as the finiteness of their times.
    for (int i = 1; i < 4; ++i)
        EXPECT_GE(result.Note(i).begin, result.Note(i - 1).begin) << i;
}

// The leave probability of the frames of a hand-built take, against the formulas in Python.
TEST(MidiAligner, LeaveProbabilityMatchesAPythonTranscription)
{
    REQUIRE_PEER("python3");
    std::vector<Frame> frames;
    for (int i = 0; i < 60; ++i) {
        // Frames 18 to 20 form a breath of three frames and frame 40 is a single dropout, so both
        // kinds of gap occur. The pitch drifts by a small amount per frame, which gives the slope
        // term something to measure.
        const bool voiced = !(i >= 18 && i < 21) && i != 40;
        const float hz = i < 30 ? 220.0f * (1.0f + 0.002f * i) : 330.0f * (1.0f - 0.001f * (i - 30));
        frames.push_back({voiced ? hz : 0.0f, 0.1f});
    }
    auto track = MakeTrack(frames);
    const CExpressionScore reference =
        MakeScore({{0.0, 0.3, 220.0f}, {0.3, 0.12, 330.0f}, {0.42, 0.2, 0.0f}, {0.62, 0.8, 246.94f}});
    CMidiAligner aligner;
    aligner.SetTrack(track.get());
    // The matrices must be sized for 4 notes and 60 frames before back pointers can be stored. For
    // note 1 the pointers from frame 8 on stay on note 1 and the earlier ones lead to note 0; note
    // 0 has no predecessor and points to itself.
    aligner.PrepareMatrices(4, 60);
    // Note n entered at frame 5 n + 2 and stayed since.
    for (int n = 0; n < 4; ++n)
        for (int t = 1; t < 60; ++t)
            aligner.SetBackPointer(n, t, t > 5 * n + 2 ? static_cast<float>(n) : static_cast<float>(n > 0 ? n - 1 : 0));
    std::ostringstream input;
    // Seventeen significant digits carry a double through text unchanged, so both sides calculate
    // from the same input.
    input.precision(17);
    input << kPeriod << "\n";
    for (int i = 0; i < 60; ++i)
        input << track->GetRegion(0)->GetFrame(i)->GetPitch() << " "
              << track->GetRegion(0)->GetFrame(i)->GetPitchInCents() << "\n";
    std::vector<double> ours;
    // Note 2 is a rest and is left out; note 3 has no successor, which switches off the
    // pitch-change term. The frames include one inside the breath (19), the first voiced one after
    // it (21) and the one after the dropout (41).
    for (int n : {0, 1, 3})
        for (int t : {3, 8, 12, 17, 19, 21, 22, 25, 33, 39, 41, 45, 55}) {
            aligner.UpdateLeaveLogProbability(t, n, reference, kPeriod);
            ours.push_back(aligner.GetLeave(n, t));
        }
    // The script repeats the durations and pitches of the reference and the back-pointer rule, so
    // a change to either above must be made here too. Its duration term for a note of 0.3 s is 0
    // up to 0.09 s, about 0.131 at 0.3 s and 1 from 0.6 s on. At note 1, frame 12, the pointers of
    // frames 12 down to 8 give a run of 5, hence a stay of 6 periods.
    static const char* const script = R"(
import sys, math
data = sys.stdin.read().split()
p = float(data[0])
hz = [float(x) for x in data[1::2]]
cents = [float(x) for x in data[2::2]]
F = len(hz)
notes = [(0.3, 220.0), (0.12, 330.0), (0.2, 0.0), (0.8, 246.94)]
w = 0.3
def c(f):
    return 1731.2340490668694 * math.log(f * 0.0022727272727272726) if f > 0 else -3.4028235e38
def voiced(i):
    return hz[i] > 0
def back(n, t):
    return n if t > 5 * n + 2 else max(n - 1, 0)
def leave(t, n):
    u, f = notes[n]
    run = 0
    i = t
    while i >= 1 and back(n, i) == n:
        run += 1
        i -= 1
    E = (run + 1) * p
    h = int(min(u / p * 0.25, 20.0))
    K = 0.0
    for i in range(max(t - 2 * h, 2), t + 1):
        if i < F - 2 and voiced(i - 2) and voiced(i - 1) and voiced(i + 1) and voiced(i + 2):
            K += 0.005 * (cents[i + 2] + cents[i + 1] - cents[i - 1] - cents[i - 2])
    au = min(0.7 * u, 0.4)
    aw = min(max(0.5 * u, 0.3), 1.0)
    if E < u - au: N = 0.0
    elif E < u: N = (E - (u - au)) / au * 0.13099999725818634
    elif E < u + aw: N = (E - u) / aw * 0.8690000176429749 + 0.13099999725818634
    else: N = 1.0
    O = N * w
    P = 0.0
    if n + 1 < len(notes):
        S = (c(notes[n + 1][1]) - c(f)) * 0.01
        V = abs(S); W = abs(0.25 * K)
        X = 0.99 if V + W == 0 else (1 + math.sin(math.pi * min(V, W) / max(V, W) - math.pi / 2)) / 2
        if S * 0.25 * K < 0:
            X *= 0.999 * math.exp(-V * W) + 0.001
        P = min(0.99, (X + math.exp(-(2.0 / 3.0) * (V * V + W * W) ** 3)) * 0.98 + 0.01)
    cc = ((1 + math.cos(2 * math.pi * O / w)) / 2) ** 3
    R = P * w * (1 - cc) + O * cc
    if t >= 3 and not voiced(t - 2):
        R = O
    ok = lambda i, want: not (1 <= i < F) or voiced(i) == want
    if ok(t - 2, False) and ok(t - 1, False) and ok(t, True) and ok(t + 1, True) and ok(t + 2, True):
        R = 0.9999999 if O > 0 else 0.0
    if not voiced(t):
        if t + 1 < F and hz[t + 1] <= 10:
            R = 0.0
        else:
            R = 1e-7 if O > 0.13099999725818634 else (1 - cc) * 1e-8 + O * cc
    return math.log(R) if R > 0 else -1e300
for n in (0, 1, 3):
    for t in (3, 8, 12, 17, 19, 21, 22, 25, 33, 39, 41, 45, 55):
        print(repr(leave(t, n)))
)";
    const testsupport::PeerResult r = testsupport::runPeer({"python3", "-c", script}, input.str());
    ASSERT_EQ(r.exitCode, 0);
    std::istringstream in(r.out);
    std::vector<double> theirs;
    for (double v; in >> v;)
        theirs.push_back(v);
    // Three notes at thirteen frames make 39 values; a missing one would shift all later
    // comparisons.
    ASSERT_EQ(theirs.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // A probability of 0 has the logarithm minus infinity, which stream extraction does not
        // read portably. The script prints -1e300 in its place, and the test here is for a true
        // infinity on our side.
        if (theirs[i] < -1e299)
            EXPECT_TRUE(std::isinf(ours[i]) && ours[i] < 0) << i;
        else
            EXPECT_NEAR(ours[i], theirs[i], 1e-5) << i;
    }
}

} // namespace
