/*
 * Supplies the analyser that a pulse generator feeds, either from an installed factory or as the
 * default wrapper around the streaming SMS analyser. The wrapper pushes samples in, runs the
 * analyser as far as they allow, and queues the finished frames until a reader takes them. Reading
 * moves ownership out of the queue.
 */
#include "synthesis/PulseSampleAnalyzer.h"

#include "analysis/SmsAnalyzer.h"
#include "platform/Installable.h"
#include "smsmodel/SmsFrame.h"

namespace {

platform::Installable<PulseAnalyzerFactory>& InstalledFactory()
{
    static platform::Installable<PulseAnalyzerFactory> factory;
    return factory;
}

} // namespace

void SetPulseAnalyzerFactory(PulseAnalyzerFactory factory)
{
    InstalledFactory().install(std::move(factory));
}

std::unique_ptr<PulseSampleAnalyzer> MakePulseAnalyzer(int samplingRate, CSmsAnalysisParams* params)
{
    const PulseAnalyzerFactory factory = InstalledFactory().get();
    if (factory)
        return factory(samplingRate, params);
    return std::make_unique<SmsPulseAnalyzer>(samplingRate, params);
}

SmsPulseAnalyzer::SmsPulseAnalyzer(int samplingRate, CSmsAnalysisParams* params)
    : analyzer_(std::make_unique<CSmsAnalyzer>(samplingRate, params))
{
}

// Defined here because destroying analyzer_ needs the complete CSmsAnalyzer type, which the header
// only declares.
SmsPulseAnalyzer::~SmsPulseAnalyzer() = default;

int SmsPulseAnalyzer::GetHopSize() const
{
    return analyzer_->GetHop();
}

int SmsPulseAnalyzer::AddSamples(float* samples, int count)
{
    if (!samples || count <= 0)
        return 0;
    analyzer_->AddSamples(samples, count);
    samples_ += count;
    // One block may complete several frame steps or none; a step that yields no frame does not end
    // the loop.
    while (analyzer_->AnalyzeFrame() == 0)
        if (std::unique_ptr<CSmsFrame> frame = analyzer_->TakeOutputFrame())
            frames_.push_back(std::move(frame));
    return 0;
}

std::vector<std::unique_ptr<CSmsFrame>> SmsPulseAnalyzer::TakeFrames()
{
    return std::exchange(frames_, {});
}

std::unique_ptr<CSmsFrame> SmsPulseAnalyzer::TakeFrame()
{
    if (frames_.empty())
        return nullptr;
    std::unique_ptr<CSmsFrame> first = std::move(frames_.front());
    frames_.erase(frames_.begin());
    return first;
}
