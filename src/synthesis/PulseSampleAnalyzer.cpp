#include "synthesis/PulseSampleAnalyzer.h"

#include <cmath>

#include "core/SmsAnalysisParams.h"
#include "platform/Installable.h"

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
    return std::make_unique<CountingPulseAnalyzer>(samplingRate, params);
}

CountingPulseAnalyzer::CountingPulseAnalyzer(int samplingRate, const CSmsAnalysisParams* params)
    : hop_(params && params->FrameRate > 0.0f ? static_cast<int>(std::lround(samplingRate / params->FrameRate)) : 0)
{
}

int CountingPulseAnalyzer::AddSamples(float* /*samples*/, int count)
{
    count_ += count > 0 ? count : 0;
    return 0;
}
