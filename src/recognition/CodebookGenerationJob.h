// The work of the codebook generation dialog without its window: the collection of the added SMS files
// with their list rows, the settings of the five streams, their trainers and workers, the progress each
// worker reports (stored for the GUI thread, which paints from it; no worker waits on the GUI), and the
// text report and ".cdb" saves. Streams are kept at positions 0 to 4 in the dialog's order Mel, Delta
// Energy, Delta Mel, Voiceness, Energy (worker selectors 1 to 5). The job owns everything it holds.
#pragma once

#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Sync.h"
#include "recognition/CodebookGeneration.h"
#include "recognition/CodebookGenerationThread.h"
#include "smsmodel/SmsFile.h"

class CCodebookTrainer;

class CCodebookGenerationJob {
public:
    static constexpr int kStreamCount = 5;
    // The mel and delta-mel vectors stay inside their blocks of the features record up to this size.
    static constexpr int kMaxCoefficients = 19;
    static constexpr int kMinSymbols = 2;
    static constexpr int kMaxSymbols = 4096;

    struct StreamSettings {
        bool enabled = true; // Delta Energy, Voiceness and Energy; the mel streams by coefficients > 0
        int symbols = 0;
        int coefficients = 0; // the mel streams only
    };
    // One row of the file list: its cells and the index of its first generic in the collection.
    struct FileRow {
        std::string path, size, duration, generics, frames, inMemory;
        int firstGeneric = 0;
        CodebookStreamData data; // which streams the file's frames hold data for
    };
    // What the workers reported for a stream since its start.
    struct Progress {
        std::vector<double> distortions; // one per report
        double distortion = 0.0;
        int passes = 0;
        // The trainer's codewords at the last report (inactive ones left out), for painting while the
        // worker goes on changing the trainer.
        std::vector<std::vector<double>> codewords;
        int dimension = 0;
    };

    // A list's size cell: "%d Kb" above 1,024 bytes, else "%d bytes"; "???" when the size cannot be read.
    static std::string FileSizeText(const std::string& path);

    CCodebookGenerationJob();
    ~CCodebookGenerationJob();
    CCodebookGenerationJob(const CCodebookGenerationJob&) = delete;
    CCodebookGenerationJob& operator=(const CCodebookGenerationJob&) = delete;

    std::array<StreamSettings, kStreamCount>& Settings() { return settings_; }
    // "" when the settings can be used, else the message that refuses them.
    std::string Validate() const;
    bool IsEnabled(int position) const;
    int Dimension(int position) const;
    // Whether every file holds data for the stream (a stream without data in one file would train on
    // zeros into a codebook that quantises nothing).
    bool HasData(int position) const;
    bool WillTrain(int position) const { return IsEnabled(position) && HasData(position); }
    // "" when every enabled stream has data in every file; else a message naming each file that lacks
    // data for enabled streams, the streams, and why.
    std::string NoDataMessage() const;

    // Loads a file into the collection (frames in memory or left in the file) and appends its row; false
    // (no row) when it cannot be loaded. Stops the workers first.
    bool AddFile(const std::string& path, bool loadInMemory);
    // Removes the rows and the generics they cover. Stops the workers first.
    void RemoveRows(const std::vector<int>& rows);
    const std::vector<FileRow>& Rows() const { return rows_; }
    // "%.2f seconds, %d generics, %d frames" of the whole collection.
    std::string StatusText() const;
    int GetVectorCount() const { return vectors_; }
    const CSmsFile& Collection() const { return collection_; }

    // Resumes paused workers when any runs (0); otherwise starts one per enabled stream with a new
    // trainer and returns how many, or -1 when the settings are refused. With skipStreamsWithoutData
    // an enabled stream that some file holds no data for is not trained and loses its old trainer.
    int Start(bool skipStreamsWithoutData = false);
    // Pauses every worker.
    void Stop();
    // Stops every worker and waits for them; reports that arrive meanwhile change nothing.
    void Reset();
    bool IsRunning() const;
    bool IsPausedOrIdle() const;
    const CCodebookTrainer* GetTrainer(int position) const { return trainers_[static_cast<size_t>(position)].get(); }
    bool HasTrainer() const;

    // A copy of the stream's progress (any thread).
    Progress GetProgress(int position) const;
    // "%.2f" of the distortion, "%.8f" of it per vector ("??" both while the pass counter is 0 or less),
    // "%d" of the passes.
    std::string DistortionText(int position) const;
    std::string AverageText(int position) const;
    std::string PassText(int position) const;

    // The text report and the codebook file; 0, or 1 when nothing could be written (no trainer: 2).
    int WriteReport(const std::string& path) const;
    int SaveCodebook(const std::string& path) const;

    // Told on the worker's thread after a report was stored; the dialog posts a redraw from it.
    std::function<void(int position)> onProgress;

private:
    void Report(int position, unsigned generation, double distortion, int passes);
    std::array<const CCodebookTrainer*, CCodebook::kStreamCount> TrainersByStream() const;

    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    std::array<StreamSettings, kStreamCount> settings_;
    CSmsFile collection_;
    std::vector<FileRow> rows_;
    std::vector<std::unique_ptr<std::FILE, FileCloser>> files_; // parallel to rows_; null in memory
    int vectors_ = 0;
    std::array<std::unique_ptr<CCodebookTrainer>, kStreamCount> trainers_;
    std::array<std::unique_ptr<CCodebookGenerationThread>, kStreamCount> workers_;
    std::array<std::atomic<bool>, kStreamCount> running_{};
    std::atomic<unsigned> generation_{0};
    mutable platform::Mutex progressLock_;
    std::array<Progress, kStreamCount> progress_;
};
