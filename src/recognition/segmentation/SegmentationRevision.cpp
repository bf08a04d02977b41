/*
 * Finds ".trans" files under a folder tree and keeps one row of text cells for each whose ".wav"
 * opens. FillList and AddRow build the rows from the files; StartWorker hands them to one of three
 * background workers, which read and write cells through GetCell and SetCell and end in Finish.
 * The cells are shared between threads under mutex_, and the running_ flags keep two workers from
 * overlapping. BuildPreview turns rows into tracks and sounds, and SaveRevised writes those tracks
 * back, so it has nothing to save until a preview has been built.
 */
#include "recognition/segmentation/SegmentationRevision.h"

#include <cstdio>
#include <filesystem>

#include "core/FileUtils.h"
#include "core/WholeFile.h"
#include "platform/MessageSink.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/segmentation/JuliusAligner.h"
#include "recognition/segmentation/JuliusJapaneseAligner.h"
#include "recognition/segmentation/SegmentationFiles.h"
#include "recognition/segmentation/SphinxAligner.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

namespace {

struct Column {
    const char* header;
    bool right;
    int width;
};
// Entries stand in the order of the column constants: index 0 is kFileName, index 6 kSegmented,
// index 8 kAdded. Moving one here without its constant puts a header over another column's cells.
constexpr Column kColumnTable[CSegmentationRevision::kColumns] = {{"FileName", false, 90},
                                                                  {"Path", true, 250},
                                                                  {"Duration", true, 30},
                                                                  {"Transcription", false, 200},
                                                                  {"nArticulations to add", true, 30},
                                                                  {"Articulations to add", false, 200},
                                                                  {"Segmented", false, 80},
                                                                  {"Revised", false, 80},
                                                                  {"Art Added", false, 80}};

// The tail must be given in lower case, since only the characters of s are lowered: "A.TRANS"
// matches ".trans", but nothing matches ".Trans".
bool EndsWithNoCase(const std::string& s, const char* tail)
{
    const std::string t(tail);
    if (s.size() < t.size())
        return false;
    for (size_t i = 0; i < t.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - t.size() + i])) != t[i])
            return false;
    return true;
}

// Cuts the six characters of ".trans" from the joined path, so "rec/" and "a1.trans" give
// "rec/a1", to which callers add ".wav" or ".seg". The ending itself is not checked; a path
// shorter than six characters comes back whole.
std::string Base(const std::string& folder, const std::string& fileName)
{
    const std::string path = folder + fileName;
    return path.size() < 6 ? path : path.substr(0, path.size() - 6);
}

// The format must consume exactly one double. Text beyond 63 characters is cut by snprintf.
std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

CSegmentationRevision::CSegmentationRevision(std::string recordingsFolder, std::string segmenterFolder,
                                             SegmentationDatabase target, int alignerType)
    : recordingsFolder_(std::move(recordingsFolder)), segmenterFolder_(std::move(segmenterFolder)), target_(target),
      alignerType_(alignerType)
{
    // The silence name is chosen together with the back-end and is later handed to the adding and
    // removing workers. Another type leaves aligner_ null, which makes StartWorker return kNothing
    // and AddRow skip the transcription columns.
    switch (alignerType) {
    case 0:
        aligner_ = std::make_unique<CJuliusJapaneseAligner>();
        silenceName_ = "SILENCE";
        break;
    case 1:
        aligner_ = std::make_unique<CSphinxAligner>();
        silenceName_ = "Sil";
        break;
    case 2:
        aligner_ = std::make_unique<CJuliusAligner>();
        silenceName_ = "Sil";
        break;
    default:
        break;
    }
    for (auto& flag : running_)
        flag.store(false);
}

// The workers run lambdas that hold this and use its members, so they must have ended before any
// member is destroyed. All three stop flags are raised first, so that the joins wait for no more
// than the work already in hand.
CSegmentationRevision::~CSegmentationRevision()
{
    segmenter_.stop.store(true);
    adder_.stop.store(true);
    remover_.stop.store(true);
    JoinWorkers();
    // The viewed rows point at tracks owned by the preview file, so they go before it.
    viewed_.clear();
    previewFile_.reset();
}

const char* CSegmentationRevision::Header(int column)
{
    return column >= 0 && column < kColumns ? kColumnTable[column].header : "";
}

bool CSegmentationRevision::RightAligned(int column)
{
    return column >= 0 && column < kColumns && kColumnTable[column].right;
}

int CSegmentationRevision::ColumnWidth(int column)
{
    return column >= 0 && column < kColumns ? kColumnTable[column].width : 0;
}

