// The voice synthesizer engine on the demo singer at the user's settings (44100 Hz, hop 512): the test
// scores of tests/singing/data sung into WAVE files and checked from outside by
// tests/peers/sung_score.py (sox, soundfile, Praat), the progress texts, the null sound device, the SMS
// output, determinism; and the engine's rules on small hand-made inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DemoSinger.h"
#include "InTempFolder.h"
#include "ShapeRegion.h"
#include "core/Phase.h"
#include "core/SynthesisParams.h"
#include "core/Units.h"
#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/ProgressSink.h"
#include "platform/Random.h"
#include "platform/SoundOut.h"
#include "score/Score.h"
#include "score/ScoreFile.h"
#include "score/ScoreLog.h"
#include "singerdb/PhU.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/VoiceDB.h"
#include "singing/PerformanceModel.h"
#include "singing/PerformedNote.h"
#include "singing/PhonemeUnitEvent.h"
#include "singing/VoiceSynthesizer.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/DemoSingerCopy.h"
#include "support/NullDevices.h"
#include "support/Peers.h"
#include "support/TempDir.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace fs = std::filesystem;

namespace {

constexpr double kHop = 512.0 / 44100.0;

std::string DataFile(const char* name)
{
    return (testsupport::sourceDir() / "tests" / "singing" / "data" / name).string();
}

using singingtest::Samples;

// The "name value" lines a peer script printed, printed to the test log under the title.
std::map<std::string, double> RunFigureScript(const char* scriptName, const std::vector<std::string>& arguments,
                                              const std::string& title)
{
    const std::string python = testsupport::pythonWithModule("soundfile");
    std::vector<std::string> argv = {python, (testsupport::sourceDir() / "tests" / "peers" / scriptName).string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const testsupport::PeerResult result = testsupport::runPeer(argv);
    std::map<std::string, double> figures;
    std::istringstream lines(result.out);
    std::string name;
    double value = 0.0;
    while (lines >> name >> value)
        figures[name] = value;
    std::printf("%s:\n%s", title.c_str(), result.out.c_str());
    return figures;
}

// The figures of tests/peers/sung_score.py for a sung score.
std::map<std::string, double> PeerFigures(const std::string& wav, const std::string& score)
{
    return RunFigureScript("sung_score.py", {wav, score}, fs::path(score).filename().string());
}

// A note of a score: begin and end (seconds) and key.
struct GlideNote {
    double begin = 0.0, end = 0.0;
    int key = 0;
};

std::vector<GlideNote> ScoreNotes(const std::string& path)
{
    CScoreFile file;
    CScore score;
    std::vector<GlideNote> notes;
    if (file.LoadScore(score, path.c_str()) != 1)
        return notes;
    for (int i = 0; i < score.GetEventCount(); ++i)
        if (const CScoreNote* note = CScoreNote::FromEvent(score.GetEvent(i)))
            notes.push_back({note->GetBeginTime(), note->GetBeginTime() + note->GetDuration(), note->GetNoteNumber()});
    return notes;
}

// Where the performance sets note's onset, in ms from its begin: 0 after a rest; after a note of another
// key, the first time within 0.2 s of the begin at which the model's pitch reaches midway between them.
double ExpectedOnsetMs(CPerformanceModel& model, const GlideNote& previous, const GlideNote& note)
{
    if (std::fabs(previous.end - note.begin) >= 1e-3 || previous.key == note.key)
        return 0.0;
    CEnvelope* pitch = model.GetControl(CPerformanceModel::eContPitch);
    const double mid = ((previous.key + note.key) / 2.0 - 69.0) * 100.0;
    const bool up = note.key > previous.key;
    for (double t = note.begin - 0.2; t <= note.begin + 0.2; t += 0.001) {
        const double cents = pitch->GetValue(t / model.GetTimeScale());
        if (up ? cents >= mid : cents <= mid)
            return (t - note.begin) * 1000.0;
    }
    return 0.0;
}

} // namespace

class VoiceSynthesizerTest : public singingtest::DemoSinger {
protected:
    void SetUp() override
    {
        singingtest::DemoSinger::SetUp();
        engine_.SetSingerDB(db_.get());
        engine_.progress = &progress_;
    }
    // Loads the score into a model bound to the demo singer and closes the score: false when it fails.
    bool Build(CPerformanceModel& model, const std::string& path)
    {
        model.dictionary = db_->GetDictionary();
        model.singerDB = db_.get();
        model.SeedRandom(3);
        CScoreFile file;
        CScore score(&model);
        const int loaded = file.LoadScore(score, path.c_str());
        score.InsertNote(nullptr);
        return loaded == 1 && model.GetPhonemeUnitTrack().GetTail();
    }
    // The default parameters with the sound going to the file.
    void Defaults(CSynthesisParams& params, const std::string& wav, int output = CSmsSynthesizer::kSoundOutput)
    {
        params.SetParameter(SynthesisParam::SynthesisOutput, static_cast<float>(output), CEnvelope::kWholeEnvelope);
        params.SetString(SynthesisParam::OutputSoundFile, wav.c_str());
    }
    // Sings the score file into wav (44100 Hz, hop 512); a ".mid" score in MIDI-driven mode.
    void Sing(const std::string& score, const std::string& wav, double* end = nullptr)
    {
        CPerformanceModel model(fs::path(score).extension() == ".mid" ? 1 : 0);
        ASSERT_TRUE(Build(model, score));
        CSynthesisParams params;
        Defaults(params, wav);
        EXPECT_EQ(engine_.SynthesizeScore(&model, &params, nullptr, nullptr, nullptr), 0);
        if (end)
            *end = model.GetPhonemeUnitTrack().GetEndTime();
    }

    // The peer figures of the data score sung into a WAVE file; none when a peer is missing (the test is
    // then skipped, or failed under CI).
    std::map<std::string, double> SungFigures(const char* score)
    {
        std::map<std::string, double> figures;
        const std::string wav = dir_.file(fs::path(score).replace_extension(".wav").string());
        Sing(DataFile(score), wav);
        MeasureWithPeers(wav, DataFile(score), &figures);
        return figures;
    }
    void MeasureWithPeers(const std::string& wav, const std::string& score, std::map<std::string, double>* figures)
    {
        REQUIRE_PEER("praat");
        REQUIRE_PEER("soxi");
        REQUIRE_PYTHON_MODULE("soundfile");
        *figures = PeerFigures(wav, score);
    }

