/*
 * Finds ".ttcfg" configurations in a folder tree, pairs ".sms" recordings with their ".seg" scores
 * and writes a transcription per test recording. ScanConfigurations has to come first, since
 * selection and Run address models and rows by configuration index. LoadRecordings walks a tree
 * and hands each recording to AddRecording, which reads the score with the model at current_, so
 * callers set current_ before loading. SelectConfiguration keeps its recordings in members, while
 * Run loads a temporary set per configuration and passes each recording through
 * TranscribeRecording.
 */
#include "karaoke/ExpressionSupervision.h"

#include <cctype>
#include <filesystem>

#include "core/FileUtils.h"
#include "core/StringFormat.h"
#include "karaoke/ExpressionDetector.h"
#include "karaoke/ExpressionScore.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsTrack.h"

namespace {

using List = CExpressionSupervision::List;

struct Column {
    const char* title;
    bool right;
    int width;
};
// Indexed by the List enumerators, so the entries keep the order configurations, training, test.
// The cells pushed by ScanConfigurations and AddRecording follow the same column order.
const std::vector<Column> kColumns[CExpressionSupervision::kListCount] = {
    {{"FileName", false, 90}, {"Path", true, 250}, {"Probabilities", false, 80}, {"Results", false, 80}},
    {{"FileName", false, 90}, {"Path", true, 250}, {"Duration", true, 80}},
    {{"FileName", false, 90}, {"Path", true, 250}, {"Duration", true, 80}, {"Transcription", true, 80}},
};
// Folder trees deeper than this are not walked (a link back up would never end).
constexpr int kMaxDepth = 64;

// Only the name is lowercased, so the wanted extension must be passed in lower case: "A.SMS"
// matches ".sms". A dot position equal to the name's length means there is no extension.
bool HasExtension(const std::string& name, const char* extension)
{
    const std::size_t dot = FindExtension(name);
    if (dot == name.size())
        return false;
    const std::string tail = name.substr(dot);
    const std::string wanted(extension);
    if (tail.size() != wanted.size())
        return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != wanted[i])
            return false;
    return true;
}

bool Readable(const std::string& path)
{
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe)
        return false;
    std::fclose(probe);
    return true;
}

// The path without its last n characters (empty when shorter).
std::string Cut(const std::string& path, std::size_t n)
{
    return path.size() >= n ? path.substr(0, path.size() - n) : std::string();
}

// An empty folder stays empty, because adding a separator would turn it into the root folder.
std::string WithSeparator(const std::string& folder)
{
    return folder.empty() || IsPathSeparator(folder.back()) ? folder : folder + "/";
}

// Calls file(folder, name) for each file of the tree in natural order; names ending with a dot are skipped.
template <typename OnFile> void WalkTree(const std::string& folder, const OnFile& file, int depth = 0)
{
    if (depth > kMaxDepth)
        return;
    for (const std::string& name : ListDirectory(folder)) {
        // This also keeps "." and ".." out of the recursion, which would otherwise walk the same
        // folders again.
        if (name.empty() || name.back() == '.')
            continue;
        // The name is glued straight on, so folder must already end with a separator; the
        // recursive call adds one.
        const std::string path = folder + name;
        if (IsDirectory(path))
            WalkTree(path + "/", file, depth + 1);
        else
            file(folder, name);
    }
}

} // namespace

CExpressionSupervision::Recordings::Recordings() = default;

CExpressionSupervision::Recordings::~Recordings()
{
    Clear();
}

void CExpressionSupervision::Recordings::Clear()
{
    // The tracks go before the files their frames are read from.
    file.RemoveAllGenerics();
    scores.RemoveAll();
    // The deleter of each handle is fclose, so clearing the vector closes the files.
    handles.clear();
    paths.clear();
}

CExpressionSupervision::CExpressionSupervision(std::string folder) : folder_(std::move(folder))
{
}

CExpressionSupervision::~CExpressionSupervision() = default;

int CExpressionSupervision::ColumnCount(List list)
{
    return static_cast<int>(kColumns[list].size());
}

const char* CExpressionSupervision::Header(List list, int column)
{
    return column >= 0 && column < ColumnCount(list) ? kColumns[list][static_cast<std::size_t>(column)].title : "";
}

bool CExpressionSupervision::RightAligned(List list, int column)
{
    return column >= 0 && column < ColumnCount(list) && kColumns[list][static_cast<std::size_t>(column)].right;
}

