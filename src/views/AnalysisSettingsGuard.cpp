/*
 * Saves chosen analysis parameters on construction and writes them back on destruction, so every
 * way out of the scope restores them. It holds a reference, so the parameters must outlive the
 * guard.
 */
#include "views/AnalysisSettingsGuard.h"

#include "analysis/AnalysisParamIds.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"

namespace {
constexpr float kConstant = 123456.0f;
}

AnalysisSettingsGuard::AnalysisSettingsGuard(CSmsAnalysisParams& params, std::initializer_list<unsigned> ids)
    : params_(params)
{
    CEnvelope* pitch = nullptr;
    // Without an envelope here, defaultPitch_ stays null and the destructor leaves DefaultPitch
    // alone.
    if (params.GetEnvelope(AnalysisParam::DefaultPitch, &pitch) == 0 && pitch)
        defaultPitch_ = pitch->Clone();
    for (unsigned id : ids)
        values_.emplace_back(id, params.GetValue(id, 0.0f));
}

AnalysisSettingsGuard::~AnalysisSettingsGuard()
{
    for (const auto& [id, value] : values_) {
        // The switch's default 2 lies outside what SetParameter stores (0 or 1), so it goes back directly.
        if (id == AnalysisParam::SineUseResidualWindow)
            params_.SineUseResidualWindow = static_cast<int>(value);
        else
            params_.SetParameter(id, value, kConstant);
    }
    CEnvelope* pitch = nullptr;
    // The envelope is looked up again, so no pointer is kept across the changes made in between.
    if (defaultPitch_ && params_.GetEnvelope(AnalysisParam::DefaultPitch, &pitch) == 0 && pitch)
        defaultPitch_->CopyTo(pitch);
}