    testsupport::TempDir dir_;
    platform::RecordingProgressSink progress_;
    CVoiceSynthesizer engine_;
};

TEST_F(VoiceSynthesizerTest, TheMelodySingsIntoAWaveOfTheScoresLength)
{
    const std::string wav = dir_.file("melody.wav");
    double end = 0.0;
    Sing(DataFile("melody.sco"), wav, &end);
    const std::vector<short> samples = Samples(wav);
    ASSERT_FALSE(samples.empty());
    const double frames = std::ceil(end / kHop - 1e-6);
    EXPECT_NEAR(static_cast<double>(samples.size()), frames * 512.0, 512.0);
    short peak = 0;
    for (short s : samples)
        peak = std::max<short>(peak, static_cast<short>(std::abs(s)));
    if (const char* keep = std::getenv("LUMEROS_DEBUG_WAV"))
        fs::copy_file(wav, keep, fs::copy_options::overwrite_existing);
    std::printf("melody: %zu samples, end %.3f s, peak %d\n", samples.size(), end, peak);
    EXPECT_GT(peak, 100);
    REQUIRE_PEER("praat");
    REQUIRE_PEER("soxi");
    REQUIRE_PYTHON_MODULE("soundfile");
    std::map<std::string, double> f = PeerFigures(wav, DataFile("melody.sco"));
    EXPECT_EQ(f["rate"], 44100);
    EXPECT_EQ(f["sox_rate"], 44100);
    EXPECT_EQ(f["bits"], 16);
    EXPECT_EQ(f["channels"], 1);
    EXPECT_EQ(f["full_scale"], 0);
    EXPECT_LE(f["pitch_median"], 30.0);
    // Every onset is held to 60 ms of where the performance puts it: a note after a rest at its begin; a
    // note that follows another at a different pitch where the performance's pitch crosses midway between
    // them (measured there by the peer), which the pitch model puts up to half a glide early, as it ends
    // a legato glide at the next note's begin.
    const std::vector<GlideNote> notes = ScoreNotes(DataFile("melody.sco"));
    ASSERT_EQ(notes.size(), 8u);
    CPerformanceModel model;
    ASSERT_TRUE(Build(model, DataFile("melody.sco")));
    for (size_t i = 1; i < notes.size(); ++i) {
        const double expected = ExpectedOnsetMs(model, notes[i - 1], notes[i]);
        std::printf("note%zu performed onset %.1f ms\n", i, expected);
        EXPECT_NEAR(f["note" + std::to_string(i) + "_onset_ms"], expected, 60.0) << i;
    }
    for (int i = 0; i < 8; ++i) {
        const std::string note = "note" + std::to_string(i);
        EXPECT_GT(f[note + "_rms_dbfs"], -40.0) << note;
        if (f.count(note + "_median"))
            EXPECT_LE(f[note + "_median"], 30.0) << note;
    }
}

TEST_F(VoiceSynthesizerTest, LouderNotesOfTheDynamicsScoreSingLouder)
{
    std::map<std::string, double> f = SungFigures("dynamics.sco");
    if (f.empty())
        return;
    std::printf("dynamics levels: %.2f %.2f %.2f dBFS\n", f["note0_rms_dbfs"], f["note1_rms_dbfs"],
                f["note2_rms_dbfs"]);
    EXPECT_LT(f["note0_rms_dbfs"], f["note1_rms_dbfs"]);
    EXPECT_LT(f["note1_rms_dbfs"], f["note2_rms_dbfs"]);
    EXPECT_GE(f["note2_rms_dbfs"] - f["note0_rms_dbfs"], 3.0);
    EXPECT_EQ(f["full_scale"], 0);
}

// A MIDI score of note records sung legato from vowels into "l a", "m a" and "n a": the junction into
// each consonant morphed the frames before it toward the consonant's first frame, and at full weight the
// bins above the singer's Nyquist frequency, where the vowel's model has no level, came out at 0 dB: a burst
// of nearly full-scale samples at every join.
TEST_F(VoiceSynthesizerTest, MidiLegatoJoinsIntoNasalsAndLiquidsStayClean)
{
    CScore notes;
    notes.SetTempo(1.0);
    const struct {
        int key;
        const char* lyric;
    } sung[] = {{52, "a"}, {55, "l a"}, {53, "a"}, {57, "m a"}, {55, "a"}, {52, "n a"}, {50, "a"}};
    std::vector<std::unique_ptr<CScoreNote>> owned;
    for (const auto& note : sung) {
        owned.push_back(std::make_unique<CScoreNote>(0.3 + 0.3 * static_cast<double>(owned.size()), nullptr));
        owned.back()->SetNoteNumber(static_cast<unsigned char>(note.key));
        owned.back()->SetDuration(0.3);
        owned.back()->SetLyrics(note.lyric);
        notes.InsertNote(owned.back().get());
    }
    const std::string midi = dir_.file("legato.mid");
    {
        scorelog::Capture listing;
        CScoreFile writer;
        ASSERT_EQ(writer.WriteMidiRecordScore(notes, midi.c_str()), CScoreFile::kWritten);
    }
    const std::string wav = dir_.file("legato.wav");
    Sing(midi, wav);
    const std::vector<short> samples = Samples(wav);
    ASSERT_GT(samples.size(), 44100u);
    int peak = 0;
    for (short v : samples)
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_LT(peak, 29000) << "within 1 dB of full scale";
    EXPECT_GT(peak, 1000);
    EXPECT_EQ(singingtest::Messages(), std::vector<std::string>{});
}

// The short form of the singing check (bench/sing_check.py runs the whole): the melodies of tests/peers/
// singing_check.py on the demo's syllables, written by the script as text scores and as MIDI scores of note
// records, sung in both forms and measured from outside with Praat: mid-note frames within 50 cents of the
// score, no sample at the synthesiser's limit, no burst above 8 kHz at a junction, onsets within 30 ms
// (median) and 80 ms (worst), no message, and louder notes singing louder.
TEST_F(VoiceSynthesizerTest, TheSingingCheckSingsShortMelodiesInTuneCleanAndOnTimeInBothForms)
{
    REQUIRE_PEER("praat");
    REQUIRE_PYTHON_MODULE("mido");
    REQUIRE_PYTHON_MODULE("soundfile");
    const std::string script = (testsupport::sourceDir() / "tests" / "peers" / "singing_check.py").string();
    const testsupport::PeerResult written =
        testsupport::runPeer({testsupport::pythonWithModule("mido"), script, "write", dir_.path().string(), "short"});
    ASSERT_EQ(written.exitCode, 0);
    const auto measure = [&](const std::string& wav, const std::string& notes) {
        return RunFigureScript("singing_check.py", {"measure", wav, notes}, fs::path(wav).filename().string());
    };
    std::istringstream names(written.out);
    int melodies = 0;
    for (std::string name; names >> name; ++melodies) {
        const std::string base = dir_.file(name);
        for (const char* form : {".sco", ".mid"}) {
            SCOPED_TRACE(name + form);
            Sing(base + form, base + form + ".wav");
            std::map<std::string, double> f = measure(base + form + ".wav", base + ".notes");
            ASSERT_GT(f["frames"], 50.0);
            EXPECT_GE(f["in_tune_pct"], 97.0);
            EXPECT_EQ(f["clipped"], 0.0);
            EXPECT_EQ(f["bursts"], 0.0);
            EXPECT_GT(f["onsets"], 2.0);
            EXPECT_LE(f["onset_median_ms"], 30.0);
            EXPECT_LE(f["onset_worst_ms"], 80.0);
        }
    }
    EXPECT_EQ(melodies, 2);
    EXPECT_EQ(singingtest::Messages(), std::vector<std::string>{});

    // Loudness: the softest and the loudest MIDI variant of the first melody (the text form's levels are
    // the dynamics score's test above).
    const std::string first = dir_.file("short_legato");
    const auto level = [&](const std::string& variant) {
        Sing(first + variant, first + variant + ".wav");
        return measure(first + variant + ".wav", first + ".notes")["vowel_dbfs"];
    };
    EXPECT_GT(level("_loud120.mid") - level("_loud40.mid"), 10.0);
}

// A legato line played on a keyboard: note records (written with mido by tests/peers/singing_check.py)
// each held 30 to 250 ms past the next note's start sing the notes of the same line without overlaps:
// the same notes performed (begins, ends, pitches), a WAVE of the same length, not longer than the line,
// every note's middle within 50 cents of its key as Praat hears it, the two pitch tracks alike, and no
// message. Held notes used to glide through the next ones, sound a second longer and report null notes.
TEST_F(VoiceSynthesizerTest, HeldNoteRecordsSingTheNotesOfTheLineWithoutOverlaps)
{
    REQUIRE_PEER("praat");
    REQUIRE_PYTHON_MODULE("mido");
    REQUIRE_PYTHON_MODULE("soundfile");
    const std::string plain = dir_.file("plain.mid"), held = dir_.file("held.mid"), notes = dir_.file("line.notes");
    const std::string write =
        "import sys; sys.path.insert(0, sys.argv[1]); import singing_check as s\n"
        "line = [(0.5, 0.9, 52, 'l a'), (0.9, 1.3, 55, 'm a'), (1.3, 1.6, 57, 'a'),\n"
        "        (1.6, 2.0, 55, 'n a'), (2.0, 2.4, 50, 'a'), (2.4, 3.0, 52, 'm a')]\n"
        "held = [0.03, 0.25, 0.12, 0.06, 0.2, 0.0]\n"
        "s.write_records(sys.argv[2], line)\n"
        "s.write_records(sys.argv[3], [(b, e + x, k, l) for (b, e, k, l), x in zip(line, held)])\n"
        "s.write_notes(sys.argv[4], line)\n";
    const testsupport::PeerResult written =
        testsupport::runPeer({testsupport::pythonWithModule("mido"), "-c", write,
                              (testsupport::sourceDir() / "tests" / "peers").string(), plain, held, notes});
    ASSERT_EQ(written.exitCode, 0);

    CPerformanceModel plainModel(1), heldModel(1);
    ASSERT_TRUE(Build(plainModel, plain));
    ASSERT_TRUE(Build(heldModel, held));
    ASSERT_EQ(plainModel.GetPerformedNoteCount(), 6);
    ASSERT_EQ(heldModel.GetPerformedNoteCount(), 6);
    for (int i = 0; i < 6; ++i) {
        const CPerformedNote& a = *plainModel.GetPerformedNotes()[static_cast<size_t>(i)];
        const CPerformedNote& b = *heldModel.GetPerformedNotes()[static_cast<size_t>(i)];
        EXPECT_DOUBLE_EQ(b.GetBegin(), a.GetBegin()) << i;
        EXPECT_DOUBLE_EQ(b.GetEnd(), a.GetEnd()) << i;
        EXPECT_EQ(b.GetPitch(), a.GetPitch()) << i;
    }
    EXPECT_DOUBLE_EQ(heldModel.GetPhonemeUnitTrack().GetEndTime(), plainModel.GetPhonemeUnitTrack().GetEndTime());

    std::map<std::string, std::map<std::string, double>> figures;
    std::map<std::string, size_t> samples;
    for (const std::string& score : {plain, held}) {
        SCOPED_TRACE(score);
        Sing(score, score + ".wav");
        samples[score] = Samples(score + ".wav").size();
        figures[score] = RunFigureScript("singing_check.py", {"measure", score + ".wav", notes},
                                         fs::path(score).filename().string());
        EXPECT_GT(figures[score]["frames"], 80.0);
        EXPECT_GE(figures[score]["in_tune_pct"], 97.0);
        EXPECT_GE(figures[score]["worst_note_pct"], 90.0);
    }
    EXPECT_EQ(samples[held], samples[plain]);
    EXPECT_LE(static_cast<double>(samples[held]), (3.0 + kHop) * 44100.0); // the line ends at 3.0 s
    EXPECT_EQ(figures[held]["frames"], figures[plain]["frames"]);
    std::map<std::string, double> alike =
        RunFigureScript("pitch_agreement.py", {plain + ".wav", held + ".wav"}, "plain against held");
    EXPECT_GT(alike["common_frames"], 150.0);
    EXPECT_LE(alike["p90_cents"], 10.0);
    EXPECT_EQ(singingtest::Messages(), std::vector<std::string>{});
}

TEST(VoiceSynthesizerLevels, MorphedLevelsFadeIntoAndOutOfSilence)
{
    constexpr double kNone = -3.4028234663852886e38; // the model's no level
    const struct {
        double from, to, weight, expected;
    } cases[] = {
        {-20.0, -40.0, 0.5, -30.0},  {kNone, -78.0, 1.0, -78.0}, {kNone, -78.0, 0.9, -90.2},
        {-30.0, kNone, 0.25, -72.5}, {-30.0, kNone, 0.0, -30.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(CVoiceSynthesizer::MorphLevel(c.from, c.to, c.weight), c.expected, 1e-9) << c.from << " " << c.to;
    EXPECT_LE(CVoiceSynthesizer::MorphLevel(kNone, kNone, 1.0), kNone);
}

// An "a" held at B flat 3, next to its 240 Hz template, and an octave higher sings at nearly one level:
// the transposed harmonics take the template's spectral shape at their own frequencies, and the octave's
// 6 dB of compensation make up for the harmonics it loses. (Read at the sung pitch instead, the shape
// put the upper note 20 dB down.)
TEST_F(VoiceSynthesizerTest, AVowelHeldAnOctaveAboveItsTemplateKeepsItsLevel)
{
    std::map<std::string, double> f = SungFigures("held-octave.sco");
    if (f.empty())
        return;
    EXPECT_GT(f["note0_rms_dbfs"], -30.0);
    EXPECT_NEAR(f["note1_rms_dbfs"], f["note0_rms_dbfs"], 6.0);
    EXPECT_LE(f["note0_median"], 30.0);
    EXPECT_LE(f["note1_median"], 30.0);
}

TEST_F(VoiceSynthesizerTest, ProgressShowsTimeAndSpeedOncePerFrameAndTheAmpSineIsSilenced)
{
    platform::ManualClock manual;
    platform::setClock(&manual);
    CPerformanceModel model;
    ASSERT_TRUE(Build(model, DataFile("dynamics.sco")));
    CSynthesisParams params;
    Defaults(params, dir_.file("progress.wav"));
    engine_.SynthesizeScore(&model, &params, nullptr, nullptr, nullptr);
    platform::setClock(nullptr);
    const auto events = progress_.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, platform::RecordingProgressSink::Event::Begin);
    EXPECT_EQ(events.front().title, "Synthesizing...");
    EXPECT_EQ(events.front().mode, 1);
    EXPECT_FLOAT_EQ(events.front().maximum, static_cast<float>(model.GetPhonemeUnitTrack().GetEndTime()));
    EXPECT_EQ(events.back().kind, platform::RecordingProgressSink::Event::End);
    // The clock stood still: no time has passed, so the ratio shows 0 and nothing divides by zero.
    EXPECT_EQ(events[1].text, "Time: 0.000 sec, RealTime: 0%");
    const size_t steps = events.size() - 2;
    EXPECT_EQ(static_cast<int>(steps), engine_.GetFrameCounter() + 1);
    EXPECT_EQ(params.GetValue(SynthesisParam::AmpSine, 0.0), 0.0);
    EXPECT_EQ(params.GetValue(SynthesisParam::AmpSine, 50.0), 0.0);
}

TEST_F(VoiceSynthesizerTest, TheNullSoundDeviceReceivesExactlyTheSamplesOfTheFile)
{
    testsupport::NullDevices devices;
    CPerformanceModel model;
    ASSERT_TRUE(Build(model, DataFile("dynamics.sco")));
    CSynthesisParams params;
    const std::string wav = dir_.file("played.wav");
    Defaults(params, wav, CSmsSynthesizer::kSoundOutput | CSmsSynthesizer::kRealTimeOutput);
    engine_.SynthesizeScore(&model, &params, nullptr, nullptr, nullptr);
    const std::vector<short> file = Samples(wav);
    const std::vector<std::int16_t> played = devices.record->stream();
    ASSERT_FALSE(file.empty());
    // The writer's pre-roll of silence comes first.
    ASSERT_GE(played.size(), file.size());
    const std::vector<short> tail(played.end() - static_cast<long>(file.size()), played.end());
    EXPECT_EQ(tail, file);
}

TEST_F(VoiceSynthesizerTest, TheSameScoreSungTwiceGivesTheSameSamples)
{
    const std::string first = dir_.file("first.wav"), second = dir_.file("second.wav"), fresh = dir_.file("fresh.wav");
    platform::csrand(1);
    Sing(DataFile("melody.sco"), first);
    platform::csrand(1);
    Sing(DataFile("melody.sco"), second);
    CVoiceSynthesizer other;
    other.SetSingerDB(db_.get());
    other.progress = &progress_;
    CPerformanceModel model;
    ASSERT_TRUE(Build(model, DataFile("melody.sco")));
    CSynthesisParams params;
    Defaults(params, fresh);
    platform::csrand(1);
    other.SynthesizeScore(&model, &params, nullptr, nullptr, nullptr);
    EXPECT_EQ(Samples(first), Samples(second));
    EXPECT_EQ(Samples(first), Samples(fresh));
}

TEST_F(VoiceSynthesizerTest, AnSmsOutputHoldsOneFramePerHopWithThePitchInCents)
{
    CPerformanceModel model;
    ASSERT_TRUE(Build(model, DataFile("dynamics.sco")));
    CSynthesisParams params;
    Defaults(params, dir_.file("sms.wav"), CSmsSynthesizer::kSoundOutput | CSmsSynthesizer::kTrackOutput);
    CSmsFile sms;
    engine_.SynthesizeScore(&model, &params, &sms, nullptr, nullptr);
    ASSERT_GE(sms.GetGenericCount(), 1);
    CSmsTrack* track = sms.GetTrack(-1, 0);
    ASSERT_NE(track, nullptr);
    const int frames = track->GetTotalFrameCount();
    EXPECT_EQ(frames, engine_.GetFrameCounter() + 1);
    int voiced = 0;
    for (int r = 0; r < track->GetRegionCount(); ++r)
        for (int i = 0; i < track->GetRegion(r)->GetFrameCount(); ++i) {
            const CSmsFrame* frame = track->GetRegion(r)->GetFrame(i);
            ASSERT_NE(frame, nullptr);
            if ((frame->GetFlags() & CSmsFrame::Pitch) && frame->GetPitch() > 0.0f) {
                EXPECT_TRUE(frame->GetFlags() & CSmsFrame::PitchInCents);
                ++voiced;
            }
        }
    EXPECT_GT(voiced, frames / 2);
}

// The SMS output of the melody, saved and read back, re-synthesised by the analysis-synthesis engine at the
// track's settings: Praat hears the same pitch as in the sung WAVE.
TEST_F(VoiceSynthesizerTest, TheSmsOutputResynthesisedSingsTheWavesPitch)
{
    REQUIRE_PEER("praat");
    REQUIRE_PYTHON_MODULE("soundfile");
    const std::string wav = dir_.file("melody.wav");
    const std::string smsPath = dir_.file("melody.sms");
    const std::string again = dir_.file("again.wav");
    {
        CPerformanceModel model;
        ASSERT_TRUE(Build(model, DataFile("melody.sco")));
        CSynthesisParams params;
        Defaults(params, wav, CSmsSynthesizer::kSoundOutput | CSmsSynthesizer::kTrackOutput);
        CSmsFile sms;
        ASSERT_EQ(engine_.SynthesizeScore(&model, &params, &sms, nullptr, nullptr), 0);
        ASSERT_EQ(sms.Save(smsPath.c_str(), 0, nullptr, 0, nullptr, 1, CSmsFrame::kComponentBits), 0);
    }
    CSmsFile back;
    ASSERT_EQ(back.Load(smsPath.c_str(), 0, nullptr), 0);
    CSmsTrack* track = back.GetTrack(-1, 0);
    ASSERT_NE(track, nullptr);
    EXPECT_NEAR(track->GetFramePeriod(), kHop, 1e-9);
    // Voiced frames keep the magnitudes that were sung (not the silenced ones the synthesiser played).
    int sung = 0;
    for (int i = 0; i < track->GetRegion(0)->GetFrameCount(); ++i) {
        const CSmsFrame* frame = track->GetRegion(0)->GetFrame(i);
        if (frame->GetPitch() > 0.0f && frame->GetMagnitudes() && frame->GetSineCount() > 0 &&
            frame->GetMagnitudes()[0] > -200.0f && frame->GetMagnitudes()[0] < 0.0f)
            ++sung;
    }
    EXPECT_GT(sung, track->GetRegion(0)->GetFrameCount() / 2);
    CSynthesisParams params;
    params.SetParameter(SynthesisParam::SamplingRate, 44100.0f, 0.0);
    params.SetParameter(SynthesisParam::FrameSize, 512.0f, 0.0);
    // The residual window the sung run used (the engine raises smaller ones to it).
    params.SetParameter(SynthesisParam::WindowSize, CVoiceSynthesizer::kPulseWindowSize, 0.0);
    params.SetParameter(SynthesisParam::WindowType, static_cast<float>(track->GetWindowType()), 0.0);
    Defaults(params, again);
    {
        CSmsSynthesizer synthesizer(&params, nullptr, nullptr, track, nullptr, nullptr);
        synthesizer.SynthesizeTrack(track, nullptr);
    }

    EXPECT_NEAR(static_cast<double>(Samples(again).size()), static_cast<double>(Samples(wav).size()), 1024.0);
    std::map<std::string, double> f =
        RunFigureScript("pitch_agreement.py", {wav, again}, "sung against re-synthesised");
    EXPECT_GT(f["common_frames"], 200);
    EXPECT_LE(f["median_cents"], 5.0);

    // The residual holds the whole sung sound (the pulses under the envelope) and the sinusoids the
    // templates' partials: re-synthesised as it was sung (AmpSine 0) the track gives the WAVE's level.
    const std::string asSung = dir_.file("as-sung.wav");
    params.SetParameter(SynthesisParam::AmpSine, 0.0f, CEnvelope::kWholeEnvelope);
    params.SetString(SynthesisParam::OutputSoundFile, asSung.c_str());
    {
        CSmsSynthesizer synthesizer(&params, nullptr, nullptr, track, nullptr, nullptr);
        synthesizer.SynthesizeTrack(track, nullptr);
    }
    const auto rmsDb = [](const std::vector<short>& samples) {
        double sum = 0.0;
        for (short s : samples)
            sum += static_cast<double>(s) * s;
        return samples.empty() ? -1000.0 : 10.0 * std::log10(sum / samples.size() / (32768.0 * 32768.0));
    };
    const double sungDb = rmsDb(Samples(wav)), asSungDb = rmsDb(Samples(asSung));
    std::printf("sung %.2f dBFS RMS, re-synthesised as sung %.2f dBFS RMS\n", sungDb, asSungDb);
    EXPECT_NEAR(asSungDb, sungDb, 0.5);
}

TEST_F(VoiceSynthesizerTest, AnOutputFileThatCannotBeOpenedIsReportedAndNothingIsRendered)
{
    CPerformanceModel model;
    ASSERT_TRUE(Build(model, DataFile("dynamics.sco")));
    CSynthesisParams params;
    Defaults(params, dir_.file("missing/folder/out.wav"));
    platform::defaultMessageSink().clear();
    EXPECT_EQ(engine_.SynthesizeScore(&model, &params, nullptr, nullptr, nullptr), 0);
    const std::vector<std::string> messages = singingtest::Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("out.wav"), std::string::npos);
    EXPECT_TRUE(progress_.events().empty());
}

// A template file of the database removed after it was opened: the sing that reads it stops, says so
// naming the file, and takes back what it made (SMS frames, sound file); a later sing with that
// database refuses at once. Nothing sings a different score without a word.
TEST_F(VoiceSynthesizerTest, ATemplateFileRemovedAfterOpenStopsTheSingNamingIt)
{
    const fs::path info = testsupport::LinkDemoSinger(LUMEROS_DEMO_SINGER, dir_.path() / "copy");
    db_ = CSingerDB::Open(info.string(), 0, CSingerDB::DamagedData::kRefuse);
    ASSERT_TRUE(db_);
    testsupport::AddUnits(*db_->GetDictionary(), {{"Sil", 0, 1}});
    engine_.SetSingerDB(db_.get());
    CStationaryUnit* unit = testsupport::StationaryUnitOf(*db_, "a");
    ASSERT_TRUE(unit && unit->GetChildCount() > 0);
    const std::string file = static_cast<CPhU*>(unit->GetChildAt(0))->GetStorageFile();
    const std::string notSung = CVoiceSynthesizer::kNotSungText + std::string("the file ") + file + " is missing.";

    CPerformanceModel model;
    ASSERT_TRUE(Build(model, DataFile("melody.sco")));
    fs::remove(file);
    CSynthesisParams params;
    const std::string wav = dir_.file("melody.wav");
    Defaults(params, wav, CSmsSynthesizer::kSoundOutput | CSmsSynthesizer::kTrackOutput);
    CSmsFile sms;
    platform::defaultMessageSink().clear();
    EXPECT_EQ(engine_.SynthesizeScore(&model, &params, &sms, nullptr, nullptr), 1);
    EXPECT_EQ(singingtest::Messages(),
              (std::vector<std::string>{"The singer database file " + file + " is missing.", notSung}));
    // The generic added stays, without a frame: a caller that takes the last one finds nothing sung.
    ASSERT_EQ(sms.GetGenericCount(), 1);
    ASSERT_TRUE(sms.GetTrack(0, 0));
    EXPECT_EQ(sms.GetTrack(0, 0)->GetTotalFrameCount(), 0);
    EXPECT_FALSE(fs::exists(wav));

    CPerformanceModel again;
    ASSERT_TRUE(Build(again, DataFile("melody.sco")));
    CSynthesisParams memory;
    Defaults(memory, "");
    std::unique_ptr<CSound> sound;
    platform::defaultMessageSink().clear();
    EXPECT_EQ(engine_.SynthesizeScore(&again, &memory, nullptr, &sound, nullptr), 1);
    EXPECT_EQ(singingtest::Messages(), std::vector<std::string>{notSung});
    EXPECT_FALSE(sound);
}

TEST_F(VoiceSynthesizerTest, OddPerformancesRenderSilenceWhereNothingIsDefined)
{
    const int a = Unit("a");
    struct Case {
        const char* name;
        std::function<void(CPerformanceModel&)> fill;
    };
    const std::vector<Case> cases = {
        {"empty", [](CPerformanceModel&) {}},
        {"zero-frame unit then a vowel",
         [a](CPerformanceModel& m) {
             m.AddPhonemeUnit(0.004, a, -1, -1.0f);
             m.AddPhonemeUnit(0.3, a, -1, -1.0f);
             m.AddControlPoint(CPerformanceModel::ePitch, 0.0, -900.0f);
         }},
        {"no model-note items",
         [a](CPerformanceModel& m) {
             m.AddPhonemeUnit(0.2, a, -1, -1.0f);
             m.AddControlPoint(CPerformanceModel::ePitch, 0.0, -900.0f);
         }},
    };
    for (const Case& c : cases) {
        CPerformanceModel model;
        model.dictionary = db_->GetDictionary();
        model.singerDB = db_.get();
        c.fill(model);
        CSynthesisParams params;
        Defaults(params, dir_.file("odd.wav"));
        platform::defaultMessageSink().clear();
        EXPECT_EQ(engine_.SynthesizeScore(&model, &params, nullptr, nullptr, nullptr), 0) << c.name;
        // The state query's message is shown once per synthesis, however many frames lack a note.
        EXPECT_LE(singingtest::Messages().size(), 1u) << c.name;
    }
}

TEST(VoiceSynthesizerRules, TheJunctionTableGivesEachCombinationItsArguments)
{
    CVoiceSynthesizer::JunctionInput in;
    in.hop = 512.0 / 44100.0;
    in.currentDuration = 0.5; // Dc = 43 frames
    in.nextDuration = 0.4;    // Dn = 34 frames
    in.x = 6;
    in.y = 12;
    in.xT = 5;
    in.yT = 15;
    in.f0Before = in.f0After = 200.0;
    struct Row {
        bool current, next, vowel, fromVowel, plosive;
        int mode, join, flag, b1, b2, a1, a2;
    };
    const Row rows[] = {
        {false, false, false, false, false, 0, 2, 0, 10, 10, 10, 10},
        {true, true, true, false, false, 4, 3, 1, 12, 10, 4, 10},
        {true, true, true, true, false, 5, 3, 1, 12, 10, 4, 10},
        {true, true, false, false, true, 5, 3, 1, 12, 12, 4, 10},
        {true, false, false, false, false, 5, 1, 1, 12, 10, 24, 10},
        {false, true, false, false, false, 5, 0, 1, 9, 10, 5, 10},
    };
    for (const Row& r : rows) {
        in.currentTransition = r.current;
        in.nextTransition = r.next;
        in.toIsVowel = r.vowel;
        in.fromIsVowel = r.fromVowel;
        in.toIsVoicedPlosive = r.plosive;
        const CVoiceSynthesizer::JunctionPlan p = CVoiceSynthesizer::PlanJunction(in);
        EXPECT_EQ(p.mode, r.mode);
        EXPECT_EQ(p.joinKind, r.join);
        EXPECT_EQ(p.flag, r.flag);
        EXPECT_EQ(p.b1, r.b1);
        EXPECT_EQ(p.b2, r.b2);
        EXPECT_EQ(p.a1, r.a1);
        EXPECT_EQ(p.a2, r.a2);
    }
}

TEST(VoiceSynthesizerRules, PositionsDynamicsAndGainsFollowTheirRules)
{
    EXPECT_DOUBLE_EQ(CVoiceSynthesizer::ReleasePosition(0.9, 1.0, 0.2), 1.0);
    EXPECT_DOUBLE_EQ(CVoiceSynthesizer::ReleasePosition(0.4, 1.0, 0.2), 0.5);
    EXPECT_DOUBLE_EQ(CVoiceSynthesizer::AttackPosition(0.1, 0.5, 0.1), 0.0);
    EXPECT_NEAR(CVoiceSynthesizer::AttackPosition(0.6, 0.5, 0.1), 0.5, 1e-12);
    EXPECT_NEAR(CVoiceSynthesizer::UpdateDynamics(0.6f, 10.0f, 0.5f), 0.7f, 1e-6);
    EXPECT_NEAR((CVoiceSynthesizer::UpdateDynamics(0.6f, 10.0f, 0.5f) - 1.0f) * 10.0f, -3.0f, 1e-5);
    EXPECT_NEAR(CVoiceSynthesizer::UpdateDynamics(0.6f, 10.0f, -0.5f), 0.45f, 1e-6);
    EXPECT_NEAR(CVoiceSynthesizer::UpdateDynamics(0.6f, 30.0f, 0.5f), 0.6f + 0.5f * 0.4f, 1e-6);
    EXPECT_NEAR(CVoiceSynthesizer::UpdateDynamics(0.6f, 30.0f, 3.0f), 1.0f, 1e-6);
    EXPECT_EQ(CVoiceSynthesizer::SingerGain("Orsik2"), 10.0f);
    EXPECT_EQ(CVoiceSynthesizer::SingerGain("Orsik"), 5.0f);
    EXPECT_EQ(CVoiceSynthesizer::SingerGain("Torquette"), 10.0f);
    EXPECT_EQ(CVoiceSynthesizer::SingerGain("Orsik3"), 0.0f);
    const double hop = 512.0 / 44100.0;
    EXPECT_NEAR(CVoiceSynthesizer::StartSideTime(1.0, hop), 86 * hop, 1e-12);
    EXPECT_NEAR(CVoiceSynthesizer::EndSideTime(1.5, hop), 130 * hop, 1e-12);
    const auto& jitter = CVoiceSynthesizer::JitterTable();
    EXPECT_EQ(jitter.size(), 527u);
    EXPECT_DOUBLE_EQ(jitter[0], -1.294);
    EXPECT_DOUBLE_EQ(jitter[7], -3.649);
    EXPECT_DOUBLE_EQ(jitter[100], 4.079);
    EXPECT_DOUBLE_EQ(*std::min_element(jitter.begin(), jitter.end()), -20.405);
    EXPECT_DOUBLE_EQ(*std::max_element(jitter.begin(), jitter.end()), 18.061);
}

TEST(VoiceSynthesizerRules, ModeBShapesTheSpectrumByDynamics)
{
    CEnvelope E;
    E.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -30000.0f, 30000.0f,
                0.0f, 2, 0, 0);
    E.AddPoint(0.0, 0.0f);
    E.AddPoint(1.0, 22050.0f); // E(x) reads back the frequency it is read at
    EXPECT_NEAR(CVoiceSynthesizer::ShapeModeB(0.87f, 1000.0, -20.0f, E), 1012.5 + 7.0, 0.05);
    EXPECT_NEAR(CVoiceSynthesizer::ShapeModeB(0.87f, 3000.0, -20.0f, E), 3100.0 + 7.0, 0.05);
    EXPECT_NEAR(CVoiceSynthesizer::ShapeModeB(0.87f, 4800.0, -20.0f, E), 4850.0 + 7.0, 0.05);
    EXPECT_NEAR(CVoiceSynthesizer::ShapeModeB(0.87f, 6000.0, -20.0f, E), -15.0, 1e-4);
    EXPECT_NEAR(CVoiceSynthesizer::ShapeModeB(0.87f, 150.0, -20.0f, E), -18.25, 1e-4);
    EXPECT_NEAR(CVoiceSynthesizer::ShapeModeB(0.24f, 500.0, -20.0f, E), -32.6, 1e-4);
    EXPECT_NEAR(CVoiceSynthesizer::ShapeModeB(0.24f, 2000.0, -20.0f, E), -34.4, 1e-4);
    EXPECT_NEAR(CVoiceSynthesizer::ShapeModeB(0.24f, 100.0, -20.0f, E), -24.0, 1e-4);
}

