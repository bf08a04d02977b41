// Chunk files: a run of records of any registered class (arrays, envelopes, frames, regions, tracks,
// generics, SMS files, sounds, resonances), each read through the registry as a chunk file is; each
// record read is written back, read into a new object of its class and written again, which must give
// the bytes of the first write.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "FuzzSupport.h"
#include "core/Chunk.h"
#include "core/ChunkFile.h"
#include "core/ChunkRegistry.h"
#include "core/Envelope.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(fuzzsupport::InputFile(data, size), "rb");
    if (!file)
        return 0;
    for (int records = 0; records < 32 && file->GetBytesLeft() >= 8 && !file->HasError(); ++records) {
        const int start = file->GetPosition();
        std::unique_ptr<CChunk> chunk = CChunkRegistry::ReadChunk(file.get());
        if (!chunk) {
            file->SkipChunk();
        } else if (chunk->Read(file.get()) == 0) {
            if (const auto* track = dynamic_cast<const CSmsTrack*>(chunk.get()))
                fuzzsupport::ExerciseTrack(*track);
            if (const auto* envelope = dynamic_cast<const CEnvelope*>(chunk.get()))
                for (const double x : {-1.0, 0.0, 0.37, 1.0, 2.5})
                    envelope->GetValue(x);
            if (auto* sound = dynamic_cast<CSound*>(chunk.get())) {
                short block[64];
                sound->GetSoundData(block, 64, sound->GetSampleCount() - 10);
            }
            if (auto* sms = dynamic_cast<CSmsFile*>(chunk.get()))
                for (int g = 0; g < sms->GetGenericCount(); ++g)
                    if (const CSmsTrack* track = sms->GetTrack(g, 0))
                        fuzzsupport::ExerciseTrack(*track);
            // A new object of the record's class: the registry's answer for the same record.
            const int end = file->GetPosition();
            file->Seek(start);
            std::unique_ptr<CChunk> fresh = CChunkRegistry::ReadChunk(file.get());
            if (!fresh)
                std::abort();
            fuzzsupport::CheckRecordRoundTrip(*chunk, *fresh);
            file->Seek(end);
        }
        if (file->GetPosition() <= start)
            break;
    }
    return 0;
}