// The folder must end with a separator, because names are appended to it directly; the recursion
// adds "/" for sub-folders. Rows are appended to those already present, so a second call on the
// same folder lists its files twice.
void CSegmentationRevision::FillList(const std::string& folder)
{
    for (const std::string& name : ListDirectory(folder)) {
        // Following these two entries would recurse without end.
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + name;
        if (IsDirectory(path))
            FillList(path + "/");
        else if (EndsWithNoCase(name, ".trans"))
            AddRow(folder, name);
    }
}

// Gathers the whole row from the files before taking the lock, so a slow disk does not block
// readers of the cells. The row is appended without an onCellChanged notice.
void CSegmentationRevision::AddRow(const std::string& folder, const std::string& name)
{
    const std::string base = Base(folder, name);
    CSound recording((base + ".wav").c_str());
    // A transcription whose recording cannot be opened gets no row at all.
    if (recording.Open(0) != 0)
        return;
    std::array<std::string, kColumns> row;
    row[kFileName] = name;
    row[kFolder] = folder;
    // Sample count over 44100 gives seconds: 66150 samples become "1.5". BuildPreview later parses
    // this text, so its track length has the same one-decimal rounding.
    row[kDuration] = Format("%.1f", recording.GetSampleCount() / 44100.0);
    recording.CloseFile();
    Transcription transcription;
    if (aligner_) {
        ReadTranscriptionFile(folder, name, &transcription, nullptr);
        for (int p = 0; p < transcription.GetPhonemeCount(); ++p)
            row[kTranscription] += (p ? " " : "") + transcription.phonemes[static_cast<size_t>(p)];
        row[kArticulationCount] = std::to_string(transcription.articulationCount);
        for (int a = 0; a < transcription.articulationCount; ++a) {
            // An articulation index outside the phoneme list yields an empty name instead of an
            // invalid access. With phonemes a, b, c and the pairs 0-1 and 1-2 the cell reads "a-b
            // , b-c".
            const auto phoneme = [&](int index) {
                return index >= 0 && index < transcription.GetPhonemeCount()
                           ? transcription.phonemes[static_cast<size_t>(index)]
                           : std::string();
            };
            row[kArticulations] += (a ? " , " : "") + phoneme(transcription.articulationBegin[static_cast<size_t>(a)]) +
                                   "-" + phoneme(transcription.articulationEnd[static_cast<size_t>(a)]);
        }
    }
    PhonemeSegmentList segmentation;
    const std::string seg = base + ".seg";
    // The probe tells a missing ".seg" from a poor one: without the file, the three status cells
    // stay empty.
    if (std::FILE* probe = std::fopen(seg.c_str(), "rb")) {
        std::fclose(probe);
        row[kSegmented] = "Yes";
        ReadSegmentationFile(seg, &segmentation);
        row[kRevised] = segmentation.revised ? "Yes" : "";
        // Three entries or fewer replace "Yes" by "Bad?". That matters beyond display:
        // BuildPreview cuts a track, and SaveRevised marks it revised, just for rows whose cell is
        // exactly "Yes".
        if (segmentation.GetCount() <= 3)
            row[kSegmented] = "Bad?";
        const int added = CountAddedArticulations(base, transcription.articulationCount);
        if (added > 0)
            row[kAdded] = "YES " + std::to_string(added);
    }
    std::lock_guard lock(mutex_);
    cells_.push_back(std::move(row));
}

int CSegmentationRevision::GetRowCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(cells_.size());
}

