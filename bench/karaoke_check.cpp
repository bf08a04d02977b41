// The karaoke check on sung takes of known expression, run by hand (a few minutes):
//
//   build/bench/bench/karaoke_check [short | fresh] [reuse] [FOLDER]
//
// tests/peers/karaoke_takes.py writes the takes (numpy) and their MIDI references (mido) into FOLDER
// (a new temporary folder when none is given; "reuse" checks the takes already there): notes with vibrato of 4.5 to 7.5
// Hz and 20 to 100 cents, scoop-ups and fall-downs of known size and length, steady notes with fade-outs of 10 to 300
// ms, and 8-note detached and legato melodies with references whose onsets agree with the sung ones or are moved by up
// to +-0.3 s ("fresh": other sizes, rates, keys, melodies, tempo and seed). Each take goes through the application's
// steps (see support/KaraokeTakes.h); the figures are printed beside the peer's: Praat To Pitch plus a sine fit
// (tests/peers/karaoke_vibrato_peer.py) for the vibrato depth and rate. Goals: onsets within 20 ms of the sung ones
// when the reference agrees; timing offsets within 30 ms of the truth and of its sign with the reference moved;
// VibratoDepth within 10 % and VibratoFreq within 0.2 Hz; falls of 200 cents or more over 100 ms or more found (90 %)
// above a FallMeasure threshold no steady note reaches; every vibrato transcribed as a vibrato region.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "karaoke/ExpressionHeuristics.h"
#include "karaoke/ExpressionRegionTrack.h"
#include "platform/ProgressSink.h"
#include "support/KaraokeTakes.h"

