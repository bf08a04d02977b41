// The median pitch of a sound file by Praat (autocorrelation, 75 .. 600 Hz), for the synthesis tests.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/Peers.h"
#include "support/TempDir.h"

namespace synthtest {

// Hz; 0 when Praat fails or finds no voiced frame.
inline double PraatMedianPitch(const testsupport::TempDir& dir, const std::string& wav)
{
    const std::string script = dir.file("median.praat");
    {
        std::ofstream out(script);
        out << "form Median pitch\n  sentence file x.wav\nendform\n"
               "Read from file: file$\nTo Pitch: 0, 75, 600\n"
               "f = Get quantile: 0, 0, 0.5, \"Hertz\"\nwriteInfoLine: fixed$(f, 3)\n";
    }
    const testsupport::PeerResult result = testsupport::runPeer({"praat", "--run", script, wav});
    return result.exitCode == 0 ? std::atof(result.out.c_str()) : 0.0;
}

} // namespace synthtest
