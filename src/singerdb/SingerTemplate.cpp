#include "singerdb/SingerTemplate.h"

#include <algorithm>

#include "singerdb/ModelSpace.h"
#include "singerdb/PhonemeModel.h"
#include "smsmodel/SmsFrame.h"

namespace {
constexpr unsigned kRowsAndPitch = 0x7E00200; // both EpR rows and the pitch
}

CSingerTemplate::CSingerTemplate()
    : modelSpace_(std::make_unique<CModelSpace>()), a_(std::make_unique<CSmsFrame>()), b_(std::make_unique<CSmsFrame>())
{
}

CSingerTemplate::~CSingerTemplate()
{
    if (ownsModel_)
        delete model_;
}

int CSingerTemplate::SetPhonemeModel(CPhonemeModel* model, int owned)
{
    if (!model)
        return 7;
    if (ownsModel_ && model_ != model)
        delete model_;
    model_ = model;
    ownsModel_ = owned;
    return 0;
}

int CSingerTemplate::GetArticulationFrame(CSmsFrame* out, float position, int phoneme1, float gain1,
                                          float residualGain1, float key1, int phoneme2, float gain2,
                                          float residualGain2, float key2, int, int, int, int, int)
{
    if (!model_)
        return 7;
    if (!out)
        return 8;
    const float x = std::clamp(position, 0.0f, 1.0f);
    a_->Clear(CSmsFrame::kComponentBits, 1);
    b_->Clear(CSmsFrame::kComponentBits, 1);
    model_->GetFrame(a_.get(), phoneme1, gain1, residualGain1, key1, 1, 1);
    model_->GetFrame(b_.get(), phoneme2, gain2, residualGain2, key2, 1, 1);
    out->Clear(CSmsFrame::kComponentBits, 1);
    a_->Interpolate(b_.get(), out, kRowsAndPitch & ~CSmsFrame::Pitch, x, 0, 0, 0, 1.0f, 0, 0);
    out->AllocatePitch(0);
    out->SetFlags(out->GetFlags() & ~CSmsFrame::PitchInCents);
    out->SetStoredPitch(key1 + x * (key2 - key1));
    return 0;
}

int CSingerTemplate::GetModelSpaceFrame(CSmsFrame* out, double x, double y, double key, int keepExcitation, int keepB)
{
    if (!model_)
        return 7;
    return modelSpace_->InterpolateFrame(x, y, model_, out, key, 0, keepExcitation, keepB);
}