TEST(VoiceSynthesizerRules, TranspositionCompensationFallsAboveTwoKilohertz)
{
    CSmsFrame frame;
    frame.AllocateSines(6, CSmsFrame::kSineBits, 1);
    frame.SetWaveformGain(0.0f);               // template at 440 Hz
    const float ratios[] = {1, 2, 3, 4, 5, 6}; // 440 .. 2640 Hz: the fifth is the first above 2000
    for (int i = 0; i < 6; ++i) {
        frame.GetFrequencies()[i] = ratios[i];
        frame.GetMagnitudes()[i] = 0.0f;
    }
    CVoiceSynthesizer::CompensateTransposition(&frame, 1200.0f);
    const float* m = frame.GetMagnitudes();
    EXPECT_NEAR(m[0], 6.0f, 1e-5);
    EXPECT_NEAR(m[4], 6.0f, 1e-5);
    EXPECT_NEAR(m[5], 5.1f, 1e-5);
}

TEST_F(VoiceSynthesizerTest, TheSilenceUnitIsLookedUpByLanguage)
{
    CPhoneticDictionary& dictionary = *db_->GetDictionary();
    EXPECT_EQ(CVoiceSynthesizer::FindSilenceUnit(&dictionary, CSingerDB::kEnglish), Unit("Sil"));
    EXPECT_EQ(CVoiceSynthesizer::FindSilenceUnit(&dictionary, CSingerDB::kCatalan), Unit("Sil"));
    EXPECT_EQ(CVoiceSynthesizer::FindSilenceUnit(&dictionary, CSingerDB::kJapanese),
              static_cast<int>(CPhoneticDictionary::kNoUnit));
    EXPECT_EQ(CVoiceSynthesizer::FindSilenceUnit(&dictionary, 7), -2);
}

