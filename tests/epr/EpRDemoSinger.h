// The EpR singing material of the demo singer for the engine's tests and benchmarks: its dictionary, the
// singer template over template.sms and the phonetic track of phonetic.sms.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "recognition/PhoneticDictionary.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerTemplate.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsTrack.h"

namespace eprtest {

struct DemoSinger {
    std::unique_ptr<CPhoneticDictionary> dictionary = std::make_unique<CPhoneticDictionary>();
    CSingerTemplate singerTemplate;
    CSmsFile phoneticFile;
    CSmsTrack* phoneticTrack = nullptr;

    // False when the material is missing (the test build makes it with the demo singer).
    bool Load(const std::filesystem::path& folder)
    {
        if (dictionary->ReadDescription((folder / "dictionary.txt").string().c_str()) != 0)
            return false;
        auto* model = new CPhonemeModel((folder / "template.sms").string().c_str());
        model->SetDictionary(dictionary.get(), /*owned=*/0);
        singerTemplate.SetPhonemeModel(model, /*owned=*/1);
        if (!model->GetTemplates())
            return false;
        if (phoneticFile.Load((folder / "phonetic.sms").string().c_str(), 0, nullptr) != 0)
            return false;
        phoneticTrack = phoneticFile.GetTrack(0, 0);
        return phoneticTrack != nullptr;
    }
    int Unit(const char* name) const { return dictionary->FindUnit(name); }
};

} // namespace eprtest
