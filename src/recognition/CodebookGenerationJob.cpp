/*
 * Trains up to five streams in parallel over one shared collection and keeps the file list that
 * describes it. Settings, trainers, workers, running flags and progress are arrays indexed by list
 * position; SelectorOf and StreamOfSelector convert a position where a stream number is needed.
 * Workers use the collection and the trainers directly, so AddFile and RemoveRows call Reset,
 * which joins the workers, before they change the collection. Report runs on a worker's thread and
 * stores its results under progressLock_, and the text methods read copies of them. The generation
 * counter discards reports from workers that Reset is stopping.
 */
#include "recognition/CodebookGenerationJob.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/StringFormat.h"
#include "recognition/ChunkRecordFile.h"
#include "recognition/CodebookGeneration.h"
#include "recognition/CodebookTrainer.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

constexpr float kTrainingThreshold = 0.01f;
// Positions of the streams whose size is their number of coefficients.
constexpr int kMel = 0;
// These are list positions, not CCodebook stream numbers, so they must not index an array kept by
// stream.
constexpr int kDeltaMel = 2;

bool IsMelPosition(int position)
{
    return position == kMel || position == kDeltaMel;
}

// Position 0 becomes selector 1 and position 4 becomes selector 5; StreamOfSelector then gives the
// stream number.
unsigned char SelectorOf(int position)
{
    return static_cast<unsigned char>(position + 1);
}

} // namespace

std::string CCodebookGenerationJob::FileSizeText(const std::string& path)
{
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    if (error)
        return "???";
    // The division drops the remainder: 1,024 bytes prints as "1024 bytes", while both 1,025 and
    // 2,047 print as "1 Kb".
    if (bytes > 1024)
        return FormatString("%d Kb", static_cast<int>(bytes / 1024));
    return FormatString("%d bytes", static_cast<int>(bytes));
}

CCodebookGenerationJob::CCodebookGenerationJob()
{
    // Each entry holds enabled, symbols and coefficients. Streams with 0 coefficients here get
    // their size from Dimension instead.
    settings_[0] = {true, 128, 12};
    settings_[1] = {true, 64, 0};
    settings_[2] = {true, 128, 12};
    settings_[3] = {true, 2, 0};
    settings_[4] = {true, 64, 0};
}

CCodebookGenerationJob::~CCodebookGenerationJob()
{
    // The workers read the collection and the trainers, so they are joined before either is taken
    // apart.
    Reset();
    // The stubs go before the files they point into.
    collection_.RemoveAllGenerics();
}

bool CCodebookGenerationJob::IsEnabled(int position) const
{
    const StreamSettings& s = settings_[static_cast<size_t>(position)];
    // A mel stream with 0 coefficients is off even when its enabled flag is true, because that
    // flag is not read for it.
    return IsMelPosition(position) ? s.coefficients > 0 : s.enabled;
}

int CCodebookGenerationJob::Dimension(int position) const
{
    if (IsMelPosition(position))
        return settings_[static_cast<size_t>(position)].coefficients;
    // Position 3 is Voiceness, whose vector has two values; the two energy streams have one.
    return position == 3 ? 2 : 1;
}

bool CCodebookGenerationJob::HasData(int position) const
{
    const unsigned bit = 1u << CCodebookGenerationThread::StreamOfSelector(SelectorOf(position));
    // With no rows this is true, so an empty list does not count as lacking data.
    return std::all_of(rows_.begin(), rows_.end(), [bit](const FileRow& row) { return (row.data.streams & bit) != 0; });
}

std::string CCodebookGenerationJob::NoDataMessage() const
{
    std::string message;
    for (const FileRow& row : rows_) {
        std::string streams;
        bool cepstra = false, voiceness = false;
        for (int p = 0; p < kStreamCount; ++p) {
            const int stream = CCodebookGenerationThread::StreamOfSelector(SelectorOf(p));
            // Settings go by position but the data bits go by stream number, hence the two
            // different indexes.
            if (!IsEnabled(p) || (row.data.streams & (1u << stream)))
                continue;
            streams += (streams.empty() ? "" : ", ") + std::string(CCodebook::GetStreamName(stream));
            (stream == CCodebook::Voiceness ? voiceness : cepstra) = true;
        }
        if (streams.empty())
            continue;
        std::string why;
        // Without a features record no stream can have data, so this one reason covers them all.
        if (row.data.framesWithFeatures == 0)
            why = "its frames have no features record";
        else {
            if (cepstra)
                why = "its frames hold no mel cepstra (it was analysed with MelAnalysis off)";
            // A file that lacks both mel and voiceness data gets both reasons, joined by a
            // semicolon.
            if (voiceness)
                why += (why.empty() ? "" : "; ") + std::string("its frames hold no zero-crossing rate or pitch error");
        }
        message += row.path + ": no " + streams + " data: " + why + ".\n";
    }
    // Empty means there is nothing to warn about, so the heading is added only when at least one
    // file was named.
    if (message.empty())
        return message;
    return "These files hold no data for some streams, which are not trained:\n" + message;
}