// The voice-quality controls of a note reshape its spectral envelope: the gender change reads it 15 %
// lower (formants move up), the second gender change 15 % higher (formants move down), phonation raises
// the highs, nasality dips near 1 kHz. The sung harmonics' levels (peaks of the note's middle half) are
// compared with those of the plain note.
TEST_F(VoiceSynthesizerTest, VoiceQualityControlsReshapeTheSpectralEnvelope)
{
    const double f0 = 440.0 * std::pow(2.0, (55 - 69) / 12.0);
    // The harmonics' levels (dB) from 300 Hz to 4 kHz of a note sung with the control.
    const auto harmonics = [&](const std::string& control) {
        const std::string score = dir_.file("quality.sco");
        std::ofstream(score) << "Score_Info{ Tempo: 0.011609977324263039 }\nInstrument_Info { CorvinVoice }\nbegin\n"
                             << "t20 CorvinVoice NoteNumber: 55 Duration: t80 Lyrics: \"a\" Loudness: 0.8 " << control
                             << "\nend\n";
        const std::string wav = dir_.file("quality.wav");
        Sing(score, wav);
        const std::vector<short> samples = Samples(wav);
        const size_t begin = 40 * 512, end = std::min<size_t>(80 * 512, samples.size());
        std::vector<std::pair<double, double>> levels;
        for (int h = 2; h * f0 < 4000.0; ++h) {
            double best = -1000.0;
            for (double f = h * f0 * 0.99; f <= h * f0 * 1.01; f += 1.5) {
                std::complex<double> sum = 0.0;
                for (size_t i = begin; i < end; ++i) {
                    const double w = 0.5 - 0.5 * std::cos(kTwoPi * (i - begin) / (end - begin));
                    sum += samples[i] * w * std::polar(1.0, -kTwoPi * f * i / 44100.0);
                }
                best = std::max(best, 20.0 * std::log10(std::abs(sum) + 1e-9));
            }
            levels.emplace_back(h * f0, best);
        }
        return levels;
    };
    const auto plain = harmonics("");
    // The plain envelope (harmonic levels joined linearly) at f.
    const auto plainAt = [&](double f) {
        if (f <= plain.front().first)
            return plain.front().second;
        for (size_t i = 1; i < plain.size(); ++i)
            if (f <= plain[i].first)
                return plain[i - 1].second + (plain[i].second - plain[i - 1].second) * (f - plain[i - 1].first) /
                                                 (plain[i].first - plain[i - 1].first);
        return plain.back().second;
    };
    // Mean distance of the levels from the plain envelope read at f · scale, the mean level difference
    // removed; harmonics whose read frequency leaves the plain range are skipped.
    const auto distance = [&](const std::vector<std::pair<double, double>>& levels, double scale) {
        std::vector<double> d;
        for (const auto& [f, level] : levels)
            if (f * scale >= plain.front().first && f * scale <= plain.back().first)
                d.push_back(level - plainAt(f * scale));
        double mean = 0.0, spread = 0.0;
        for (double v : d)
            mean += v / d.size();
        for (double v : d)
            spread += std::fabs(v - mean) / d.size();
        return spread;
    };
    const auto gender = harmonics("GenderChange: 1");
    std::printf("gender change: %.2f dB from the plain envelope read 15 %% lower, %.2f unmoved\n",
                distance(gender, 1.0 / 1.15), distance(gender, 1.0));
    EXPECT_LT(distance(gender, 1.0 / 1.15), distance(gender, 1.0) - 1.0);
    const auto gender2 = harmonics("GenderChange2: 1");
    std::printf("second gender change: %.2f dB from the plain envelope read 15 %% higher, %.2f unmoved\n",
                distance(gender2, 1.15), distance(gender2, 1.0));
    EXPECT_LT(distance(gender2, 1.15), distance(gender2, 1.0) - 1.0);
    // The mean level change over a band of frequencies.
    const auto change = [&](const std::vector<std::pair<double, double>>& levels, double from, double to) {
        double sum = 0.0;
        int count = 0;
        for (size_t i = 0; i < levels.size(); ++i)
            if (levels[i].first >= from && levels[i].first <= to) {
                sum += levels[i].second - plain[i].second;
                ++count;
            }
        return count ? sum / count : 0.0;
    };
    const auto phonation = harmonics("Phonation: 1");
    const double highs = change(phonation, 2500.0, 4000.0) - change(phonation, 300.0, 900.0);
    std::printf("phonation: highs %+.2f dB against the lows\n", highs);
    EXPECT_GT(highs, 1.5);
    const auto nasality = harmonics("Nasality: 1");
    const double dip = change(nasality, 850.0, 1150.0) - change(nasality, 2500.0, 4000.0);
    std::printf("nasality: %+.2f dB near 1 kHz against the highs\n", dip);
    EXPECT_LT(dip, -5.0);
}

