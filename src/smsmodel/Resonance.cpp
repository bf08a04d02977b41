#include "smsmodel/Resonance.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Units.h"
#include "smsmodel/ResonanceTables.h"

CResonance::CResonance() : CChunk(ChunkTag("RESO"))
{
    Set(1000.0, -20.0, 200.0);
}

CResonance::~CResonance() = default;

void CResonance::Set(double frequencyHz, double amplitudeDb, double bandwidthHz)
{
    frequency_ = frequencyHz;
    // Grid searches set one amplitude many times: the linear value is computed when it changes.
    const bool sameAmplitude = amplitudeDb == amplitude_;
    amplitude_ = amplitudeDb;
    // Written so that a NaN bandwidth also ends inside the range the table lookup relies on.
    if (!(bandwidthHz >= kMinBandwidth))
        bandwidthHz = kMinBandwidth;
    else if (bandwidthHz > kMaxBandwidth)
        bandwidthHz = kMaxBandwidth;
    bandwidth_ = bandwidthHz;
    if (!sameAmplitude)
        linearAmplitude_ = amplitudeDb <= -FLT_MAX ? 0.0 : 32768.0 * std::pow(10.0, amplitudeDb / 20.0);
}

void CResonance::SetFrequency(double hz)
{
    Set(hz, amplitude_, bandwidth_);
}

void CResonance::SetAmplitudeDb(double db)
{
    Set(frequency_, db, bandwidth_);
}

void CResonance::SetBandwidth(double hz)
{
    Set(frequency_, amplitude_, hz);
}

double CResonance::GetResponseDb(double frequencyHz) const
{
    const double v = GetLinearResponse(frequencyHz);
    if (v <= 0.0)
        return -FLT_MAX;
    return 20.0 * std::log10(v / 32768.0);
}

namespace {

// The bilinear weights of the lookup at a distance from the centre and a bandwidth.
struct TableCell {
    int offset; // of T[r][c] in the row-major table
    double fc;  // column fraction
    double fr;  // row fraction
};

TableCell LocateCell(double distanceHz, double bandwidth)
{
    // Clamped before any conversion to int (far or NaN distances read the last column); the last
    // column and row are reached with fraction 1, so 1500 Hz reads the 1500 Hz row.
    double x = std::floor(distanceHz) * 0.2;
    if (!(x < kResonanceTableColumns - 1))
        x = kResonanceTableColumns - 1;
    const int c = std::min(static_cast<int>(x), kResonanceTableColumns - 2);
    double y = (bandwidth - CResonance::kMinBandwidth) * 0.1;
    if (!(y < kResonanceTableRows - 1))
        y = kResonanceTableRows - 1;
    if (!(y > 0.0))
        y = 0.0;
    const int r = std::min(static_cast<int>(y), kResonanceTableRows - 2);
    return {r * kResonanceTableColumns + c, x - c, y - r};
}

double ReadCell(const double* table, const TableCell& cell)
{
    const double* lowerRow = table + cell.offset;
    const double* upperRow = lowerRow + kResonanceTableColumns;
    const double lower = lowerRow[0] + (lowerRow[1] - lowerRow[0]) * cell.fc;
    const double upper = upperRow[0] + (upperRow[1] - upperRow[0]) * cell.fc;
    return lower + (upper - lower) * cell.fr;
}

} // namespace

double CResonance::GetLinearResponse(double frequencyHz) const
{
    const TableCell cell = LocateCell(std::fabs(frequencyHz - frequency_), bandwidth_);
    return ReadCell(ResonanceResponseTable(), cell) * linearAmplitude_;
}

void CResonance::GetResponse(double frequencyHz, double* linear, double* phase) const
{
    const TableCell cell = LocateCell(std::fabs(frequencyHz - frequency_), bandwidth_);
    if (linear)
        *linear = ReadCell(ResonanceResponseTable(), cell) * linearAmplitude_;
    if (phase)
        *phase = frequencyHz >= frequency_ ? ReadCell(ResonancePhaseTable(), cell) : 0.0;
}

int CResonance::Interpolate(const CResonance* other, CResonance* result, float x) const
{
    if (!other || !result)
        return 0;
    const float centsA = HzToCents(static_cast<float>(frequency_));
    const float centsB = HzToCents(static_cast<float>(other->frequency_));
    const float cents = centsA + x * (centsB - centsA);
    const double frequency = CentsToHz(cents);
    result->Set(frequency, amplitude_ + x * (other->amplitude_ - amplitude_),
                bandwidth_ + x * (other->bandwidth_ - bandwidth_));
    return 0;
}

int CResonance::CopyTo(CResonance* dest) const
{
    if (dest)
        dest->Set(frequency_, amplitude_, bandwidth_);
    return 0;
}

int CResonance::WriteBody(CChunkFile* file)
{
    return 0;
}

int CResonance::ReadBody(CChunkFile* file)
{
    return 0;
}

std::unique_ptr<CChunk> CreateResonance()
{
    return std::make_unique<CResonance>();
}
