// The analysis parameters a re-analysis changes (some scalars and the DefaultPitch envelope), put
// back as constants when the guard goes, whatever happened in between.
#pragma once

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

class CEnvelope;
class CSmsAnalysisParams;

class AnalysisSettingsGuard {
public:
    AnalysisSettingsGuard(CSmsAnalysisParams& params, std::initializer_list<unsigned> ids);
    ~AnalysisSettingsGuard();
    AnalysisSettingsGuard(const AnalysisSettingsGuard&) = delete;
    AnalysisSettingsGuard& operator=(const AnalysisSettingsGuard&) = delete;

private:
    CSmsAnalysisParams& params_;
    std::unique_ptr<CEnvelope> defaultPitch_;
    std::vector<std::pair<unsigned, float>> values_;
};
