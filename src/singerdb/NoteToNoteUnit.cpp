/*
 * Handles templates that carry two pitches, a begin and an end, and stores their additional fields
 * behind the common PhU body. Reading and writing must keep the same field order.
 */
#include "singerdb/NoteToNoteUnit.h"

#include <cfloat>

#include "core/ChunkFile.h"

// On 1 the output is not written.
int CNoteToNoteUnit::GetEndPitch(int index, float* out) const
{
    const auto* phu = dynamic_cast<const CNoteToNotePhU*>(GetChildAt(index));
    if (!phu)
        return 1;
    *out = phu->endPitch;
    return 0;
}

int CNoteToNoteUnit::GetKeyRange(float* min, float* max) const
{
    *min = FLT_MAX;
    *max = -FLT_MAX;
    // A unit without children returns 0 with min above max, so callers should test for that. A PhU
    // going from -1200 to 300 contributes both ends.
    for (int i = 0; i < GetChildCount(); ++i) {
        const auto* phu = dynamic_cast<const CNoteToNotePhU*>(GetChildAt(i));
        if (!phu)
            return 1;
        for (const float value : {phu->key, phu->endPitch}) {
            if (value < *min)
                *min = value;
            if (value > *max)
                *max = value;
        }
    }
    return 0;
}

int CNoteToNotePhU::WriteBody(CChunkFile* file)
{
    if (const int result = CPhU::WriteBody(file))
        return result;
    file->WriteFloat(&interval);
    file->WriteFloat(&endPitch);
    file->WriteInt(&extra1);
    file->WriteInt(&extra2);
    return 0;
}

int CNoteToNotePhU::ReadBody(CChunkFile* file)
{
    if (const int result = CPhU::ReadBody(file))
        return result;
    // The four 4-byte fields are checked together before one is read.
    if (!file->CheckSize(4, 4))
        return kChunkBadRecord;
    file->ReadFloat(&interval);
    file->ReadFloat(&endPitch);
    file->ReadInt(&extra1);
    file->ReadInt(&extra2);
    return 0;
}
