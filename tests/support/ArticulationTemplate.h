// A singer template for the articulation code: a phoneme model over in-memory template regions of the
// units "x", "a" and "o" (indexes 0, 1, 2; pitches 100 to 800 Hz) and a dictionary of those units plus
// an unvoiced "s". Header-only (needs singerdb and recognition).
#pragma once

#include <memory>

#include "recognition/PhoneticDictionary.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerTemplate.h"
#include "smsmodel/SmsRegion.h"
#include "support/TemplateTrack.h"
#include "support/UnitDictionary.h"

namespace testsupport {

struct ArticulationTemplate {
    ArticulationTemplate()
    {
        AddUnits(dictionary, {{"x"}, {"a"}, {"o"}, {"s", 0, 1}});
        const std::vector<float> keys = {100.0f, 200.0f, 400.0f, 800.0f};
        TemplateRegionSpec x{0, CSmsRegion::kVoicedSteadyState, keys, 500.0f, 1500.0f};
        TemplateRegionSpec a{1, CSmsRegion::kVoicedSteadyState, keys, 800.0f, 1200.0f};
        TemplateRegionSpec o{2, CSmsRegion::kVoicedSteadyState, keys, 450.0f, 800.0f};
        auto* model = new CPhonemeModel(MakeTemplateTrack({x, a, o}).release(), 1);
        model->SetDictionary(&dictionary, 0);
        singerTemplate.SetPhonemeModel(model, /*owned=*/1);
    }

    CPhoneticDictionary dictionary;
    CSingerTemplate singerTemplate;
};

} // namespace testsupport
