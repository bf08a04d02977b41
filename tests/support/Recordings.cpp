#include "support/Recordings.h"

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
