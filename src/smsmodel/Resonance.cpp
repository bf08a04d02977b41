/*
 * Evaluates a single spectral resonance by bilinear table lookup: the bandwidth selects a pair of
 * table rows, the distance from the centre frequency selects the column, and the linear amplitude
 * scales the result. The setters, Interpolate and CopyTo all go through Set, which keeps the
 * linear amplitude and the row position in step with the stored values. The read methods rely on
 * that state and locate only the column themselves. The variants differ in what they reuse: a
 * cached row pair for searches, or one row lookup for a whole array of frequencies.
 */
#include "smsmodel/Resonance.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Units.h"
#include "smsmodel/EpRRevision.h"
#include "smsmodel/ResonanceTables.h"

namespace {

// The two values at a distance from the centre on the rows at rowOffset and the next one.
void ReadRows(const double* table, int rowOffset, double distanceHz, double* lower, double* upper)
{
    // rowOffset is an index into the flat table, not a row number, so the next row begins
    // kResonanceTableColumns entries further on and has to exist too.
    double fc;
    const int c = LocateResonanceColumn(distanceHz, &fc);
    *lower = ReadResonanceRow(table, rowOffset, c, fc);
    *upper = ReadResonanceRow(table, rowOffset + kResonanceTableColumns, c, fc);
}

// The bilinear read at a distance from the centre on the row pair at rowOffset.
double ReadTable(const double* table, int rowOffset, double rowFraction, double distanceHz)
{
    double lower, upper;
    ReadRows(table, rowOffset, distanceHz, &lower, &upper);
    return lower + (upper - lower) * rowFraction;
}

} // namespace

CResonance::CResonance() : CChunk(ChunkTag("RESO"))
{
    // The members start with a NaN amplitude and a bandwidth of 0, which equal no value arriving
    // here, so this first call derives both the linear amplitude and the row position.
    Set(1000.0, -20.0, 200.0);
}

CResonance::~CResonance() = default;

void CResonance::Set(double frequencyHz, double amplitudeDb, double bandwidthHz)
{
    eprrevision::Touch();
    frequency_ = frequencyHz;
    // Grid searches set one amplitude many times: the linear value is computed when it changes.
    const bool sameAmplitude = amplitudeDb == amplitude_;
    amplitude_ = amplitudeDb;
    // Written so that a NaN bandwidth also ends inside the range the table lookup relies on.
    if (!(bandwidthHz >= kMinBandwidth))
        bandwidthHz = kMinBandwidth;
    else if (bandwidthHz > kMaxBandwidth)
        bandwidthHz = kMaxBandwidth;
    // The comparison uses the clamped value, so moving from 1500 to 2000 Hz leaves the row pair
    // alone.
    if (bandwidthHz != bandwidth_) {
        bandwidth_ = bandwidthHz;
        LocateResonanceRow(bandwidthHz, &rowOffset_, &rowFraction_);
    }
    // On the 32768 scale -20 dB becomes 3276.8 and 0 dB becomes 32768.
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
    // Without this test a zero response would reach log10 and give minus infinity instead of
    // -FLT_MAX.
    if (v <= 0.0)
        return -FLT_MAX;
    return 20.0 * std::log10(v / 32768.0);
}

double CResonance::GetLinearResponse(double frequencyHz) const
{
    return ReadTable(ResonanceResponseTable(), rowOffset_, rowFraction_, std::fabs(frequencyHz - frequency_)) *
           linearAmplitude_;
}

double CResonance::GetLinearResponse(double frequencyHz, ReadCache* cache) const
{
    const double distance = std::fabs(frequencyHz - frequency_);
    // The negated comparison is also true for the NaN of a fresh cache, so the first call fills
    // it. The cache holds bare table values; the row fraction and amplitude are applied at the end
    // on every call, so changing only those needs no table read.
    if (!(distance == cache->distance)) {
        cache->distance = distance;
        cache->rowOffset = rowOffset_;
        ReadRows(ResonanceResponseTable(), rowOffset_, distance, &cache->lower, &cache->upper);
    } else if (rowOffset_ == cache->rowOffset + kResonanceTableColumns) {
        // One row up, as a bandwidth search steps: the old upper row is the new lower one.
        double fc;
        const int c = LocateResonanceColumn(distance, &fc);
        cache->rowOffset = rowOffset_;
        cache->lower = cache->upper;
        cache->upper = ReadResonanceRow(ResonanceResponseTable(), rowOffset_ + kResonanceTableColumns, c, fc);
    } else if (rowOffset_ != cache->rowOffset) {
        cache->rowOffset = rowOffset_;
        ReadRows(ResonanceResponseTable(), rowOffset_, distance, &cache->lower, &cache->upper);
    }
    return (cache->lower + (cache->upper - cache->lower) * rowFraction_) * linearAmplitude_;
}

void CResonance::GetResponse(double frequencyHz, double* linear, double* phase) const
{
    double fc;
    // The column depends on the absolute distance, so the magnitude is symmetric about the centre;
    // only the phase distinguishes the two sides.
    const int c = LocateResonanceColumn(std::fabs(frequencyHz - frequency_), &fc);
    auto read = [&](const double* table) {
        const double lower = ReadResonanceRow(table, rowOffset_, c, fc);
        const double upper = ReadResonanceRow(table, rowOffset_ + kResonanceTableColumns, c, fc);
        return lower + (upper - lower) * rowFraction_;
    };
    if (linear)
        *linear = read(ResonanceResponseTable()) * linearAmplitude_;
    if (phase)
        *phase = frequencyHz >= frequency_ ? read(ResonancePhaseTable()) : 0.0;
}

void ResonanceResponses(const CResonance& resonance, const double* frequencies, int n, double* linear, double* phase)
{
    const double* response = ResonanceResponseTable();
    const double* phaseTable = ResonancePhaseTable();
    int offset;
    double rowFraction;
    // The bandwidth is already clamped by Set, so this finds the same row pair as the resonance's
    // own, once for all n frequencies. linear must hold n values, while phase may be null.
    LocateResonanceRow(resonance.GetBandwidth(), &offset, &rowFraction);
    const double amplitude = resonance.GetLinearAmplitude();
    const double centre = resonance.GetFrequency();
    for (int i = 0; i < n; ++i) {
        const double f = frequencies[i];
        double fc;
        const int c = LocateResonanceColumn(std::fabs(f - centre), &fc);
        const double lower = ReadResonanceRow(response, offset, c, fc);
        const double upper = ReadResonanceRow(response, offset + kResonanceTableColumns, c, fc);
        linear[i] = (lower + (upper - lower) * rowFraction) * amplitude;
        if (phase) {
            if (f >= centre) {
                const double pl = ReadResonanceRow(phaseTable, offset, c, fc);
                const double pu = ReadResonanceRow(phaseTable, offset + kResonanceTableColumns, c, fc);
                phase[i] = pl + (pu - pl) * rowFraction;
            } else {
                phase[i] = 0.0;
            }
        }
    }
}

int CResonance::Interpolate(const CResonance* other, CResonance* result, float x) const
{
    if (!other || !result)
        return 0;
    const float centsA = HzToCents(static_cast<float>(frequency_));
    const float centsB = HzToCents(static_cast<float>(other->frequency_));
    // Halfway between 200 and 800 Hz this gives 400 Hz, not 500, because equal steps in cents are
    // equal frequency ratios.
    const float cents = centsA + x * (centsB - centsA);
    const double frequency = CentsToHz(cents);
    // The arguments are computed before Set runs, so result may be this resonance or other.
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
