// The karaoke check on sung takes of known expression (tests/peers/karaoke_takes.py writes them):
// each take goes through the application's own steps, as a user runs them in the karaoke workspace:
// the user recording analysed (AnalyzeKaraokeSound), the reference melody read from its MIDI file
// ("Open Score..."), "Align with midi...", "Detect Expression -<= ALL =>-", the rule-based scorers
// and the expressive transcription of each phrase; the results are measured against the truth.
// Header-only: it needs the app, app/shell and karaoke libraries; the CI test and the bench driver
// share it.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "app/shell/KaraokeMelodyReader.h"
#include "core/SmsAnalysisParams.h"
#include "karaoke/ExpressionDetector.h"
#include "karaoke/ExpressionHeuristics.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionRegionTrack.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/ExpressionSupervision.h"
#include "karaoke/ScoreMatcher.h"
#include "platform/ProgressSink.h"
#include "score/MidiFile.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

namespace testsupport {

// truth.txt of a folder of takes.
struct TakeTruth {
    struct Note {
        std::string take;
        double onset = 0.0, end = 0.0, hz = 0.0;
        std::string kind; // steady, vibrato, scoop, fall
        double a = 0.0, b = 0.0;
    };
    struct Midi {
        std::string take, path;
        std::vector<double> shifts; // reference onset minus sung onset, per note
    };
    std::vector<std::pair<std::string, std::string>> takes; // name, WAVE path
    std::vector<Note> notes;
    std::vector<Midi> midis;

    bool Read(const std::string& path)
    {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string what;
            words >> what;
            if (what == "take") {
                std::string name, wav;
                words >> name >> wav;
                takes.emplace_back(name, wav);
            } else if (what == "note") {
                Note n;
                words >> n.take >> n.onset >> n.end >> n.hz >> n.kind >> n.a >> n.b;
                notes.push_back(n);
            } else if (what == "midi") {
                Midi m;
                words >> m.take >> m.path;
                for (double s; words >> s;)
                    m.shifts.push_back(s);
                midis.push_back(m);
            }
        }
        return !takes.empty();
    }
    std::vector<Note> NotesOf(const std::string& take) const
    {
        std::vector<Note> out;
        for (const Note& n : notes)
            if (n.take == take)
                out.push_back(n);
        return out;
    }
    std::vector<Midi> MidisOf(const std::string& take) const
    {
        std::vector<Midi> out;
        for (const Midi& m : midis)
            if (m.take == take)
                out.push_back(m);
        return out;
    }
};

// One region of a transcription, in seconds of the take.
struct TranscribedRegion {
    double begin = 0.0, end = 0.0;
    std::string type, label;
};

// The application's steps on one take in a karaoke workspace (user slot 1, model slot 3).
class KaraokeTakeRun {
public:
    KaraokeTakeRun(CWorkspaceManager& manager, CWorkspace& ws) : manager_(manager), ws_(ws) {}

    // The user recording opened and analysed ("Analyze... > User").
    bool Analyse(const std::string& wav)
    {
        auto sound = std::make_unique<CSound>(wav.c_str());
        if (sound->Open(1) != 0)
            return false;
        ws_.KaraokeUserSound = std::move(sound);
        ws_.KaraokeFiles[1].reset();
        return manager_.AnalyzeKaraokeSound(&ws_, ws_.KaraokeUserSound.get(), &ws_.KaraokeFiles[1]) == 0 && Track();
    }
    const CSmsTrack* Track() const { return ws_.KaraokeFiles[1] ? ws_.KaraokeFiles[1]->GetTrack(0, 0) : nullptr; }
    double T() const { return Track() ? Track()->GetFramePeriod() : 0.0; }
    int Frames() const
    {
        const CSmsTrack* t = Track();
        return t && t->GetRegionCount() > 0 ? t->GetRegion(0)->GetFrameCount() : 0;
    }

    // "Open Score..." with a MIDI file: the note table and the model and user scores.
    bool OpenReference(const std::string& midiPath)
    {
        CMidiFile midi;
        if (midi.Read(midiPath.c_str()) != 1 || !CKaraokeMelodyReader::CheckTiming(midi).empty())
            return false;
        const CSound& sound = *ws_.KaraokeUserSound;
        const double D = static_cast<double>(sound.GetSampleCount()) / sound.GetChannels() / sound.GetSampleRate();
        const float rate = ws_.AnalysisParams ? ws_.AnalysisParams->FrameRate : 172.265625f;
        CKaraokeMelodyReader::Read(ws_, midi, D, 1.0 / rate, platform::progress());
        return ws_.KaraokeScores[3] && ws_.KaraokeScores[3]->GetNoteCount() > 0;
    }

