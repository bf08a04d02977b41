#include "synthesis/PulseSampleAnalyzer.h"

#include <cmath>
#include <mutex>

#include "core/SmsAnalysisParams.h"

namespace {

std::mutex factoryMutex;

PulseAnalyzerFactory& InstalledFactory()
{
    static PulseAnalyzerFactory factory;
    return factory;
}

} // namespace

void SetPulseAnalyzerFactory(PulseAnalyzerFactory factory)
{
    std::lock_guard lock(factoryMutex);
    InstalledFactory() = std::move(factory);
}

std::unique_ptr<PulseSampleAnalyzer> MakePulseAnalyzer(int samplingRate, CSmsAnalysisParams* params)
{
    PulseAnalyzerFactory factory;
    {
        std::lock_guard lock(factoryMutex);
        factory = InstalledFactory();
    }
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
