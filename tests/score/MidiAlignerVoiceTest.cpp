// The MIDI aligner on real voice: a melody written with mido and sung by espeak-ng 0.2 s late
// (tests/peers/sung_melody.py), analysed with the SMS analyser at its defaults; the reference holds the
// notes as mido reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/SmsAnalyzer.h"
#include "core/SmsAnalysisParams.h"
#include "karaoke/ExpressionScore.h"
#include "score/MidiAligner.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/AlignerTake.h"
#include "support/Peers.h"
#include "support/TempDir.h"

namespace {

// Seconds between a note in the melody file and its singing; added to each begin time read from
// the script to get the expected one.
constexpr double kLate = 0.2;

// Errors are in frames and not seconds, so the limits hold whatever the frame period of the
// analysis.
struct Errors {
    double median = 0.0;
    double worst = 0.0;
    int within3 = 0;
};

// Begin errors in frames of every note but the first (the alignment always starts it at 0).
Errors Measure(const CExpressionScore& result, const std::vector<double>& truth, double period)
{
    // Counting starts at note 1, so the score needs at least two notes; with fewer, the median and
    // the worst error would be read from an empty vector.
    std::vector<double> e;
    for (int i = 1; i < result.GetNoteCount(); ++i)
        e.push_back(std::abs(result.Note(i).begin - truth[static_cast<std::size_t>(i)]) / period);
    // Both the median and the worst error are taken by position, so the sort must come first. With
    // 11 errors the median is e[5].
    std::sort(e.begin(), e.end());
    Errors out;
    out.median = e[e.size() / 2];
    out.worst = e.back();
    out.within3 = static_cast<int>(std::count_if(e.begin(), e.end(), [](double x) { return x <= 3.0; }));
    return out;
}

TEST(MidiAlignerVoice, SungMelodyIsPlacedOnItsFrames)
{
    REQUIRE_PYTHON_MODULE("mido");
    REQUIRE_NUMPY();
    REQUIRE_PEER("espeak-ng");
    REQUIRE_PEER("sox");
    // A named object, so it lives until the test ends and covers the analysis as well as the
    // alignment.
    const CStaticInit init;
    testsupport::TempDir dir;
    const std::string script = (testsupport::sourceDir() / "tests" / "peers" / "sung_melody.py").string();
    const testsupport::PeerResult made =
        testsupport::runPeer({testsupport::pythonWithModule("mido"), script, dir.path().string()});
    ASSERT_EQ(made.exitCode, 0);
    std::vector<CExpressionNote> notes;
    std::vector<double> truth;
    std::istringstream in(made.out);
    int key = 0;
    double begin = 0.0, duration = 0.0;
    // The script prints one line per note with key, begin and duration. Key 69 becomes 440 Hz and
    // key 60 about 261.63 Hz.
    while (in >> key >> begin >> duration) {
        notes.push_back(
            testsupport::MakeNote(begin, duration, static_cast<float>(440.0 * std::pow(2.0, (key - 69) / 12.0))));
        truth.push_back(begin + kLate);
    }
    // Twelve notes leave eleven measured ones, the number that the final check and the printed
    // line rely on.
    ASSERT_EQ(notes.size(), 12u);
    const CExpressionScore reference = testsupport::MakeScore(notes);

    const std::string wav = dir.file("sung.wav");
    CSound sound(wav.c_str());
    ASSERT_EQ(sound.Open(1), 0);
    CSmsAnalysisParams params;
    // The analyser is built for the sample rate of the sound, so the sound has to be opened first.
    CSmsAnalyzer analyzer(static_cast<int>(sound.GetSampleRate()), &params);
    CSmsFile file;
    ASSERT_EQ(analyzer.AnalyzeSound(&sound, &file, 0, nullptr), 0);
    // The track belongs to the file object, which therefore has to outlive every use of the
    // pointer below.
    CSmsTrack* track = file.GetTrack(-1, -1);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->GetRegionCount(), 1);
    // The period comes from the analysed track, so an error of 1.0 means one frame of this
    // analysis.
    const double period = track->GetFramePeriod();

    CMidiAligner aligner;
    CExpressionScore aligned = testsupport::MakeScore(reference.notes);
    ASSERT_EQ(aligner.Align(track, reference, &aligned), 1);
    const Errors align = Measure(aligned, truth, period);
    CExpressionScore byDistance = testsupport::MakeScore(reference.notes);
    ASSERT_EQ(aligner.AlignByPitchDistance(track, reference, &byDistance), 1);
    const Errors distance = Measure(byDistance, truth, period);
    // RefineBoundaries improves the times it is given, so it gets a copy of the aligned score,
    // while AlignByPitchDistance above starts from the reference. The copy also keeps the figures
    // for Align unchanged.
    CExpressionScore refined = testsupport::MakeScore(aligned.notes);
    ASSERT_EQ(aligner.RefineBoundaries(track, reference, &refined), 1);
    const Errors refine = Measure(refined, truth, period);
    // The figures of all three methods are printed for comparison; only the count for Align is
    // held to a limit below.
    std::printf("Begin errors in frames (median, worst, within 3 of 11): Align %.1f %.1f %d; AlignByPitchDistance "
                "%.1f %.1f %d; RefineBoundaries after Align %.1f %.1f %d\n",
                align.median, align.worst, align.within3, distance.median, distance.worst, distance.within3,
                refine.median, refine.worst, refine.within3);
    // At least 90 % of the twelve notes: the first is placed at 0 by the alignment, so all the others.
    EXPECT_EQ(align.within3, 11);
}

} // namespace