std::string CCodebookGenerationJob::Validate() const
{
    for (int p = 0; p < kStreamCount; ++p) {
        const StreamSettings& s = settings_[static_cast<size_t>(p)];
        // Symbols are checked for disabled streams too, so a bad number in one of them also
        // refuses the settings. The first failure decides the message.
        if (s.symbols < kMinSymbols || s.symbols > kMaxSymbols)
            return FormatString("Please enter an integer between %d and %d.", kMinSymbols, kMaxSymbols);
        // 0 is accepted because it is how a mel stream is switched off.
        if (IsMelPosition(p) && (s.coefficients < 0 || s.coefficients > kMaxCoefficients))
            return FormatString("Please enter an integer between 0 and %d.", kMaxCoefficients);
    }
    return "";
}

bool CCodebookGenerationJob::AddFile(const std::string& path, bool loadInMemory)
{
    // Load changes the collection that the workers read. They are stopped even if the load then
    // fails.
    Reset();
    // New generics are appended from this index on, so the row covers g0 up to the count after
    // loading.
    const int g0 = collection_.GetGenericCount();
    std::FILE* open = nullptr;
    // For frames left on disk the load hands back the open file, which has to stay open as long as
    // the generics exist. If the load fails, it is closed here.
    if (collection_.Load(path.c_str(), loadInMemory ? 0 : 1, loadInMemory ? nullptr : &open) != 0) {
        if (open)
            std::fclose(open);
        return false;
    }
    double duration = 0.0;
    int frames = 0;
    // Only first tracks are added up, the same ones that training walks.
    for (int g = g0; g < collection_.GetGenericCount(); ++g)
        if (const CSmsTrack* track = collection_.GetTrack(g, 0)) {
            duration += track->GetDuration();
            frames += track->GetTotalFrameCount();
        }
    FileRow row;
    row.path = path;
    row.size = FileSizeText(path);
    row.duration = FormatString("%.2f", duration);
    row.generics = FormatString("%d", collection_.GetGenericCount() - g0);
    row.frames = FormatString("%d", frames);
    row.inMemory = loadInMemory ? "Yes" : "No";
    row.firstGeneric = g0;
    // The frames are scanned once, now; HasData and NoDataMessage later use just the stored bits.
    row.data = FindCodebookStreamData(collection_, g0, collection_.GetGenericCount());
    rows_.push_back(row);
    // Added even when null, so that files_ keeps the same indexes as rows_. A null pointer is
    // never passed to the closer.
    files_.emplace_back(open);
    vectors_ += frames;
    return true;
}

