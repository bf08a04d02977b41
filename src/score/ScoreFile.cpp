#include "score/ScoreFile.h"

#include <strings.h>

#include <cstring>

#include "score/ScoreLog.h"

CScoreFile::CScoreFile() = default;

CScoreFile::~CScoreFile() = default;

int CScoreFile::LoadScore(CScore& score, const char* path)
{
    const size_t length = path ? std::strlen(path) : 0;
    if (length >= 4 && strcasecmp(path + length - 4, ".mid") == 0)
        return ReadMidiScore(score, path);
    return ReadTactusScore(score, path);
}

int CScoreFile::SaveScore(CScore& score, const char* path)
{
    const size_t length = path ? std::strlen(path) : 0;
    if (length >= 4 && std::strcmp(path + length - 4, ".mid") == 0)
        return WriteMidiScore(score, path);
    return WriteTactusScore(score, path);
}

CScoreNote* CScoreFile::NewNote(double begin)
{
    events_.push_back(std::make_unique<CScoreNote>(begin, nullptr));
    return static_cast<CScoreNote*>(events_.back().get());
}

CScoreControlEvent* CScoreFile::NewControlEvent(double time, int category, int parameter)
{
    events_.push_back(std::make_unique<CScoreControlEvent>(time, category, parameter));
    return static_cast<CScoreControlEvent*>(events_.back().get());
}

CMidiFile* CScoreFile::LoadMidiFile(CScore& score, const char* path)
{
    midiFile_ = std::make_unique<CMidiFile>();
    if (!midiFile_->Read(path))
        return nullptr;
    score.SetMeterDenominatorCode(midiFile_->GetMeterDenominatorCode());
    score.SetMeterNumerator(midiFile_->GetMeterNumerator());
    score.SetTempo(1.0);
    return midiFile_.get();
}

void CScoreFile::ReportUnwritable(const CScoreNote& note, const char* why)
{
    scorelog::Printf(scorelog::Stream::Out, "Error: the note at %g %s\n", note.GetBeginTime(), why);
}