    // "Align with midi...": the user score becomes the model score matched to the take.
    void AlignWithMidi()
    {
        auto user = std::make_unique<CExpressionScore>();
        ws_.KaraokeScores[3]->ExtractRange(user.get(), false, -1, -1);
        if (ws_.KaraokeScores[1])
            user->frameCount = ws_.KaraokeScores[1]->frameCount;
        ws_.KaraokeScores[1] = std::move(user);
        CScoreMatcher matcher;
        matcher.Match(Track(), ws_.KaraokeScores[3].get(), ws_.KaraokeScores[1].get());
    }

    // "Detect Expression -<= ALL =>-".
    void DetectAll() { ws_.KaraokeHeuristics->DetectAll(Track(), ws_.KaraokeScores[3].get(), User()); }

    CExpressionScore* User() { return ws_.KaraokeScores[1].get(); }
    // The user score's sung notes, in order.
    std::vector<const CExpressionNote*> SungNotes()
    {
        std::vector<const CExpressionNote*> out;
        for (const CExpressionNote& n : User()->notes)
            if (!n.IsSilence())
                out.push_back(&n);
        return out;
    }

    // A frame feature (index of the feature-name table) over the frames whose time lies in [t0, t1].
    std::vector<double> Feature(int index, double t0, double t1) const
    {
        std::vector<double> out;
        const CSmsRegion* region = Track()->GetRegion(0);
        for (int k = 0; k < region->GetFrameCount(); ++k) {
            const double t = k * T();
            const CSmsFrame* frame = region->GetFrame(k);
            if (t >= t0 && t <= t1 && frame->GetExpressionBlocks())
                out.push_back(frame->GetExpressionBlocks()->values[static_cast<std::size_t>(index)]);
        }
        return out;
    }
    // A curve of the user's region track (one value per frame) over [t0, t1].
    std::vector<double> Curve(const std::vector<float>& curve, double t0, double t1) const
    {
        std::vector<double> out;
        for (std::size_t k = 0; k < curve.size(); ++k)
            if (k * T() >= t0 && k * T() <= t1)
                out.push_back(curve[k]);
        return out;
    }
    const CExpressionRegionTrack& RegionTrack() const { return *ws_.KaraokeRegionTracks[1]; }

    // The expressive transcription of every phrase of the user score, as the supervision dialog
    // hands it the phrases, with the regions read from the log.
    std::vector<TranscribedRegion> Transcribe()
    {
        std::vector<TranscribedRegion> regions;
        const CExpressionScore& score = *User();
        for (const auto& [first, end] : CExpressionSupervision::Phrases(score)) {
            CExpressionScore notes;
            score.ExtractRange(&notes, false, first, end);
            TranscribePhrase(score.Note(first).begin, score.Note(end).begin + score.Note(end).duration, notes,
                             &regions);
        }
        std::sort(regions.begin(), regions.end(),
                  [](const TranscribedRegion& a, const TranscribedRegion& b) { return a.begin < b.begin; });
        return regions;
    }
    // The transcription of one sung note (pitch hz, from onset to end) between rests, over t0 .. t1.
    std::vector<TranscribedRegion> TranscribeNote(double t0, double onset, double end, double t1, double hz)
    {
        CExpressionScore notes;
        const double bounds[] = {t0, onset, end, t1};
        for (int i = 0; i < 3; ++i) {
            CExpressionNote note;
            note.begin = bounds[i] - t0;
            note.duration = bounds[i + 1] - bounds[i];
            note.type = i == 1 ? "note" : "Silence";
            note.pitch = i == 1 ? static_cast<float>(hz) : 0.0f;
            notes.notes.push_back(std::move(note));
        }
        std::vector<TranscribedRegion> regions;
        TranscribePhrase(t0, t1, notes, &regions);
        return regions;
    }

private:
    // Transcribes the notes (times from t0) over the frames of t0 .. t1; the regions in take seconds.
    void TranscribePhrase(double t0, double t1, CExpressionScore& notes, std::vector<TranscribedRegion>* regions)
    {
        CSmsTrack frames;
        Track()->CopyTimeRange(&frames, 1, t0, t1);
        CExpressionScore phrase;
        CExpressionDetector detector;
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* log = open_memstream(&text, &size);
        detector.Transcribe(ws_.KaraokeModel.get(), &frames, &notes, &phrase, log);
        std::fclose(log);
        std::istringstream lines(std::string(text, size));
        std::free(text);
        for (std::string line; std::getline(lines, line);) {
            TranscribedRegion r;
            char type[64] = {}, label[64] = {};
            if (std::sscanf(line.c_str(), "%lf\t%lf\t%63s\t%63s", &r.begin, &r.end, type, label) == 4) {
                r.begin += t0;
                r.end += t0;
                r.type = type;
                r.label = label;
                regions->push_back(r);
            }
        }
    }

    CWorkspaceManager& manager_;
    CWorkspace& ws_;
};

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline double Largest(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

} // namespace testsupport
