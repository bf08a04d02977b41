/*
 * Writes WAV files by running sox and espeak-ng through runPeer, one argument vector per command,
 * and takes exit code 0 as success. Phrases are built in stages: each note becomes its own
 * numbered file in the TempDir, then JoinPhrase pads and concatenates those files into the result.
 * The first failing command ends the work and leaves earlier files in place. Numbered names repeat
 * between calls, so two phrases made in one directory overwrite each other's intermediates.
 */
#include "support/Recordings.h"

#include <cmath>
#include <vector>

#include "support/Peers.h"
#include "support/TempDir.h"

namespace testsupport {

bool MakeVibratoTone(const std::string& path)
{
    // With -n as the null input, the format options describe path, and everything after path is
    // the effect chain, applied in order.
    std::vector<std::string> args = {"sox", "-n",      "-r",    "44100", "-b",         "16",  "-c",
                                     "1",   path,      "synth", "1.5",   "sawtooth",   "220", "gain",
                                     "-10", "lowpass", "5000",  "bend",  "0,50,0.0909"};
    // Bends add up: the first lifts the pitch to +50 cents, then each pair goes to -50 and back. A
    // pair lasts 0.1818 s, one period at 5.5 Hz, and all 15 bends take about 1.36 s, inside the
    // 1.5 s tone.
    for (int i = 0; i < 7; ++i) {
        args.push_back("0,-100,0.0909");
        args.push_back("0,100,0.0909");
    }
    return runPeer(args).exitCode == 0;
}

bool MakeSungTone(const std::string& path, double hz, double rate, double cents, double seconds)
{
    // sox's bend delays its output by 2048 samples: the vibrato tone is made that much longer and its
    // start cut, so that the sound begins at time 0.
    const bool bend = cents > 0.0 && rate > 0.0;
    constexpr int kBendDelay = 2048;
    std::vector<std::string> args = {"sox",
                                     "-n",
                                     "-r",
                                     "44100",
                                     "-b",
                                     "16",
                                     "-c",
                                     "1",
                                     path,
                                     "synth",
                                     std::to_string(seconds + (bend ? kBendDelay / 44100.0 : 0.0)),
                                     "sawtooth",
                                     std::to_string(hz),
                                     "gain",
                                     "-10",
                                     "lowpass",
                                     "5000"};
    if (bend) {
        args.push_back("bend");
        // Sixteen bends make one period: at 5.5 Hz a step is about 0.01136 s.
        const double step = 1.0 / (16.0 * rate);
        // Stops before a bend would reach the end of the tone.
        for (int i = 0; (i + 1) * step < seconds; ++i) {
            // Each bend is relative to the pitch already reached, so it carries the difference of
            // two sine values. With cents 50 the first is about +19.1, and the first four sum to
            // +50.
            const double delta = cents * (std::sin(2.0 * M_PI * (i + 1) / 16.0) - std::sin(2.0 * M_PI * i / 16.0));
            args.push_back("0," + std::to_string(delta) + "," + std::to_string(step));
        }
        // The s suffix counts samples. Trim must come after bend to cut the delay bend has
        // introduced, which brings the length back to `seconds`.
        args.insert(args.end(), {"trim", std::to_string(kBendDelay) + "s"});
    }
    return runPeer(args).exitCode == 0;
}

namespace {

// Pads each note file with its rest before it and joins them.
bool JoinPhrase(const TempDir& dir, const std::string& path, const std::vector<std::string>& files,
                const std::vector<PhraseNote>& notes)
{
    std::vector<std::string> join = {"sox"};
    // files[i] must be the sound of notes[i]; the order here is the order in the phrase.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string padded = dir.file("padded" + std::to_string(i) + ".wav");
        // The last note is followed by a rest of 0.25 s.
        if (runPeer(
                {"sox", files[i], padded, "pad", std::to_string(notes[i].rest), i + 1 == files.size() ? "0.25" : "0"})
                .exitCode != 0)
            return false;
        join.push_back(padded);
    }
    join.push_back(path);
    return runPeer(join).exitCode == 0;
}

} // namespace

bool MakeTonePhrase(const TempDir& dir, const std::string& path, const std::vector<PhraseNote>& notes, double cents)
{
    std::vector<std::string> files;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        files.push_back(dir.file("tone" + std::to_string(i) + ".wav"));
        if (!MakeSungTone(files.back(), notes[i].pitch, 5.5, cents, notes[i].duration))
            return false;
    }
    return JoinPhrase(dir, path, files, notes);
}

bool MakeVowelPhrase(const TempDir& dir, const std::string& path, const std::vector<PhraseNote>& notes)
{
    const std::string raw = dir.file("vowel22.wav");
    if (runPeer({"espeak-ng", "-w", raw, "-s", "60", "aaaaa"}).exitCode != 0)
        return false;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        files.push_back(dir.file("vowel" + std::to_string(i) + ".wav"));
        const std::string d = std::to_string(notes[i].duration);
        // Every note is cut from the start of the same raw vowel, which must last at least d.
        // Pitch shifts without changing the tempo, so d holds after it; the 0.03 s fade-out ends
        // at d.
        if (runPeer({"sox", raw, "-r", "44100", "-b", "16", files.back(), "pitch", std::to_string(notes[i].pitch),
                     "trim", "0", d, "fade", "0.005", d, "0.03"})
                .exitCode != 0)
            return false;
    }
    return JoinPhrase(dir, path, files, notes);
}

bool MakeSpeech(const TempDir& dir, const std::string& path)
{
    const std::string raw = dir.file("speech22.wav");
    // The && keeps sox from running on a raw file that espeak-ng failed to write.
    return runPeer({"espeak-ng", "-w", raw, "Sing me a song of a lass that is gone."}).exitCode == 0 &&
           runPeer({"sox", raw, "-r", "44100", "-b", "16", path}).exitCode == 0;
}

bool MakeStereo(const std::string& left, const std::string& right, const std::string& path)
{
    // -M stacks the inputs as channels instead of joining them in time, so argument order decides
    // left and right.
    return runPeer({"sox", "-M", left, right, path}).exitCode == 0;
}

} // namespace testsupport
