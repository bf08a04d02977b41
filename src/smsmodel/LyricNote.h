// One sung note of an analysed recording, the "SCNT" chunk: its text, begin and end times and a
// value. The notes of a track live in its lyric-note list (CLyricNoteList), which owns them.
#pragma once

#include <string>

#include "core/Chunk.h"

class CLyricNote : public CChunk {
public:
    static constexpr int kTag = ChunkTag("SCNT");

    CLyricNote();
    CLyricNote(const char* text, double begin, double end, float value);
    ~CLyricNote() override;

    // int32 text length, the text without terminator, begin, end (doubles), value (float). Each
    // field moves only while the file is open. Reading replaces the text; a text length that does
    // not fit the bytes left fails the read. Both return 0.
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;

    // "" for a note without text.
    const std::string& GetText() const { return text_; }
    void SetText(const char* text) { text_ = text ? text : ""; }
    double GetBegin() const { return begin_; }
    void SetBegin(double begin) { begin_ = begin; }
    double GetEnd() const { return end_; }
    void SetEnd(double end) { end_ = end; }
    float GetValue() const { return value_; }
    void SetValue(float value) { value_ = value; }

private:
    double begin_ = 0.0;
    double end_ = 0.0;
    float value_ = 0.0f;
    std::string text_;
};