void CCodebookGenerationJob::RemoveRows(const std::vector<int>& rows)
{
    // An empty selection returns before Reset, so running training is not disturbed.
    if (rows.empty())
        return;
    Reset();
    std::vector<bool> marked(static_cast<size_t>(collection_.GetGenericCount()), false);
    std::vector<bool> removed(rows_.size(), false);
    for (int r : rows) {
        // Indexes outside the list are ignored, and a repeated index only sets the same flags
        // again.
        if (r < 0 || r >= static_cast<int>(rows_.size()))
            continue;
        removed[static_cast<size_t>(r)] = true;
        const FileRow& row = rows_[static_cast<size_t>(r)];
        // The number of generics is read back from the row's text cell, so that cell must go on
        // starting with the plain count.
        const int count = std::atoi(row.generics.c_str());
        for (int g = row.firstGeneric; g < row.firstGeneric + count && g < static_cast<int>(marked.size()); ++g)
            if (g >= 0)
                marked[static_cast<size_t>(g)] = true;
    }
    std::vector<FileRow> keptRows;
    std::vector<std::unique_ptr<std::FILE, FileCloser>> closing;
    std::vector<std::unique_ptr<std::FILE, FileCloser>> keptFiles;
    for (size_t r = 0; r < rows_.size(); ++r) {
        if (removed[r]) {
            closing.push_back(std::move(files_[r]));
            continue;
        }
        FileRow row = rows_[r];
        // The row moves down by the removed generics before it. With files of 3, 2 and 4 generics
        // starting at 0, 3 and 5, removing the second marks 3 and 4, and the third then starts at
        // 5 - 2 = 3.
        row.firstGeneric -= static_cast<int>(std::count(marked.begin(), marked.begin() + row.firstGeneric, true));
        keptRows.push_back(row);
        keptFiles.push_back(std::move(files_[r]));
    }
    // Going from the highest index down keeps the lower indexes valid while generics are removed.
    for (int g = static_cast<int>(marked.size()) - 1; g >= 0; --g)
        if (marked[static_cast<size_t>(g)])
            collection_.RemoveGeneric(g);
    rows_ = std::move(keptRows);
    // The old pointers have all been moved out by now, so this assignment closes no file.
    files_ = std::move(keptFiles);
    vectors_ = 0;
    for (int g = 0; g < collection_.GetGenericCount(); ++g)
        if (const CSmsTrack* track = collection_.GetTrack(g, 0))
            vectors_ += track->GetTotalFrameCount();
    // The removed generics are gone; their files close with `closing`.
}

std::string CCodebookGenerationJob::StatusText() const
{
    double duration = 0.0;
    int frames = 0;
    for (int g = 0; g < collection_.GetGenericCount(); ++g)
        if (const CSmsTrack* track = collection_.GetTrack(g, 0)) {
            duration += track->GetDuration();
            frames += track->GetTotalFrameCount();
        }
    return FormatString("%.2f seconds, %d generics, %d frames", duration, collection_.GetGenericCount(), frames);
}

bool CCodebookGenerationJob::IsRunning() const
{
    // Each flag is shared with its stream's worker through the pointer given in Start, which is
    // why they are atomic.
    return std::any_of(running_.begin(), running_.end(), [](const std::atomic<bool>& r) { return r.load(); });
}

bool CCodebookGenerationJob::IsPausedOrIdle() const
{
    // Streams that are not running are passed over, so the result is also true when nothing runs
    // at all.
    for (int p = 0; p < kStreamCount; ++p)
        if (running_[static_cast<size_t>(p)].load() && workers_[static_cast<size_t>(p)] &&
            !workers_[static_cast<size_t>(p)]->IsPaused())
            return false;
    return true;
}

bool CCodebookGenerationJob::HasTrainer() const
{
    // Reset drops the workers but keeps the trainers, so results can still be saved after training
    // was stopped.
    return std::any_of(trainers_.begin(), trainers_.end(), [](const auto& t) { return t != nullptr; });
}

int CCodebookGenerationJob::Start(bool skipStreamsWithoutData)
{
    // While any stream runs, Start only resumes: no trainer is replaced and changed settings are
    // not looked at.
    if (IsRunning()) {
        for (auto& worker : workers_)
            if (worker)
                worker->SetPause(false);
        return 0;
    }
    if (!Validate().empty())
        return -1;
    // Read once, so all workers of this start carry the same number; the next Reset makes it out
    // of date.
    const unsigned generation = generation_.load();
    int started = 0;
    for (int p = 0; p < kStreamCount; ++p) {
        if (!IsEnabled(p))
            continue;
        const size_t i = static_cast<size_t>(p);
        if (skipStreamsWithoutData && !HasData(p)) {
            trainers_[i].reset(); // nothing of this stream is saved
            continue;
        }
        // The old worker is replaced before its trainer, because it was given a pointer to that
        // trainer.
        workers_[i] = std::make_unique<CCodebookGenerationThread>();
        trainers_[i] = std::make_unique<CCodebookTrainer>(Dimension(p), settings_[i].symbols, kTrainingThreshold, 0);
        {
            // The old progress is cleared before the worker starts, otherwise its first report
            // could be wiped out.
            platform::Lock lock(progressLock_);
            progress_[i] = Progress{};
        }
        auto report = [this, p, generation](double distortion, int passes, unsigned char) {
            Report(p, generation, distortion, passes);
        };
        // The worker keeps working through these addresses, so the trainer and the collection must
        // stay in place until Reset has joined it.
        if (workers_[i]->Start(trainers_[i].get(), &collection_, SelectorOf(p), report, &running_[i]))
            ++started;
    }
    return started;
}

