// A score of notes given in milliseconds, as the performance rules read them, for the rules tests.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "score/PerformanceRules.h"
#include "score/Score.h"
#include "score/ScoreNote.h"

namespace scoretest {

struct Melody {
    std::vector<std::unique_ptr<CScoreNote>> owned;
    CScore score;

    // Tempo 500000 us per quarter (120 BPM), meter 4/4 unless set.
    Melody() { score.SetMeterDenominatorCode(2); }
    CScoreNote* Add(double begin, double duration, int key, int location = 0)
    {
        owned.push_back(std::make_unique<CScoreNote>(begin, nullptr));
        CScoreNote* note = owned.back().get();
        note->SetDuration(duration);
        note->SetNoteNumber(static_cast<unsigned char>(key));
        note->SetLoudness(0.5);
        note->SetLocation(location);
        note->SetLyrics("a");
        score.InsertNote(note);
        return note;
    }
    // Notes one after the other from 0, without gaps.
    void AddRun(const std::vector<double>& durations, const std::vector<int>& keys)
    {
        double t = owned.empty() ? 0.0 : owned.back()->GetBeginTime() + owned.back()->GetDuration();
        for (std::size_t i = 0; i < durations.size(); ++i) {
            Add(t, durations[i], keys[i]);
            t += durations[i];
        }
    }
    std::unique_ptr<CPerformanceRules> Rules()
    {
        score.InsertNote(nullptr);
        return std::make_unique<CPerformanceRules>(score);
    }
};

// Runs a test inside a folder, coming back afterwards.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(previous_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::filesystem::path previous_;
};

} // namespace scoretest
