#include "smsmodel/Resonance.h"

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
    amplitude_ = amplitudeDb;
    // Written so that a NaN bandwidth also ends inside the range the table lookup relies on.
    if (!(bandwidthHz >= kMinBandwidth))
        bandwidthHz = kMinBandwidth;
    else if (bandwidthHz > kMaxBandwidth)
        bandwidthHz = kMaxBandwidth;
    bandwidth_ = bandwidthHz;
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

double CResonance::GetLinearResponse(double frequencyHz) const
{
    const double distance = std::floor(std::fabs(frequencyHz - frequency_));
    // Clamped before any conversion to int, so far (or NaN) distances read the last column pair.
    double x = distance * 0.2;
    if (!(x < kResonanceTableColumns - 2))
        x = kResonanceTableColumns - 2;
    const int c = static_cast<int>(x);
    const double fc = x - c;
    double y = (bandwidth_ - kMinBandwidth) * 0.1;
    if (!(y < kResonanceTableRows - 2))
        y = kResonanceTableRows - 2;
    const int r = static_cast<int>(y);
    const double fr = y - r;

    const double* lowerRow = ResonanceResponseTable() + r * kResonanceTableColumns;
    const double* upperRow = lowerRow + kResonanceTableColumns;
    const double lower = lowerRow[c] + (lowerRow[c + 1] - lowerRow[c]) * fc;
    const double upper = upperRow[c] + (upperRow[c + 1] - upperRow[c]) * fc;
    return (lower + (upper - lower) * fr) * linearAmplitude_;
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