namespace {

// A harmonic frame at f0 whose phases all equal theta (the fundamental phase a shift to theta makes
// coherent) and whose magnitudes are equal, or the fundamental `lead` dB above the rest.
void HarmonicFrame(CSmsFrame* frame, float f0, int count, float theta, float lead = 0.0f)
{
    frame->AllocateSines(count, CSmsFrame::kSineBits, 1);
    frame->SetStoredPitch(f0);
    frame->SetFlags(frame->GetFlags() | CSmsFrame::Pitch);
    for (int i = 0; i < count; ++i) {
        frame->GetFrequencies()[i] = f0 * static_cast<float>(i + 1);
        frame->GetMagnitudes()[i] = i == 0 ? lead - 30.0f : -30.0f;
        frame->GetPhases()[i] = theta;
    }
}

} // namespace

// The fundamental phase moves toward the frame's estimate by limited steps: half of a small step, at
// most 0.1 rad unlocked, at most 0.025 rad (here 4 % of the distance) locked; a dominant fundamental
// keeps the base phase.
TEST(VoiceSynthesizerRules, TheFundamentalPhaseStepsTowardTheEstimateWithinItsLimits)
{
    const float theta = static_cast<float>(10 * 0.07853981633974483 - kPi); // one of the candidates tried
    struct Case {
        float delta;
        int locked;
        float lead;
        double step;
    };
    for (const Case& c :
         {Case{0.1f, 0, 0.0f, 0.05}, Case{0.3f, 0, 0.0f, 0.1}, Case{0.3f, 1, 0.0f, 0.012}, Case{0.3f, 0, 25.0f, 0.0}}) {
        CVoiceSynthesizer engine;
        engine.SetFrameCounter(5);
        std::fill(engine.GetPitchHistory(), engine.GetPitchHistory() + CVoiceSynthesizer::kPitchHistory, 200.0f);
        engine.SetPhaseLocked(c.locked);
        CSmsFrame frame;
        HarmonicFrame(&frame, 200.0f, 20, theta, c.lead);
        const float base = theta - c.delta;
        EXPECT_NEAR(engine.EstimateFundamentalPhase(base, 200.0f, &frame), base + c.step, 1e-4)
            << c.delta << " locked " << c.locked << " lead " << c.lead;
    }
}