void CCodebookGenerationJob::Stop()
{
    // Pausing keeps the workers and their trainers, so that Start can let them go on.
    for (auto& worker : workers_)
        if (worker && IsRunning())
            worker->SetPause(true);
}

void CCodebookGenerationJob::Reset()
{
    // Reports of the stopped workers no longer count.
    ++generation_;
    for (auto& worker : workers_)
        if (worker) {
            // The thread is asked to stop and then joined before its object is destroyed. After
            // the loop no worker uses the collection or the trainers.
            worker->SetStop();
            worker->Join();
            worker.reset();
        }
}

void CCodebookGenerationJob::Report(int position, unsigned generation, double distortion, int passes)
{
    // Workers started at generation 3 report with 3; once Reset has raised the counter to 4, their
    // reports are dropped here.
    if (generation != generation_.load())
        return;
    // The worker's own thread: its trainer stands still while it reports.
    std::vector<std::vector<double>> codewords;
    int dimension = 0;
    if (const CCodebookTrainer* trainer = trainers_[static_cast<size_t>(position)].get()) {
        dimension = trainer->GetDimension();
        // Null codewords are skipped, so an index in the copied list need not be the symbol's
        // number.
        for (int k = 0; k < trainer->GetMaxCodewords(); ++k)
            if (const double* codeword = trainer->GetCodeword(k))
                codewords.emplace_back(codeword, codeword + dimension);
    }
    {
        // The codewords were copied before the lock was taken; only short assignments and a move
        // happen under it.
        platform::Lock lock(progressLock_);
        Progress& p = progress_[static_cast<size_t>(position)];
        p.distortions.push_back(distortion);
        p.distortion = distortion;
        p.passes = passes;
        p.codewords = std::move(codewords);
        p.dimension = dimension;
    }
    // Called after the lock is released, so the callback can call GetProgress.
    if (onProgress)
        onProgress(position);
}

CCodebookGenerationJob::Progress CCodebookGenerationJob::GetProgress(int position) const
{
    platform::Lock lock(progressLock_);
    return progress_[static_cast<size_t>(position)];
}

std::string CCodebookGenerationJob::DistortionText(int position) const
{
    // Working on one copy makes the pass count and the distortion come from the same report.
    const Progress p = GetProgress(position);
    return p.passes <= 0 ? "??" : FormatString("%.2f", p.distortion);
}

std::string CCodebookGenerationJob::AverageText(int position) const
{
    const Progress p = GetProgress(position);
    if (p.passes <= 0)
        return "??";
    // A distortion of 50 over 200 frames prints as "0.25000000".
    return FormatString("%.8f", p.distortion / static_cast<double>(vectors_));
}

std::string CCodebookGenerationJob::PassText(int position) const
{
    return FormatString("%d", GetProgress(position).passes);
}

std::array<const CCodebookTrainer*, CCodebook::kStreamCount> CCodebookGenerationJob::TrainersByStream() const
{
    // Starts with all entries null, which the report and the codebook take as streams to leave
    // out.
    std::array<const CCodebookTrainer*, CCodebook::kStreamCount> byStream{};
    for (int p = 0; p < kStreamCount; ++p)
        if (IsEnabled(p))
            byStream[static_cast<size_t>(CCodebookGenerationThread::StreamOfSelector(SelectorOf(p)))] =
                trainers_[static_cast<size_t>(p)].get();
    return byStream;
}

int CCodebookGenerationJob::WriteReport(const std::string& path) const
{
    if (!HasTrainer())
        return 2;
    std::vector<CodebookReportFile> files;
    for (const FileRow& row : rows_)
        files.push_back({row.path, std::atoi(row.size.c_str())});
    return WriteCodebookReport(path, files, TrainersByStream(), vectors_) == 0 ? 0 : 1;
}

int CCodebookGenerationJob::SaveCodebook(const std::string& path) const
{
    if (!HasTrainer())
        return 2;
    // The trainers are passed by stream number, not list position, because BuildCodebook uses the
    // index as the stream to fill.
    std::unique_ptr<CCodebook> codebook = BuildCodebook(TrainersByStream());
    return codebook && SaveChunkRecordFile(*codebook, path) == 0 ? 0 : 1;
}
