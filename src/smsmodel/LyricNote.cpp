/*
 * Moves one note's text, times and value to and from an open chunk file, in the same field order
 * both ways.
 */
#include "smsmodel/LyricNote.h"

#include "core/ChunkFile.h"

CLyricNote::CLyricNote() : CChunk(kTag)
{
}

CLyricNote::CLyricNote(const char* text, double begin, double end, float value)
    : CChunk(kTag), begin_(begin), end_(end), value_(value), text_(text ? text : "")
{
}

CLyricNote::~CLyricNote() = default;

int CLyricNote::WriteBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 0;
    file->WriteString(text_);
    file->WriteDouble(&begin_);
    file->WriteDouble(&end_);
    file->WriteFloat(&value_);
    return 0;
}

int CLyricNote::ReadBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 0;
    file->ReadString(&text_);
    // After a failed text read the times and value keep what they held, which in a new note is 0.
    if (file->HasError())
        return 0;
    file->ReadDouble(&begin_);
    file->ReadDouble(&end_);
    file->ReadFloat(&value_);
    return 0;
}