int CExpressionSupervision::ColumnWidth(List list, int column)
{
    return column >= 0 && column < ColumnCount(list) ? kColumns[list][static_cast<std::size_t>(column)].width : 0;
}

// Returns a reference, so a cell out of range is answered with a static empty string. A reference
// to a real cell lasts only until its list is reloaded.
const std::string& CExpressionSupervision::GetCell(List list, int row, int column) const
{
    static const std::string none;
    if (row < 0 || row >= GetRowCount(list))
        return none;
    const Row& r = rows_[list][static_cast<std::size_t>(row)];
    return column >= 0 && column < static_cast<int>(r.size()) ? r[static_cast<std::size_t>(column)] : none;
}

CExpressionModel* CExpressionSupervision::GetModel(int row) const
{
    return row >= 0 && row < static_cast<int>(models_.size()) ? models_[static_cast<std::size_t>(row)].get() : nullptr;
}

// Row and model are pushed together, and a configuration that fails to read adds neither, so index
// i means the same configuration in both. A second scan appends to the first.
void CExpressionSupervision::ScanConfigurations(const std::string& folder)
{
    WalkTree(folder, [this](const std::string& at, const std::string& name) {
        if (!HasExtension(name, ".ttcfg"))
            return;
        const std::string path = at + name;
        auto model = std::make_unique<CExpressionModel>();
        if (model->ReadConfiguration(path) != 0)
            return;
        // Six is the length of ".ttcfg": "a/b.ttcfg" is cut to "a/b" and probed as "a/b.prob".
        const bool probabilities = Readable(Cut(path, 6) + ".prob");
        // Results count only when the probabilities are there too.
        const bool results = probabilities && Readable(Cut(path, 6) + ".result");
        rows_[kConfigurations].push_back({name, at, probabilities ? "Yes" : "No", results ? "Yes" : "No"});
        models_.push_back(std::move(model));
    });
}

// The cuts of 4 and 6 drop ".sms" and ".ttcfg": "/d/song.sms" with "m1.ttcfg" gives
// "/d/song.m1.seg".
std::string CExpressionSupervision::TranscriptionPath(const std::string& smsPath, const std::string& configurationName)
{
    return Cut(smsPath, 4) + "." + Cut(configurationName, 6) + ".seg";
}

void CExpressionSupervision::LoadRecordings(const std::string& folder, Recordings* out, int rows)
{
    WalkTree(WithSeparator(folder), [&](const std::string& at, const std::string& name) {
        if (HasExtension(name, ".sms"))
            AddRecording(at, name, out, rows);
    });
}

// Everything that can fail is checked before *out is touched, so generics, scores and paths grow
// together and share one index.
void CExpressionSupervision::AddRecording(const std::string& folder, const std::string& name, Recordings* out, int rows)
{
    const std::string path = folder + name;
    const std::string seg = Cut(path, 4) + ".seg";
    if (!Readable(seg))
        return;
    CSmsFile loaded;
    std::FILE* handle = nullptr;
    // The handle can be set even when the recording is rejected, so this path closes it by hand.
    if (loaded.Load(path.c_str(), 1, &handle) != 0 || loaded.GetGenericCount() == 0) {
        if (handle)
            std::fclose(handle);
        return;
    }
    // From here the holder closes the file if the score cannot be read; a null handle is never
    // passed to fclose.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> held(handle, &std::fclose);
    const CExpressionModel* model = GetModel(current_);
    auto score = std::make_unique<CExpressionScore>();
    if (score->ReadUserScore(seg, model) != 0)
        return;
    std::unique_ptr<CSmsGeneric> generic;
    loaded.RemoveGeneric(0, &generic);
    out->file.AppendGeneric(std::move(generic));
    out->scores.InsertAt(std::move(score), -1);
    out->paths.push_back(path);
    // The frames of the remaining generics are never read: only the moved one keeps the file.
    loaded.RemoveAllGenerics();
    // Without a handle nothing is added, so handles must not be indexed by recording.
    if (held)
        out->handles.push_back(std::move(held));
    if (rows != kTraining && rows != kTest)
        return;
    // The generic was just appended, so it is the last one in the file.
    const CSmsTrack* track = out->file.GetTrack(out->file.GetGenericCount() - 1, 0);
    Row row = {name, folder, FormatString("%.1f", track ? track->GetDuration() : 0.0)};
    if (rows == kTest)
        row.push_back(Readable(TranscriptionPath(path, GetCell(kConfigurations, current_, 0))) ? "Yes" : "No");
    rows_[static_cast<std::size_t>(rows)].push_back(std::move(row));
}