// The pulse train of a 200 Hz frame: pulses a period apart (after the first), reaching two hops past the frame time
// with the 8-hop window, at most 20 kept; the first voiced frame adds no phase-jump correction.
TEST(VoiceSynthesizerRules, ThePulseTrainFollowsThePeriodUpToTwoHopsAhead)
{
    CVoiceSynthesizer engine;
    const double hop = 512.0 / 44100.0;
    engine.SetHop(hop);
    engine.SetFftSize(512);
    for (int n = 0; n < 12; ++n) {
        const double t = 1.0 + n * hop;
        engine.SetCurrentTime(t);
        engine.SetFrameCounter(n);
        CSmsFrame frame;
        HarmonicFrame(&frame, 200.0f, 20, 0.3f);
        engine.PrepareOutputFrame(1.0f, &frame, nullptr);
        const int count = engine.GetPulseCount();
        ASSERT_GE(count, 2);
        EXPECT_LE(count, CVoiceSynthesizer::kPulseCapacity);
        const double* times = engine.GetPulseTimes();
        // The first pulse sits at the aligned phase; the train runs on from the frame time.
        for (int k = 2; k < count; ++k)
            EXPECT_NEAR(times[k] - times[k - 1], 0.005, 1e-6) << n << " " << k;
        EXPECT_LE(times[count - 1], t + 2 * hop);
        EXPECT_GT(times[count - 1] + 0.005, t + 2 * hop);
        if (n == 0)
            for (int i = 0; i < 20; ++i)
                EXPECT_EQ(engine.GetJumpCorrections()[i], 0.0) << i;
        std::rotate(engine.GetPitchHistory(), engine.GetPitchHistory() + 1,
                    engine.GetPitchHistory() + CVoiceSynthesizer::kPitchHistory);
        engine.GetPitchHistory()[CVoiceSynthesizer::kPitchHistory - 1] = 200.0f;
    }
    EXPECT_EQ(engine.GetPulseCount(), CVoiceSynthesizer::kPulseCapacity);
}

