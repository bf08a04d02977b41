// The EpR region smoothing and delta over average against the independent numpy model of
// tests/peers/epr_region_reference.py: a region's row 0 written as the script's frame lines, the script's
// answer read back, and the two compared number by number.
#pragma once

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "support/Peers.h"
#include "support/TempDir.h"

namespace eprreference {

// The region in the reference script's frame lines.
inline std::string Describe(const CSmsRegion& region)
{
    std::ostringstream out;
    out.precision(17);
    out << region.GetFrameCount() << '\n';
    for (int i = 0; i < region.GetFrameCount(); ++i) {
        const CSmsFrame& frame = *region.GetFrame(i);
        const SmsEpRRow& row = frame.GetEpRRow(0);
        out << (frame.GetPitch() > 0 ? 1 : 0) << ' ' << frame.GetStoredPitch() << ' ' << frame.HasExcitation(0) << ' '
            << row.excitationGain << ' ' << row.excitationSlope << ' ' << row.excitationSlopeDepth;
        const int ne = frame.HasExcitation(0) ? row.excitationResonanceCount : 0;
        out << ' ' << ne;
        for (int k = 0; k < ne; ++k)
            out << ' ' << row.excitationResonances[k]->GetFrequency() << ' '
                << row.excitationResonances[k]->GetAmplitudeDb() << ' ' << row.excitationResonances[k]->GetBandwidth();
        const int nr = frame.HasResonances(0) ? row.resonanceCount : 0;
        out << ' ' << nr;
        for (int k = 0; k < nr; ++k)
            out << ' ' << row.resonances[k]->GetFrequency() << ' ' << row.resonances[k]->GetAmplitudeDb() << ' '
                << row.resonances[k]->GetBandwidth();
        out << '\n';
    }
    return out.str();
}

inline std::vector<double> Numbers(const std::string& text)
{
    std::istringstream in(text);
    std::vector<double> values;
    double v;
    in >> v; // the frame count
    while (in >> v)
        values.push_back(v);
    return values;
}

inline std::vector<double> Reference(const std::string& op, const std::string& region)
{
    const std::string script = (testsupport::sourceDir() / "tests" / "peers" / "epr_region_reference.py").string();
    const testsupport::PeerResult result =
        testsupport::runPeer({testsupport::pythonWithNumpy(), script}, op + '\n' + region);
    EXPECT_EQ(result.exitCode, 0);
    std::istringstream in(result.out);
    std::vector<double> values;
    double v;
    while (in >> v)
        values.push_back(v);
    return values;
}

// Same layout, every number within a relative 1e-4 and 1e-3 absolute (slopes, which are tiny, 1e-9).
inline void ExpectSameNumbers(const std::vector<double>& ours, const std::vector<double>& reference)
{
    ASSERT_EQ(ours.size(), reference.size());
    size_t line = 0; // start of the frame's line
    while (line < reference.size()) {
        size_t end = line + 6;
        end += 1 + 3 * static_cast<size_t>(reference.at(end));
        end += 1 + 3 * static_cast<size_t>(reference.at(end));
        ASSERT_LE(end, ours.size());
        for (size_t i = line; i < end; ++i) {
            const double tolerance = 1e-4 * std::abs(reference[i]) + (i == line + 4 ? 1e-9 : 1e-3);
            EXPECT_NEAR(ours[i], reference[i], tolerance) << "number " << i;
        }
        line = end;
    }
}

} // namespace eprreference
