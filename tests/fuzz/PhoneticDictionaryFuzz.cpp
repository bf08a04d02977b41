// Reads arbitrary bytes as a ".phd" file: one "PHDC" record with its nested models, histograms, codebook
// and groups; then asks the lookups that read what was loaded. A dictionary that reads writes back and
// reads back as written.
#include "ChunkFuzzInput.h"
#include "FuzzSupport.h"
#include "core/ChunkHeader.h"
#include "core/CoreChunks.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/RecognitionChunks.h"
#include "smsmodel/SmsModelChunks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = (RegisterCoreChunks(), RegisterSmsModelChunks(), RegisterRecognitionChunks(), true);
    (void)registered;
    fuzzsupport::Setup();
    ReadAsChunkFile(data, size, [](CChunkFile& file) {
        CPhoneticDictionary dictionary;
        if (ReadRecordOfTag(&file, &dictionary) != 0)
            return;
        dictionary.FindUnit("a");
        dictionary.GetSyllablePart("na", 1);
        for (int i = 0; i < dictionary.GetUnitCount() && i < 256; ++i)
            dictionary.IsUnitUnvoiced(static_cast<unsigned char>(i));
        CPhoneticDictionary back;
        fuzzsupport::CheckRecordRoundTrip(dictionary, back);
    });
    return 0;
}
