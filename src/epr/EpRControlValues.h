// The values of the EpR real-time controls: eight EpR change parameters, the tempo and the first-harmonic
// change. The control dialog publishes them from the interface thread; the engine copies them into its
// run's parameters and into itself on its own thread. Owned by the dialog, borrowed by the engine.
#pragma once

#include <array>
#include <mutex>

class CEpRSynthesizer;
class CSynthesisParams;

class CEpRControlValues {
public:
    // The controls in dialog order: slider ids 1079 .. 1088.
    enum Control {
        kGainChange,           // EpREGainChange (135)
        kSlopeChange,          // EpRESlopeChange (136)
        kFrequencyChange,      // EpRResonanceFreqChange (137)
        kBandwidthChange,      // EpRResonanceBwChange (138)
        kPitchChange,          // EpRPitchChange (139)
        kArticulationDuration, // EpRArticulationDuration (140)
        kVibratoRateChange,    // EpRVibratoRateChange (141)
        kVibratoDepthChange,   // EpRVibratoDepthChange (142)
        kTempo,
        kHarmonic1Change,
        kCount
    };
    using Values = std::array<double, kCount>;

    // Stores a snapshot of all ten values.
    void Publish(const Values& values);
    Values Snapshot() const;
    // The synthesis parameter id of a parameter control; -1 for the tempo and the first harmonic.
    static int ParameterId(int control);
    // Makes each parameter envelope of params constant at its value (a point at time 0 in time mode 1
    // when the envelope is not sampled, else at the whole-envelope marker), in the order 1084, 1079,
    // 1080, 1083, 1082, 1081, 1086, 1085; then, with an engine, its first-harmonic change and tempo.
    static void Apply(const Values& values, CSynthesisParams* params, CEpRSynthesizer* engine);
    // Apply with the current snapshot.
    void ApplyTo(CSynthesisParams* params, CEpRSynthesizer* engine) const { Apply(Snapshot(), params, engine); }

private:
    mutable std::mutex mutex_;
    Values values_{};
};
