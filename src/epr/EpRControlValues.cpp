/*
 * Hands a set of control values from one thread to another and turns it into envelope points and
 * engine settings. Publish and Snapshot copy the whole array under one mutex, so a reader gets
 * values that were published together. Apply works on such a copy without the lock, and the two
 * values that have no envelope go straight to the engine.
 */
#include "epr/EpRControlValues.h"

#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "epr/EpRSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

void CEpRControlValues::Publish(const Values& values)
{
    std::lock_guard<std::mutex> lock(mutex_);
    values_ = values;
}

CEpRControlValues::Values CEpRControlValues::Snapshot() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
}

int CEpRControlValues::ParameterId(int control)
{
    using namespace SynthesisParam;
    // Indexed by Control, so the entries must keep the order of that enum.
    static constexpr int kIds[kCount] = {EpREGainChange,
                                         EpRESlopeChange,
                                         EpRResonanceFreqChange,
                                         EpRResonanceBwChange,
                                         EpRPitchChange,
                                         EpRArticulationDuration,
                                         EpRVibratoRateChange,
                                         EpRVibratoDepthChange,
                                         -1,
                                         -1};
    return control >= 0 && control < kCount ? kIds[control] : -1;
}

void CEpRControlValues::Apply(const Values& values, CSynthesisParams* params, CEpRSynthesizer* engine)
{
    // Only controls with a real id may stand here, since the result of ParameterId is cast to
    // unsigned unchecked.
    static constexpr int kOrder[] = {kArticulationDuration, kGainChange,      kSlopeChange,        kPitchChange,
                                     kBandwidthChange,      kFrequencyChange, kVibratoDepthChange, kVibratoRateChange};
    if (params)
        for (int control : kOrder) {
            CEnvelope* envelope = nullptr;
            if (params->GetEnvelope(static_cast<unsigned>(ParameterId(control)), &envelope) != 0 || !envelope)
                continue;
            const double x = !envelope->IsSampleArray() && params->TimeMode == 1 ? 0.0 : CEnvelope::kWholeEnvelope;
            envelope->AddPoint(x, static_cast<float>(values[static_cast<size_t>(control)]));
        }
    if (engine) {
        engine->SetFirstHarmonicChange(values[kHarmonic1Change]);
        engine->SetTempo(values[kTempo]);
    }
}
