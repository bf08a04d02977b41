// What the pulse-train generator needs of the streaming SMS analyser it feeds: the analyser's hop and
// the samples. The generator makes its analyser through the installed factory; by default the real
// streaming analyser behind SmsPulseAnalyzer.
#pragma once

#include <functional>
#include <memory>
#include <vector>

class CSmsAnalysisParams;
class CSmsAnalyzer;
class CSmsFrame;

class PulseSampleAnalyzer {
public:
    virtual ~PulseSampleAnalyzer() = default;
    // The hop in samples: round(rate / FrameRate).
    virtual int GetHopSize() const = 0;
    // Streams samples into the analyser. Returns 0.
    virtual int AddSamples(float* samples, int count) = 0;
    // The oldest finished frame, handed to the caller; null when none is finished (or the analyser
    // keeps none).
    virtual std::unique_ptr<CSmsFrame> TakeFrame() { return nullptr; }
};

// Makes the analyser of a generator from the integer sampling rate and the pulse analysis parameters
// (borrowed; they live as long as the generator).
using PulseAnalyzerFactory =
    std::function<std::unique_ptr<PulseSampleAnalyzer>(int samplingRate, CSmsAnalysisParams* params)>;
// An empty factory restores the default.
void SetPulseAnalyzerFactory(PulseAnalyzerFactory factory);
std::unique_ptr<PulseSampleAnalyzer> MakePulseAnalyzer(int samplingRate, CSmsAnalysisParams* params);

// The default: the streaming SMS analyser. Every frame step that the samples make possible is taken
// at once, and the frames it completes are kept in order for their reader.
class SmsPulseAnalyzer : public PulseSampleAnalyzer {
public:
    SmsPulseAnalyzer(int samplingRate, CSmsAnalysisParams* params);
    ~SmsPulseAnalyzer() override;
    int GetHopSize() const override;
    int AddSamples(float* samples, int count) override;

    // The analysed frames so far, oldest first; taking them empties the list.
    const std::vector<std::unique_ptr<CSmsFrame>>& GetFrames() const { return frames_; }
    std::vector<std::unique_ptr<CSmsFrame>> TakeFrames();
    std::unique_ptr<CSmsFrame> TakeFrame() override;
    long long GetSampleCount() const { return samples_; }
    CSmsAnalyzer& GetAnalyzer() { return *analyzer_; }

private:
    std::unique_ptr<CSmsAnalyzer> analyzer_;
    std::vector<std::unique_ptr<CSmsFrame>> frames_;
    long long samples_ = 0;
};
