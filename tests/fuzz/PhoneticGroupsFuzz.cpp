// Reads arbitrary bytes as a "PHG " groups record of a small dictionary, then looks members up; a record
// that reads writes back and reads back as written.
#include <memory>

#include "ChunkFuzzInput.h"
#include "FuzzSupport.h"
#include "recognition/PhoneticDictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const CPhoneticDictionary* dictionary = [] {
        auto* units = new CPhoneticDictionary; // kept for the whole run
        for (const char* name : {"a", "na", "n"}) {
            auto unit = std::make_unique<PhoneticUnit>();
            unit->SetName(name);
            units->AddUnit(std::move(unit));
        }
        return units;
    }();
    fuzzsupport::Setup();
    ReadAsChunkFile(data, size, [](CChunkFile& file) {
        CPhoneticGroups groups(dictionary);
        if (groups.Read(&file) == 0) {
            groups.IsNameInGroup("na", "Syllables");
            CPhoneticGroups back(dictionary);
            fuzzsupport::CheckRecordRoundTrip(groups, back);
        }
    });
    return 0;
}