// The fundamental phase is estimated over 2000 Hz / f0 harmonics (8 to 50, at most the frame's count):
// a frame whose first harmonics agree on one phase and the rest on another gives the phase of the larger
// group among those used, which pins the count within three.
TEST(VoiceSynthesizerRules, TheFundamentalPhaseIsEstimatedOverTheHarmonicsBelowTwoKilohertz)
{
    const double step = 0.07853981633974483;
    const float thetaA = static_cast<float>(10 * step - kPi), thetaB = static_cast<float>(16 * step - kPi);
    struct Case {
        float f0;
        int sines, used;
    };
    for (const Case& c : {Case{100.0f, 60, 20}, Case{300.0f, 30, 8}, Case{30.0f, 60, 50}, Case{50.0f, 12, 12}}) {
        for (const bool firstLarger : {true, false}) {
            const int first = firstLarger ? c.used / 2 + 2 : c.used / 2 - 1;
            CVoiceSynthesizer engine;
            CSmsFrame frame;
            HarmonicFrame(&frame, c.f0, c.sines, thetaA);
            for (int i = first; i < c.sines; ++i)
                frame.GetPhases()[i] = static_cast<float>(thetaA - (i - first + 1) * (thetaB - thetaA));
            const float estimate = engine.EstimateFundamentalPhase(0.0f, c.f0, &frame);
            EXPECT_NEAR(estimate, firstLarger ? thetaA : thetaB, 1e-5) << c.f0 << " Hz, first " << first;
        }
    }
}

// The post-timbre transposition of the performance scales the pitch factor the pulses follow: 12
// semitones double it (pulses 2.5 ms apart at 200 Hz), a transposition of 5e-9 leaves it (5 ms).
TEST(VoiceSynthesizerRules, PostTimbreTranspositionScalesThePitchFactor)
{
    for (const auto& [semitones, period] : {std::pair{12.0f, 0.0025}, std::pair{5e-9f, 0.005}, std::pair{0.0f, 0.005}}) {
        CPerformanceModel model;
        model.AddControlPoint(CPerformanceModel::ePostTimbreTransposition, 0.0, semitones);
        model.AddControlPoint(CPerformanceModel::ePostTimbreTransposition, 10.0, semitones);
        CVoiceSynthesizer engine;
        engine.SetModel(&model);
        engine.SetHop(kHop);
        engine.SetFftSize(512);
        engine.SetCurrentTime(1.0);
        CSmsFrame frame;
        HarmonicFrame(&frame, 200.0f, 20, 0.3f);
        engine.PrepareOutputFrame(1.0f, &frame, nullptr);
        const int count = engine.GetPulseCount();
        ASSERT_GE(count, 3) << semitones;
        for (int k = 2; k < count; ++k)
            EXPECT_NEAR(engine.GetPulseTimes()[k] - engine.GetPulseTimes()[k - 1], period, 1e-7) << semitones;
    }
}

