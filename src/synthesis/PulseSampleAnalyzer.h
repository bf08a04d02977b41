// What the pulse-train generator needs of the streaming SMS analyser it feeds: the analyser's hop and
// the samples. The generator makes its analyser through the installed factory; until the streaming
// analyser is wired in, the default one counts the samples it is given and analyses nothing.
#pragma once

#include <functional>
#include <memory>

class CSmsAnalysisParams;

class PulseSampleAnalyzer {
public:
    virtual ~PulseSampleAnalyzer() = default;
    // The hop in samples: round(rate / FrameRate).
    virtual int GetHopSize() const = 0;
    // Streams samples into the analyser. Returns 0.
    virtual int AddSamples(float* samples, int count) = 0;
};

// Makes the analyser of a generator from the integer sampling rate and the pulse analysis parameters
// (borrowed; they live as long as the generator).
using PulseAnalyzerFactory =
    std::function<std::unique_ptr<PulseSampleAnalyzer>(int samplingRate, CSmsAnalysisParams* params)>;
// An empty factory restores the default.
void SetPulseAnalyzerFactory(PulseAnalyzerFactory factory);
std::unique_ptr<PulseSampleAnalyzer> MakePulseAnalyzer(int samplingRate, CSmsAnalysisParams* params);

// The default analyser: keeps count of the samples and analyses nothing.
class CountingPulseAnalyzer : public PulseSampleAnalyzer {
public:
    CountingPulseAnalyzer(int samplingRate, const CSmsAnalysisParams* params);
    int GetHopSize() const override { return hop_; }
    int AddSamples(float* samples, int count) override;
    long long GetSampleCount() const { return count_; }

private:
    int hop_;
    long long count_ = 0;
};