std::string CSegmentationRevision::GetCell(int row, int column) const
{
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(cells_.size()) || column < 0 || column >= kColumns)
        return {};
    return cells_[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

// Callable from a worker thread. A position outside the list is ignored without a notice.
void CSegmentationRevision::SetCell(int row, int column, const std::string& text)
{
    {
        std::lock_guard lock(mutex_);
        if (row < 0 || row >= static_cast<int>(cells_.size()) || column < 0 || column >= kColumns)
            return;
        cells_[static_cast<size_t>(row)][static_cast<size_t>(column)] = text;
    }
    // The lock is released by now, so a handler may call GetCell at once; under the lock it would
    // deadlock on the non-recursive mutex.
    if (onCellChanged)
        onCellChanged(row, column);
}

// Prepares the chosen worker's fields on the calling thread, then starts its thread. The selection
// is copied into the lambda and the row count is taken here, so later changes to either do not
// reach the run.
int CSegmentationRevision::StartWorker(Worker worker, const std::vector<int>& selected)
{
    if (!aligner_ || running_[worker].load())
        return kNothing;
    for (int w = 0; w < 3; ++w)
        if (w != worker && running_[w].load()) {
            platform::messages().show("Another thread is already running... Stop it first!");
            return kOtherRunning;
        }
    const int count = GetRowCount();
    // A finished run leaves its thread to be joined before the slot can be reused. The running_
    // check above means this waits at most for the last steps after Finish cleared the flag.
    threads_[worker].join();
    // Set before the thread starts, so IsRunning is true as soon as this method returns and a very
    // short run cannot have its clearing in Finish overwritten.
    running_[worker].store(true);
    switch (worker) {
    case kSegmenting:
        log_.close();
        log_.open(recordingsFolder_ + "logFile.txt");
        segmenter_.rows = this;
        segmenter_.aligner = aligner_.get();
        segmenter_.segmenterFolder = segmenterFolder_;
        // Without a log file the segmentation still runs, with a null log.
        segmenter_.log = log_.isOpen() ? &log_ : nullptr;
        // The flag may still be raised from an earlier stop request and would end the new run
        // early.
        segmenter_.stop.store(false);
        threads_[worker].start([this, selected, count] {
            segmenter_.Run(selected, count);
            // Closed before Finish clears the flag, so the log is complete once IsRunning turns
            // false.
            log_.close();
            Finish(kSegmenting);
        });
        break;
    case kAdding:
        adder_.rows = this;
        adder_.target = target_;
        // At most 19 characters are passed on; both names set in the constructor are shorter and
        // arrive whole.
        adder_.silenceName = silenceName_.substr(0, 19);
        adder_.stop.store(false);
        threads_[worker].start([this, selected, count] {
            adder_.Run(selected, count);
            Finish(kAdding);
        });
        break;
    case kRemoving:
        remover_.rows = this;
        remover_.target = target_;
        remover_.silenceName = silenceName_;
        remover_.stop.store(false);
        threads_[worker].start([this, selected, count] {
            remover_.Run(selected, count);
            Finish(kRemoving);
        });
        break;
    }
    return kStarted;
}

// Last step of a worker, run on the worker's own thread. The flag falls before the notice so that
// a handler asking IsRunning sees the new state. Row and column -1 mean that a run ended, not that
// a cell changed. A handler must not join from here, as the thread would wait for itself.
void CSegmentationRevision::Finish(Worker worker)
{
    running_[worker].store(false);
    if (onCellChanged)
        onCellChanged(-1, -1);
}

// Raises the flag and returns at once; the worker counts as running until its Run returns and
// Finish is reached. Use JoinWorkers to wait for that.
void CSegmentationRevision::StopWorker(Worker worker)
{
    if (!running_[worker].load())
        return;
    switch (worker) {
    case kSegmenting:
        segmenter_.stop.store(true);
        break;
    case kAdding:
        adder_.stop.store(true);
        break;
    case kRemoving:
        remover_.stop.store(true);
        break;
    }
}

const char* CSegmentationRevision::ExitRefusal() const
{
    if (running_[kSegmenting].load())
        return "Segmentation is running! Stop it first...";
    if (running_[kAdding].load())
        return "Adding to database is running! Stop it first...";
    if (running_[kRemoving].load())
        return "Removing from database is running! Stop it first...";
    return nullptr;
}

// Sends no stop request, so without StopWorker first it blocks for the full length of a run. It
// also joins slots that were never started, which the thread class has to accept.
void CSegmentationRevision::JoinWorkers()
{
    for (auto& thread : threads_)
        thread.join();
}

// For a row outside the list both cells are empty and the result is just ".wav".
std::string CSegmentationRevision::RecordingPath(int row) const
{
    return Base(GetCell(row, kFolder), GetCell(row, kFileName)) + ".wav";
}

void CSegmentationRevision::ClearViewedRows()
{
    viewed_.clear();
    previewFile_.reset();
}

// Replaces the earlier preview, which invalidates the track pointers it gave out. A row whose
// track cannot be created is left out, so positions in viewed_ may differ from those in rows;
// ViewedRow::row holds the list row.
void CSegmentationRevision::BuildPreview(const std::vector<int>& rows, const CPhoneticDictionary* dictionary)
{
    ClearViewedRows();
    previewFile_ = std::make_unique<CSmsFile>();
    for (int row : rows) {
        CSmsGeneric* generic = previewFile_->AddNewGeneric(-1);
        CSmsTrack* track = generic ? generic->AddNewTrack(-1) : nullptr;
        if (!track)
            continue;
        // The track starts as one region over the whole duration, which the segment entries then
        // divide.
        auto region = std::make_unique<CSmsRegion>();
        region->SetDuration(std::atof(GetCell(row, kDuration).c_str()));
        track->AddRegion(std::move(region), -1);
        if (GetCell(row, kSegmented) == "Yes") {
            PhonemeSegmentList list;
            ReadSegmentationFile(Base(GetCell(row, kFolder), GetCell(row, kFileName)) + ".seg", &list);
            // Searches the units in order for the name. A null dictionary or an unknown name gives
            // 255.
            const auto code = [&](const std::string& name) {
                for (int u = 0; dictionary && u < dictionary->GetUnitCount(); ++u)
                    if (dictionary->IsUnitNamed(static_cast<unsigned char>(u), name.c_str()))
                        return static_cast<uint8_t>(u);
                return static_cast<uint8_t>(255);
            };
            for (int i = 0; i < list.GetCount(); ++i) {
                const PhonemeSegment& entry = list.entries[static_cast<size_t>(i)];
                track->InsertRegion(i);
                track->MoveRegionBoundary(i, 1, entry.end);
                if (CSmsRegion* r = track->GetRegion(i))
                    r->SetPhoneticUnit(code(entry.name));
            }
            // The final region of the track takes the last entry's name, so the part after the
            // last inserted boundary has a unit as well.
            if (list.GetCount() > 0)
                if (CSmsRegion* last = track->GetRegion(track->GetRegionCount() - 1))
                    last->SetPhoneticUnit(code(list.entries.back().name));
        }
        ViewedRow viewed;
        viewed.row = row;
        viewed.track = track;
        auto sound = std::make_unique<CSound>(RecordingPath(row).c_str());
        // On failure the sound is dropped and the row is still shown, with a null sound.
        if (sound->Open(1) == 0)
            viewed.sound = std::move(sound);
        viewed_.push_back(std::move(viewed));
    }
}

// Each row stands alone: a refused or failed one is reported and skipped, and the others are still
// written. Dictionary names are looked up from the region codes, so a null dictionary refuses
// every row that has a track.
int CSegmentationRevision::SaveRevised(const CPhoneticDictionary* dictionary)
{
    int written = 0;
    for (ViewedRow& viewed : viewed_) {
        const int row = viewed.row;
        CSmsTrack* track = viewed.track;
        if (!track)
            continue;
        const std::string base = Base(GetCell(row, kFolder), GetCell(row, kFileName));
        PhonemeSegmentList list;
        bool named = true;
        const int n = track->GetRegionCount();
        for (int r = 0; r < n; ++r) {
            const CSmsRegion* region = track->GetRegion(r);
            const char* name = dictionary && region ? dictionary->GetUnitName(region->GetPhoneticUnit()) : nullptr;
            if (!name) {
                named = false;
                break;
            }
            PhonemeSegment entry;
            entry.name = name;
            entry.begin = track->GetRegionStart(r);
            // A segment ends where the next begins, so the list has no gaps. Regions starting at 0
            // and 0.4 in a track of 1.0 give 0 to 0.4 and 0.4 to 1.0.
            entry.end = r + 1 < n ? track->GetRegionStart(r + 1) : track->GetDuration();
            list.entries.push_back(entry);
        }
        // A track without regions leaves the list empty and is refused with the same message.
        if (!named || list.entries.empty()) {
            platform::messages().show("The segmentation of " + base + ".wav" +
                                      " has a region without a phonetic unit: its revision is not saved.");
            continue;
        }
        // Written beside the old file first, so a failed write leaves the old segmentation.
        const std::string seg = base + ".seg";
        if (WriteSegmentationFile(seg, list, 1) != 0) {
            platform::messages().show("Error writing " + seg);
            continue;
        }
        // A row marked "Bad?" or not segmented is written and counted too, but its cells stay as
        // they were.
        if (GetCell(row, kSegmented) == "Yes")
            SetCell(row, kRevised, "Yes");
        ++written;
    }
    return written;
}

// Clearing on failure drops any part already read. An empty file and an unreadable one look the
// same to the caller.
std::string CSegmentationRevision::ReadTranscriptionText(int row) const
{
    std::string text;
    if (!wholefile::Read((GetCell(row, kFolder) + GetCell(row, kFileName)).c_str(), &text))
        text.clear();
    return text;
}

// Changes the file alone; the transcription and articulation cells keep the text read by AddRow.
bool CSegmentationRevision::WriteTranscriptionText(int row, const std::string& text) const
{
    return wholefile::Write((GetCell(row, kFolder) + GetCell(row, kFileName)).c_str(), text);
}