// With 257 bins and a 200 Hz fundamental every bin below 8000 Hz lies within three bins of a harmonic,
// so the frame's own residual is dropped there: the rebuilt residual below 8000 Hz is the same with and
// without it, and above it the own residual is heard.
TEST(VoiceSynthesizerRules, NoOwnResidualRemainsBelow8000HzAt200HzWith257Bins)
{
    const auto prepared = [](bool own) {
        CVoiceSynthesizer engine;
        engine.SetHop(kHop);
        engine.SetFftSize(512);
        engine.SetCurrentTime(1.0);
        CSmsFrame frame;
        HarmonicFrame(&frame, 200.0f, 40, 0.3f);
        // Faint harmonics, so that the harmonic part leaves the own residual audible where it is kept.
        for (int i = 0; i < 40; ++i)
            frame.GetMagnitudes()[i] = -200.0f;
        frame.AllocateResidual(257, CSmsFrame::kResidualBits, 1);
        for (int b = 0; b < 257; ++b) {
            frame.GetResidualMagnitudes()[b] = own ? 0.0f : -FLT_MAX;
            frame.GetResidualPhases()[b] = static_cast<float>(b % 5);
        }
        engine.PrepareOutputFrame(1.0f, &frame, nullptr);
        std::vector<std::complex<double>> bins;
        for (int b = 0; b < frame.GetResidualSize(); ++b)
            bins.push_back(std::polar(std::pow(10.0, frame.GetResidualMagnitudes()[b] / 20.0),
                                      static_cast<double>(frame.GetResidualPhases()[b])));
        return bins;
    };
    const std::vector<std::complex<double>> with = prepared(true), without = prepared(false);
    ASSERT_EQ(with.size(), 257u);
    ASSERT_EQ(without.size(), 257u);
    int differentAbove = 0;
    for (size_t b = 0; b < with.size(); ++b) {
        const double hz = b * 22050.0 / 256.0;
        if (hz < 8000.0)
            EXPECT_LE(std::abs(with[b] - without[b]), 1e-6 * std::abs(without[b]) + 1e-12) << hz << " Hz";
        else
            differentAbove += std::abs(with[b] - without[b]) > 1e-3 * std::abs(without[b]) ? 1 : 0;
    }
    EXPECT_GT(differentAbove, 50);
}

// A sustained vowel of the demo singer (22050 Hz, so its shape residuals span 0..11025 Hz) prepared from
// its EpR model sounds its template's partials: at each harmonic below 5 kHz the rebuilt spectrum lies
// within 3 dB of the one prepared from the partials alone (most within 1 dB; read as if it spanned
// 0..22050 Hz, the residual left harmonics 10 to 25 dB off). The template is the "a" at 240 Hz.
TEST_F(VoiceSynthesizerTest, AStationaryFrameOfA22050HzSingerSoundsItsTemplatesPartials)
{
    CPhU *lower = nullptr, *upper = nullptr;
    float fraction = 0.0f, fraction2 = 0.0f;
    db_->GetVoiceDB()->FindStationary("demo", Unit("a"), HzToCents(239.7f), &lower, &upper, &fraction,
                                      &fraction2);
    ASSERT_NE(lower, nullptr);
    const std::unique_ptr<CSmsRegion> region = lower->LoadEpRRegion(1);
    ASSERT_TRUE(region && region->GetFrameCount() > 0);
    const CSmsFrame* F = region->GetFrame(region->GetFrameCount() / 2);
    ASSERT_TRUE(F->HasResonances(0) && F->HasExcitation(0) && F->GetSpectralShape());
    const float f0 = F->GetPitch();
    ASSERT_NEAR(f0, 239.7f, 5.0f);
    const int n = static_cast<int>(5000.0f / f0);
    // The template's partials (shape and level at its harmonics), with or without its EpR row.
    const auto prepared = [&](bool withModel) {
        CVoiceSynthesizer engine;
        engine.SetSingerDB(db_.get());
        engine.SetHop(kHop);
        engine.SetFftSize(2048);
        engine.SetCurrentTime(1.0);
        CSmsFrame frame;
        F->CopyTo(&frame, CSmsFrame::Resonances0 | CSmsFrame::Excitation0 | CSmsFrame::ShapeResidual0, 1);
        if (!withModel)
            frame.Clear(CSmsFrame::Resonances0 | CSmsFrame::Excitation0 | CSmsFrame::ShapeResidual0, 0);
        HarmonicFrame(&frame, f0, n, 0.3f);
        for (int h = 0; h < n; ++h)
            frame.GetMagnitudes()[h] = F->GetSpectralShape()->GetValue(f0 * (h + 1) / 11025.0) + F->GetLevel();
        engine.PrepareOutputFrame(1.0f, &frame, nullptr);
        std::vector<float> levels;
        for (int h = 0; h < n; ++h)
            levels.push_back(frame.GetResidualMagnitudes()[static_cast<int>(f0 * (h + 1) / (22050.0 / 1024) + 0.5)]);
        return levels;
    };
    const std::vector<float> model = prepared(true), partials = prepared(false);
    for (int h = 0; h < n; ++h)
        EXPECT_NEAR(model[static_cast<size_t>(h)], partials[static_cast<size_t>(h)], 3.0) << "harmonic " << h + 1;
}

// The dynamics templates' spectral shapes span 0 to the Nyquist frequency of the database's analysis: at
// dynamics 0.3 (half way to the soft template's end) a resonance or a partial at f Hz of a sung frame moves
// by the soft shape at f / (rate / 2) + 50 dB, on the demo singer (22050 Hz) and on it taken for a 44100 Hz
// database. (Read as if they spanned 0..22050 Hz, a 22050 Hz singer's frames took the shape at half their
// frequency.)
TEST_F(VoiceSynthesizerTest, TheDynamicsTemplatesShapesAreReadOverTheDatabasesNyquistRange)
{
    CSmsRegion soft, loud;
    singingtest::FillShapeRegion(&soft, -60.0f, -20.0f);
    singingtest::FillShapeRegion(&loud, 0.0f, 0.0f);
    const float f0 = 440.0f;
    const int n = 40;
    const double resonances[] = {700.0, 2000.0, 3500.0, 5000.0, 8000.0};
    for (const float rate : {22050.0f, 44100.0f}) {
        for (const bool withResonances : {true, false}) {
            SCOPED_TRACE(std::to_string(rate) + (withResonances ? " Hz, resonances" : " Hz, partials"));
            db_->samplingRate = rate;
            CVoiceSynthesizer engine;
            engine.SetSingerDB(db_.get());
            engine.SetDynamicsTemplates(&soft, &loud);
            CSmsFrame frame;
            frame.SetWaveformGain(0.0f); // the template's pitch: 440 Hz
            frame.AllocateSines(n, CSmsFrame::kSineBits, 1);
            for (int i = 0; i < n; ++i) {
                frame.GetFrequencies()[i] = static_cast<float>(i + 1);
                frame.GetMagnitudes()[i] = -30.0f;
            }
            if (withResonances) {
                frame.AllocateResonances(0, static_cast<int>(std::size(resonances)), 1);
                for (size_t k = 0; k < std::size(resonances); ++k)
                    frame.GetEpRRow(0).resonances[k]->Set(resonances[k], -10.0, 100.0);
            }
            engine.ShapeDynamics(&frame, 0.3f);
            const auto lift = [&](double hz) { return -60.0 + 40.0 * std::min(hz / (rate / 2.0), 1.0) + 50.0; };
            if (withResonances) {
                for (size_t k = 0; k < std::size(resonances); ++k)
                    EXPECT_NEAR(frame.GetEpRRow(0).resonances[k]->GetAmplitudeDb(), -10.0 + lift(resonances[k]), 1e-3)
                        << resonances[k] << " Hz";
            } else {
                for (int i = 0; i < n; ++i)
                    EXPECT_NEAR(engine.GetMagnitudeCorrections()[i], lift(f0 * (i + 1)), 1e-3) << f0 * (i + 1) << " Hz";
            }
        }
    }
}