namespace {

using testsupport::KaraokeTakeRun;
using testsupport::TakeTruth;
using testsupport::TranscribedRegion;
using RT = CExpressionRegionTrack;

// Starts a throwaway interpreter to see whether the system Python can import numpy, scipy and
// mido. If that command ends with any status but 0, the answer is whatever python3 the PATH gives,
// which is not probed itself. The probe runs again on each call, so its cost is one process start
// per script launched.
std::string Python()
{
    return std::system("/usr/bin/python3 -c 'import numpy, scipy, mido' 2>/dev/null") == 0 ? "/usr/bin/python3"
                                                                                           : "python3";
}

// Runs the command through the shell and returns what it wrote to standard output. The exit status
// is dropped and a failed popen gives an empty string, so a caller sees a failure only as missing
// text.
std::string Run(const std::string& command)
{
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        // fread returns 0 at the end of the output or on an error, which ends the loop. The length
        // goes to append because the buffer has no terminating zero.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// A karaoke workspace without windows: the objects a karaoke workspace is created with.
std::unique_ptr<CWorkspace> KaraokeWorkspace()
{
    auto ws = std::make_unique<CWorkspace>();
    ws->WorkspaceType = kKaraokeWorkspace;
    for (int i = 0; i < CWorkspace::kKaraokeSlots; ++i) {
        ws->KaraokeFiles[i] = std::make_unique<CSmsFile>();
        ws->KaraokeScores[i] = std::make_unique<CExpressionScore>();
        ws->KaraokeRegionTracks[i] = std::make_unique<CExpressionRegionTrack>();
    }
    // The heuristics receive the address of the workspace's own array of region tracks, so the
    // slots are filled first. The workspace lives on the heap, so returning the unique_ptr leaves
    // that address valid.
    ws->KaraokeHeuristics = std::make_unique<CExpressionHeuristics>(&ws->KaraokeRegionTracks);
    ws->KaraokeModel = std::make_unique<CExpressionModel>();
    return ws;
}

// The regions of the transcription that overlap [t0, t1], as "type/label(seconds)".
std::string RegionsIn(const std::vector<TranscribedRegion>& regions, double t0, double t1)
{
    std::string s;
    // The comparisons are strict, so a region that only touches the span at one end is left out.
    // Silences are skipped to keep the printed line short.
    for (const TranscribedRegion& r : regions)
        if (r.end > t0 && r.begin < t1 && r.type != "silence") {
            char b[96];
            std::snprintf(b, sizeof b, " %s/%s(%.2f)", r.type.c_str(), r.label.c_str(), r.end - r.begin);
            s += b;
        }
    return s;
}

// Adds up the seconds of [t0, t1] that lie in regions of one type. A region from 1.0 to 1.6 s
// against a span from 1.2 to 2.0 s adds 0.4; a region outside the span would give a negative
// length, which the max turns into 0. Regions that overlap each other count twice.
double Covered(const std::vector<TranscribedRegion>& regions, const std::string& type, double t0, double t1)
{
    double c = 0.0;
    for (const TranscribedRegion& r : regions)
        if (r.type == type)
            c += std::max(0.0, std::min(r.end, t1) - std::max(r.begin, t0));
    return c;
}

// Tallies that the check functions add to and main prints at the end. Each "Ok", "Found" or
// "Labelled" count belongs with a total raised in the same pass over the notes, so a take that was
// skipped lowers both and never shows up as a miss.
struct Summary {
    int onsetNotes = 0, onsetOk = 0;
    double onsetWorst = 0.0;
    int movedNotes = 0, movedOk = 0;
    double movedWorst = 0.0;
    int vibratoNotes = 0, depthOk = 0, freqOk = 0, transcribedOk = 0, peerDepthOk = 0, peerFreqOk = 0;
    double depthWorst = 0.0, freqWorst = 0.0, peerDepthWorst = 0.0, peerFreqWorst = 0.0;
    int falls = 0, fallsFound = 0;
    // The start values let the first note take over: steadyMax grows from 0 and fallMin shrinks
    // from 1e9. A printed lowest fall of 1e9 means that no fall was measured.
    double steadyMax = 0.0, fallMin = 1e9;
    int scoops = 0, scoopsLabelled = 0, fallsLabelled = 0, steadyLabelledFall = 0, steady = 0;
    // Scoops and falls of 200 cents or more over 0.1 s or more, and their labels; notes of the ends take
    // whose attack region covers more than half the note.
    int clearScoops = 0, clearScoopsLabelled = 0, clearFalls = 0, clearFallsLabelled = 0, endNotes = 0,
        wholeAttacks = 0;
    // "scoopup" attacks on notes that are no clear scoop: steady notes, vibrato notes, smaller scoops.
    int steadyScoopup = 0, vibratoScoopup = 0, smallScoops = 0, smallScoopsLabelled = 0;
};

// True if one region with this type and label overlaps the span at all. Any overlap is enough, so
// a region of a neighbouring note that reaches into the span counts too.
bool Labelled(const std::vector<TranscribedRegion>& regions, const std::string& type, const std::string& label,
              double t0, double t1)
{
    for (const TranscribedRegion& r : regions)
        if (r.type == type && r.label == label && r.end > t0 && r.begin < t1)
            return true;
    return false;
}

// Aligns the same sung take with each of its MIDI references in turn and compares the detected
// notes with the truth. Notes are paired by index, so one note missed or added early shifts every
// later pair and shows as large errors.
void CheckMelody(KaraokeTakeRun& run, const TakeTruth& truth, const std::string& take, Summary* s)
{
    const std::vector<TakeTruth::Note> notes = truth.NotesOf(take);
    for (const TakeTruth::Midi& midi : truth.MidisOf(take)) {
        // A single non-zero shift makes the whole reference a moved one. Onset accuracy is then
        // not scored, only the timing offsets.
        bool moved = false;
        for (double x : midi.shifts)
            moved = moved || x != 0.0;
        if (!run.OpenReference(midi.path)) {
            std::printf("%s: cannot read %s\n", take.c_str(), midi.path.c_str());
            continue;
        }
        // The order matters: the reference is opened, the take is aligned with it, and only then
        // are the expressions detected and the sung notes read, so the figures belong to this
        // reference and not to the one before.
        run.AlignWithMidi();
        run.DetectAll();
        const auto sung = run.SungNotes();
        std::printf("%s %s: onset error ms / timing offset ms (truth):", take.c_str(), moved ? "moved" : "as sung");
        // Stops at the shorter of the two lists, and the line's ending reports when the counts
        // differ. The shifts are read with the same index, so the truth must hold one for each
        // note compared.
        for (std::size_t i = 0; i < notes.size() && i < sung.size(); ++i) {
            const double error = 1000.0 * (sung[i]->begin - notes[i].onset);
            // The sign flips because the shift moves the reference, not the singer: a reference
            // note placed 0.2 s later makes the sung note 200 ms early, so the wanted offset is
            // -200.
            const double offset = 1000.0 * sung[i]->timingOffset, want = -1000.0 * midi.shifts[i];
            std::printf(" %+.0f/%+.0f(%+.0f)", error, offset, want);
            if (!moved) {
                ++s->onsetNotes;
                s->onsetOk += std::fabs(error) <= 20.0;
                s->onsetWorst = std::max(s->onsetWorst, std::fabs(error));
            } else if (midi.shifts[i] != 0.0) {
                // Notes left unshifted inside a moved reference are not counted, since their
                // wanted offset of 0 has no sign to compare.
                ++s->movedNotes;
                // The product checks the sign separately, because small shifts could pass on
                // distance alone: with -20 wanted and +5 measured the difference is 25 ms, but the
                // product is negative and the note fails.
                const bool ok = std::fabs(offset - want) <= 30.0 && offset * want > 0.0;
                s->movedOk += ok;
                s->movedWorst = std::max(s->movedWorst, std::fabs(offset - want));
            }
        }
        std::printf("%s\n", sung.size() == notes.size() ? "" : "  (note count differs)");
    }
}

// Measures each vibrato note twice over the same stretch, once from the application's feature
// curves and once with the peer script, then scores both against the known rate (a) and depth (b).
// It expects the alignment and detection to have been run by main.
void CheckVibrato(KaraokeTakeRun& run, const TakeTruth& truth, const std::string& wav, const std::string& folder,
                  Summary* s)
{
    const std::vector<TakeTruth::Note> notes = truth.NotesOf("vibrato");
    std::string spans;
    // Each line holds start, end and rate. The first 0.45 s and the last 0.15 s of the note are
    // cut off, and the loop below uses the same limits so that both measurements see the same
    // frames.
    for (const TakeTruth::Note& n : notes)
        spans += std::to_string(n.onset + 0.45) + " " + std::to_string(n.end - 0.15) + " " + std::to_string(n.a) + "\n";
    const std::string spanFile = folder + "/spans.txt";
    if (std::FILE* f = std::fopen(spanFile.c_str(), "w")) {
        std::fputs(spans.c_str(), f);
        std::fclose(f);
    }
    // The span file has to be closed before this point, since the script reads it as standard
    // input. Its answer is then consumed as two numbers per note, in the order of the spans.
    std::istringstream peer(Run(Python() + " " LUMEROS_SOURCE_DIR "/tests/peers/karaoke_vibrato_peer.py " + wav + " " +
                                folder + " < " + spanFile));
    const std::vector<TranscribedRegion> regions = run.Transcribe();
    const int depthIndex = FindFeatureIndex("VibratoDepth"), freqIndex = FindFeatureIndex("VibratoFreq"),
              probIndex = FindFeatureIndex("VibratoProb");
    std::printf("vibrato: rate depth | VibratoDepth VibratoFreq (unfitted frames) | Praat+sine depth rate | "
                "transcription\n");
    for (const TakeTruth::Note& n : notes) {
        const double t0 = n.onset + 0.45, t1 = n.end - 0.15;
        const std::vector<double> depth = run.Feature(depthIndex, t0, t1), freq = run.Feature(freqIndex, t0, t1),
                                  prob = run.Feature(probIndex, t0, t1);
        int unfitted = 0;
        // Counts frames whose vibrato probability is above 0.5 although their depth is 0. They
        // stay in the median below, so many of them pull the depth down.
        for (std::size_t k = 0; k < depth.size(); ++k)
            unfitted += depth[k] == 0.0 && prob[k] > 0.5;
        // A median ignores a minority of zero frames: 0, 0, 48, 50, 52 gives 48, where the mean
        // would give 30.
        const double d = testsupport::Median(depth), f = testsupport::Median(freq);
        double pd = 0.0, pf = 0.0;
        // If the script failed or wrote too few lines, both stay 0 and the note counts as a peer
        // error of 100 % in depth.
        peer >> pd >> pf;
        // Uses the whole note and not the trimmed span, because the region may begin before the
        // measured stretch.
        const double vibratoSeconds = Covered(regions, "vibrato", n.onset, n.end);
        std::printf("  %.1f Hz %3.0f c | %6.1f c %5.2f Hz (%3d of %3zu) | %6.1f c %5.2f Hz | vibrato %.2f s:%s\n", n.a,
                    n.b, d, f, unfitted, depth.size(), pd, pf, vibratoSeconds,
                    RegionsIn(regions, n.onset, n.end).c_str());
        ++s->vibratoNotes;
        // The depth error is relative to the true depth, so 54 cents for 50 passes (8 %) and 56
        // fails (12 %). The rate error below is absolute, in Hz.
        s->depthOk += std::fabs(d / n.b - 1.0) <= 0.1;
        s->freqOk += std::fabs(f - n.a) <= 0.2;
        s->peerDepthOk += std::fabs(pd / n.b - 1.0) <= 0.1;
        s->peerFreqOk += std::fabs(pf - n.a) <= 0.2;
        s->depthWorst = std::max(s->depthWorst, std::fabs(d / n.b - 1.0));
        s->freqWorst = std::max(s->freqWorst, std::fabs(f - n.a));
        s->peerDepthWorst = std::max(s->peerDepthWorst, std::fabs(pd / n.b - 1.0));
        s->peerFreqWorst = std::max(s->peerFreqWorst, std::fabs(pf - n.a));
        // The 0.3 s may be the sum of several shorter vibrato regions in the note.
        s->transcribedOk += vibratoSeconds >= 0.3;
        s->vibratoScoopup += Labelled(regions, "attack", "scoopup", n.onset, n.end);
    }
}

// Goes through the scoops, falls and steady notes of one take, judging the FallMeasure curve and
// the transcription's labels separately. A fall can therefore count as found by its peak and still
// lack the fall_down label.
void CheckEnds(KaraokeTakeRun& run, const TakeTruth& truth, Summary* s)
{
    const std::vector<TakeTruth::Note> notes = truth.NotesOf("ends");
    const std::vector<TranscribedRegion> regions = run.Transcribe();
    const std::vector<float>& fall = run.RegionTrack().sustainCurves[RT::FallMeasure];
    std::printf("ends: kind size/fade length | FallMeasure peak | transcription\n");
    std::vector<double> fallPeaks;
    for (const TakeTruth::Note& n : notes) {
        // The search runs 0.2 s past the note's end, so a peak that the curve reaches only after
        // the note still belongs to it.
        const double peak = testsupport::Largest(run.Curve(fall, n.onset, n.end + 0.2));
        auto labelled = [&](const std::string& type, const std::string& label) {
            return Labelled(regions, type, label, n.onset, n.end);
        };
        std::printf("  %-6s %5.3g %5.3g | %6.3f |%s\n", n.kind.c_str(), n.a, n.b, peak,
                    RegionsIn(regions, n.onset, n.end + 0.1).c_str());
        ++s->endNotes;
        // A note of 0.8 s counts here once its attack regions cover more than 0.4 s of it.
        s->wholeAttacks += Covered(regions, "attack", n.onset, n.end) > 0.5 * (n.end - n.onset);
        // Both limits must hold: 300 cents over 0.05 s is not clear. Only falls and scoops use the
        // result.
        const bool clear = n.a >= 200.0 && n.b >= 0.1;
        if (n.kind == "fall") {
            ++s->falls;
            fallPeaks.push_back(peak);
            s->fallMin = std::min(s->fallMin, peak);
            s->fallsLabelled += labelled("release", "fall_down");
            s->clearFalls += clear;
            s->clearFallsLabelled += clear && labelled("release", "fall_down");
        } else if (n.kind == "steady") {
            ++s->steady;
            s->steadyMax = std::max(s->steadyMax, peak);
            s->steadyLabelledFall += labelled("release", "fall_down");
            s->steadyScoopup += labelled("attack", "scoopup");
        } else if (n.kind == "scoop") {
            ++s->scoops;
            s->scoopsLabelled += labelled("attack", "scoopup");
            s->clearScoops += clear;
            s->clearScoopsLabelled += clear && labelled("attack", "scoopup");
            s->smallScoops += !clear;
            s->smallScoopsLabelled += !clear && labelled("attack", "scoopup");
        }
    }
    // Needs a second pass, because steadyMax is final only after all notes have been seen. With a
    // highest steady peak of 0.12, falls peaking at 0.10 and 0.50 give one found; an equal peak
    // does not count.
    for (double p : fallPeaks)
        s->fallsFound += p > s->steadyMax;
}

// Per frame: time, pitch (cents), DeltaPitchHz, Energy, VibratoProb, VibratoDepth, VibratoFreq,
// FallMeasure, ScoopMeasure, PitchMFPhaseFlatness.
void DumpFrames(KaraokeTakeRun& run, const std::string& path)
{
    // The dump is only an aid for looking at the curves, so a file that cannot be opened is passed
    // over and the check goes on.
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return;
    const CSmsRegion* region = run.Track()->GetRegion(0);
    const auto& fall = run.RegionTrack().sustainCurves[RT::FallMeasure];
    const auto& scoop = run.RegionTrack().attackCurves[RT::ScoopMeasure];
    for (int k = 0; k < region->GetFrameCount(); ++k) {
        const auto& v = region->GetFrame(k)->GetExpressionBlocks()->values;
        // A pitch of -FLT_MAX is written as -1e9, which keeps the column readable. The two measure
        // curves may be shorter than the region, and frames beyond their end get 0.
        std::fprintf(f, "%.5f %.2f %.4f %.5f %.3f %.2f %.3f %.4f %.4f %.3f\n", k * run.T(),
                     region->GetFrame(k)->GetPitchInCents() > -FLT_MAX ? region->GetFrame(k)->GetPitchInCents() : -1e9,
                     v[1], v[67], v[90], v[91], v[92], k < static_cast<int>(fall.size()) ? fall[k] : 0.0f,
                     k < static_cast<int>(scoop.size()) ? scoop[k] : 0.0f, v[89]);
    }
    std::fclose(f);
}

} // namespace

int main(int argc, char** argv)
{
    bool small = false, fresh = false, reuse = false;
    std::string folder;
    // Any word that is not a keyword is taken as the folder, and the last one wins. A folder
    // called "short" has to be given as a path such as ./short.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "short")
            small = true;
        else if (a == "fresh")
            fresh = true;
        else if (a == "reuse")
            reuse = true;
        else
            folder = a;
    }
    if (folder.empty()) {
        // mkdtemp writes the final name into this array, so it cannot be a string literal. The
        // folder is new and empty, so "reuse" makes sense only together with a FOLDER.
        char pattern[] = "/tmp/karaoke_check_XXXXXX";
        folder = mkdtemp(pattern);
    }
    // "short" wins when both words are given.
    const std::string variant = small ? " short" : (fresh ? " fresh" : "");
    const std::string make = Python() + " " LUMEROS_SOURCE_DIR "/tests/peers/karaoke_takes.py " + folder + variant;
    if (!reuse && std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "cannot write the takes (python3 with numpy and mido)\n");
        return 1;
    }
    TakeTruth truth;
    if (!truth.Read(folder + "/truth.txt"))
        return 1;
    platform::SilentProgressSink quiet;
    // The sink is a local object, so it is taken out again after the loop, before it goes out of
    // scope.
    platform::setProgressSink(&quiet);
    CWorkspaceManager manager;
    Summary s;
    for (const auto& [name, wav] : truth.takes) {
        // Each take gets its own workspace, declared before the run that refers to it and so
        // destroyed after it. The manager is shared by all takes.
        auto ws = KaraokeWorkspace();
        KaraokeTakeRun run(manager, *ws);
        if (!run.Analyse(wav)) {
            std::printf("%s: the analysis failed\n", name.c_str());
            // A take that fails is left out of the totals, so a perfect ratio means little unless
            // its total is also the expected one.
            continue;
        }
        if (name == "detached" || name == "legato") {
            CheckMelody(run, truth, name, &s);
            continue;
        }
        // Unlike the melodies, these takes use only their first reference.
        const std::vector<TakeTruth::Midi> midis = truth.MidisOf(name);
        if (midis.empty() || !run.OpenReference(midis.front().path))
            continue;
        run.AlignWithMidi();
        run.DetectAll();
        DumpFrames(run, folder + "/" + name + "_frames.txt");
        if (name == "vibrato")
            CheckVibrato(run, truth, wav, folder, &s);
        else
            CheckEnds(run, truth, &s);
    }
    platform::setProgressSink(nullptr);
    std::printf("\nSummary (%s)\n", folder.c_str());
    std::printf("onsets, reference as sung: %d of %d within 20 ms (worst %.0f ms)\n", s.onsetOk, s.onsetNotes,
                s.onsetWorst);
    std::printf("timing offsets, reference moved: %d of %d within 30 ms and of the right sign (worst %.0f ms)\n",
                s.movedOk, s.movedNotes, s.movedWorst);
    std::printf("VibratoDepth within 10 %%: %d of %d (worst %.1f %%); Praat+sine: %d of %d (worst %.1f %%)\n",
                s.depthOk, s.vibratoNotes, 100.0 * s.depthWorst, s.peerDepthOk, s.vibratoNotes,
                100.0 * s.peerDepthWorst);
    std::printf("VibratoFreq within 0.2 Hz: %d of %d (worst %.2f Hz); Praat+sine: %d of %d (worst %.2f Hz)\n", s.freqOk,
                s.vibratoNotes, s.freqWorst, s.peerFreqOk, s.vibratoNotes, s.peerFreqWorst);
    std::printf("vibratos transcribed as a vibrato region (0.3 s or more): %d of %d\n", s.transcribedOk,
                s.vibratoNotes);
    std::printf("falls above the highest steady note's FallMeasure (%.3f): %d of %d (lowest fall %.3f)\n", s.steadyMax,
                s.fallsFound, s.falls, s.fallMin);
    std::printf("transcription labels: falls fall_down %d of %d, steady notes fall_down %d of %d, scoops "
                "scoopup %d of %d\n",
                s.fallsLabelled, s.falls, s.steadyLabelledFall, s.steady, s.scoopsLabelled, s.scoops);
    std::printf("of 200 cents or more over 0.1 s or more: falls fall_down %d of %d, scoops scoopup %d of %d\n",
                s.clearFallsLabelled, s.clearFalls, s.clearScoopsLabelled, s.clearScoops);
    std::printf("scoopup on other notes: steady %d of %d, vibrato %d of %d, scoops below 200 cents or 0.1 s %d of %d\n",
                s.steadyScoopup, s.steady, s.vibratoScoopup, s.vibratoNotes, s.smallScoopsLabelled, s.smallScoops);
    std::printf("ends notes whose attack region covers more than half the note: %d of %d\n", s.wholeAttacks,
                s.endNotes);
    // The exit code is 0 however the figures turn out; the goals are for the reader to compare.
    // Only missing takes or truth data give 1.
    return 0;
}
