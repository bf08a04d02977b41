// Shared pieces of the segmentation tests: the list rows recorded in memory, a segmenter folder made
// from the stand-in aligners (tests/recognition/segmentation/standins) and espeak-ng recordings.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "recognition/segmentation/SegmentationRows.h"
#include "support/Peers.h"
#include "support/TempDir.h"

namespace segtest {

// Rows of nine cells; every change is kept in order.
class RecordingRows : public SegmentationRows {
public:
    // Returns the zero-based index of the new row. The two names go straight into the cells and
    // leave no trace in the history, which holds only what SetCell wrote.
    int AddRow(const std::string& fileName, const std::string& folder)
    {
        std::lock_guard lock(mutex_);
        cells_.push_back(std::vector<std::string>(9));
        cells_.back()[kFileName] = fileName;
        cells_.back()[kFolder] = folder;
        return static_cast<int>(cells_.size()) - 1;
    }
    std::string GetCell(int row, int column) const override
    {
        std::lock_guard lock(mutex_);
        // A cell outside the table reads as empty text; SetCell ignores one in the same way and
        // records nothing.
        if (row < 0 || row >= static_cast<int>(cells_.size()) || column < 0 || column >= 9)
            return {};
        return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    }
    void SetCell(int row, int column, const std::string& text) override
    {
        std::lock_guard lock(mutex_);
        if (row < 0 || row >= static_cast<int>(cells_.size()) || column < 0 || column >= 9)
            return;
        cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
        // Recorded under the same lock as the cell itself, so the history keeps the order of the
        // writes even with several threads.
        history_[{row, column}].push_back(text);
    }
    bool StopRequested() const override { return stop.load(); }
    // Returns a copy, so a test can look through it while a worker goes on writing.
    std::vector<std::string> History(int row, int column) const
    {
        std::lock_guard lock(mutex_);
        auto it = history_.find({row, column});
        return it == history_.end() ? std::vector<std::string>{} : it->second;
    }

    // Atomic, so a test can set it while another thread asks StopRequested, without taking the
    // mutex.
    std::atomic<bool> stop{false};

private:
    // Guards cells_ and history_. It is mutable because the const readers lock it too.
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> cells_;
    std::map<std::pair<int, int>, std::vector<std::string>> history_;
};

// A copy of the stand-in segmenter folder at dir / name, ending with "/", with "temp/" and "data/".
inline std::string MakeSegmenterFolder(const std::filesystem::path& dir, const std::string& name)
{
    namespace fs = std::filesystem;
    const fs::path folder = dir / name;
    fs::create_directories(folder);
    fs::copy(LUMEROS_STANDINS, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(folder / "temp");
    fs::create_directories(folder / "data");
    // The closing "/" matters, because callers append names directly, as in segmenter + "calls".
    return folder.string() + "/";
}

// The recorded calls of the stand-ins in order: per call its lines ("cwd=...", "arg=...") and its
// standard input.
struct RecordedCall {
    std::string program;
    std::string cwd;
    std::vector<std::string> argv;
    std::string input;
};
inline std::vector<RecordedCall> RecordedCalls(const std::string& segmenter)
{
    namespace fs = std::filesystem;
    // A directory is listed in no fixed order. The numeric key sorts the calls by their number, so
    // call 10 follows call 9, which sorting by file name would not give.
    std::map<int, RecordedCall> calls;
    if (!fs::is_directory(segmenter + "calls"))
        return {};
    for (const auto& entry : fs::directory_iterator(segmenter + "calls")) {
        const std::string name = entry.path().filename().string();
        const std::size_t dash = name.find('-');
        const std::size_t dot = name.rfind('.');
        if (dash == std::string::npos || dot == std::string::npos || name.substr(dot) != ".args")
            continue;
        RecordedCall& call = calls[std::stoi(name.substr(0, dash))];
        // In "3-julius.args" the dash is at 1 and the dot at 8, so six characters from index 2
        // give "julius". The input comes from the file with the same stem and ".stdin".
        call.program = name.substr(dash + 1, dot - dash - 1);
        const std::string text = testsupport::readFileBytes(entry.path());
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            // Without a final line end, end is npos: substr then takes the rest of the text, and
            // the step below ends the loop.
            const std::string line = text.substr(start, end - start);
            if (line.rfind("cwd=", 0) == 0)
                call.cwd = line.substr(4);
            else if (line.rfind("arg=", 0) == 0)
                call.argv.push_back(line.substr(4));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        call.input = testsupport::readFileBytes(entry.path().parent_path() / (name.substr(0, dot) + ".stdin"));
    }
    std::vector<RecordedCall> ordered;
    for (auto& [n, call] : calls)
        ordered.push_back(call);
    return ordered;
}

// A short sentence of espeak-ng at 44.1 kHz, 16-bit mono, made by sox.
inline bool MakeVoice(const testsupport::TempDir& dir, const std::string& path, const std::string& text,
                      const std::string& rate = "44100")
{
    const std::string raw = dir.file("espeak22.wav");
    // The && skips sox when espeak-ng has failed, so an older raw file is not converted by
    // mistake.
    return testsupport::runPeer({"espeak-ng", "-w", raw, text}).exitCode == 0 &&
           testsupport::runPeer({"sox", raw, "-r", rate, "-b", "16", "-c", "1", path}).exitCode == 0;
}

} // namespace segtest
