#include "support/Recordings.h"

#include <cmath>
#include <vector>

#include "support/Peers.h"
#include "support/TempDir.h"

namespace testsupport {

bool MakeVibratoTone(const std::string& path)
{
    std::vector<std::string> args = {"sox", "-n",      "-r",    "44100", "-b",         "16",  "-c",
                                     "1",   path,      "synth", "1.5",   "sawtooth",   "220", "gain",
                                     "-10", "lowpass", "5000",  "bend",  "0,50,0.0909"};
    for (int i = 0; i < 7; ++i) {
        args.push_back("0,-100,0.0909");
        args.push_back("0,100,0.0909");
    }
    return runPeer(args).exitCode == 0;
}

bool MakeSungTone(const std::string& path, double hz, double rate, double cents, double seconds)
{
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
                                     std::to_string(seconds),
                                     "sawtooth",
                                     std::to_string(hz),
                                     "gain",
                                     "-10",
                                     "lowpass",
                                     "5000"};
    if (cents > 0.0 && rate > 0.0) {
        args.push_back("bend");
        const double step = 1.0 / (16.0 * rate);
        for (int i = 0; (i + 1) * step < seconds; ++i) {
            const double delta = cents * (std::sin(2.0 * M_PI * (i + 1) / 16.0) - std::sin(2.0 * M_PI * i / 16.0));
            args.push_back("0," + std::to_string(delta) + "," + std::to_string(step));
        }
    }
    return runPeer(args).exitCode == 0;
}

bool MakeSpeech(const TempDir& dir, const std::string& path)
{
    const std::string raw = dir.file("speech22.wav");
    return runPeer({"espeak-ng", "-w", raw, "Sing me a song of a lass that is gone."}).exitCode == 0 &&
           runPeer({"sox", raw, "-r", "44100", "-b", "16", path}).exitCode == 0;
}

bool MakeStereo(const std::string& left, const std::string& right, const std::string& path)
{
    return runPeer({"sox", "-M", left, right, path}).exitCode == 0;
}

} // namespace testsupport