void CExpressionSupervision::SelectConfiguration(int row)
{
    if (row < 0 || row >= GetRowCount(kConfigurations))
        return;
    training_.Clear();
    test_.Clear();
    // Must precede both loads: AddRecording takes the model and the configuration name for the
    // "Transcription" cell from current_.
    current_ = row;
    const CExpressionModel* model = GetModel(row);
    rows_[kTraining].clear();
    LoadRecordings(model->TrainPath, &training_, kTraining);
    rows_[kTest].clear();
    LoadRecordings(model->TestPath, &test_, kTest);
}

// The first and last notes are left out, since a silence there only borders a phrase. Silence,
// note, silence, note, silence gives 1 + 1 = 2.
int CExpressionSupervision::PhraseCount(const CExpressionScore& score)
{
    int count = 1;
    for (int i = 1; i + 1 < score.GetNoteCount(); ++i)
        count += score.Note(i).IsSilence() ? 1 : 0;
    return count;
}

// Neighbouring ranges share the silence between them: silence, note, note, silence, note gives (0,
// 3) and (3, 4).
std::vector<std::pair<int, int>> CExpressionSupervision::Phrases(const CExpressionScore& score)
{
    std::vector<std::pair<int, int>> phrases;
    const int n = score.GetNoteCount();
    int start = 0;
    int sung = 0;
    for (int j = 0; j < n; ++j) {
        if (score.Note(j).IsSilence()) {
            // A silence with nothing sung before it leaves start alone, so leading or repeated
            // silences join the next phrase: silence, silence, note, silence gives (0, 3).
            if (sung > 0) {
                phrases.emplace_back(start, j);
                start = j;
                sung = 0;
            }
        } else {
            ++sung;
            if (j == n - 1)
                phrases.emplace_back(start, j);
        }
    }
    return phrases;
}

void CExpressionSupervision::TranscribeRecording(const CExpressionModel* model, const CSmsTrack* track,
                                                 const CExpressionScore& score, CExpressionScore* result)
{
    const int last = score.GetNoteCount() - 1;
    const int count = PhraseCount(score);
    int number = 1;
    int next = 0; // the first note no phrase result holds yet
    for (const auto& [first, end] : Phrases(score)) {
        CSmsTrack frames;
        const CExpressionNote& to = score.Note(end);
        // The range runs to the end of the closing note, so the frames cover the closing silence
        // as well. Without a track the frames stay empty.
        if (track)
            track->CopyTimeRange(&frames, 1, score.Note(first).begin, to.begin + to.duration);
        CExpressionScore notes;
        score.ExtractRange(&notes, false, first, end);
        CExpressionScore phrase;
        CExpressionDetector detector;
        detector.Transcribe(model, &frames, &notes, &phrase, nullptr, number, count);
        // The closing silence also opens the next range or the rest, so it is dropped here to keep
        // it from appearing twice.
        if (end != last)
            phrase.SetNoteCount(phrase.GetNoteCount() - 1);
        result->Append(phrase);
        // For note, silence, silence the phrase is (0, 1) and last is 2, so next becomes 1 and the
        // rest copies notes 1 and 2. When the phrase reaches the last note, next passes it and
        // nothing is left to copy.
        next = end == last ? end + 1 : end;
        ++number;
    }
    // Silences after the last phrase (or a score of silences only) keep their place in the result.
    if (next <= last) {
        CExpressionScore rest;
        score.ExtractRange(&rest, false, next, last);
        result->Append(rest);
    }
}

int CExpressionSupervision::Run()
{
    int written = 0;
    for (int i = 0; i < GetRowCount(kConfigurations); ++i) {
        // Set before loading because AddRecording reads the scores with the model of this row.
        current_ = i;
        const CExpressionModel* model = GetModel(i);
        // Local to the pass, so the files it holds open are closed before the next configuration
        // loads, and the selected training and test recordings are not disturbed.
        Recordings recordings;
        LoadRecordings(model->TestPath, &recordings, kNoRows);
        for (int m = 0; m < recordings.GetCount(); ++m) {
            CExpressionScore result;
            TranscribeRecording(model, recordings.file.GetTrack(m, 0), *recordings.scores.GetAt(m), &result);
            const std::string path =
                TranscriptionPath(recordings.paths[static_cast<std::size_t>(m)], GetCell(kConfigurations, i, 0));
            if (result.WriteUserScore(path, model) == 0)
                ++written;
        }
    }
    return written;
}
