/*
 * Keeps a list of opened singer databases with their template statistics, beside a phonetic
 * dictionary that is filled and saved independently of them. Adding a database turns the given
 * file path into a folder, turns away duplicates, opens the folder and counts its templates by
 * walking category, unit and template. The counts are stored with the row, and the table cells are
 * formatted from them without touching the database again. A codebook must be in the dictionary
 * before it can be saved; failed loads and saves show a message and return 1.
 */
#include "singerdb/SingerDBTrainingSet.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/ChunkArray.h"
#include "platform/MessageSink.h"
#include "recognition/ChunkRecordFile.h"
#include "singerdb/DictionaryNames.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

// Headers, widths and the cases in GetCell share one column index, so a new column has to be added
// to the three of them and to kColumns.
constexpr const char* kHeaders[] = {"File name", "nArticulations", "Art Duration", "nStationeries", "Stat Duration"};
constexpr int kWidths[] = {400, 70, 100, 70, 70};

// The comparison ignores case, so ".INF" passes too. The cast to unsigned char is needed because
// tolower is undefined for negative char values.
bool EndsWithInf(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".inf";
}

// The folder that holds the file, without a trailing separator.
std::string HoldingFolder(const std::string& path)
{
    // Both separators are accepted: "db/a.inf" gives "db", and a bare "a.inf" gives the current
    // folder.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A missing track or region counts as 0 seconds, so a template that cannot supply one still enters
// the number of templates.
double RegionSeconds(const CSmsTrack* track, int index)
{
    const CSmsRegion* region = track && index < track->GetRegionCount() ? track->GetRegion(index) : nullptr;
    return region ? region->GetDuration() : 0.0;
}

// Calls visit(EpR track or null) for every template of the kind's categories.
template <typename Visit> void ForEachTemplate(CSingerDB& db, int kind, Visit visit)
{
    const CVoiceDB* voice = db.GetVoiceDB();
    const CChunkArray* list = voice ? voice->GetKindList(kind) : nullptr;
    if (!list)
        return;
    const int units = DictionaryUnitCount(db.GetDictionary());
    for (int c = 0; c < list->GetChildCount(); ++c) {
        auto* category = dynamic_cast<CTemplateCategory*>(list->GetChildAt(c));
        for (int id = 0; category && id < units; ++id) {
            auto* unit = dynamic_cast<CTemplateUnit*>(FindChildById(category, id));
            // The loaded track is a temporary that dies when visit returns, so visitors must not
            // keep the pointer. A failed cast above leaves unit or category null and simply ends
            // the loop.
            for (int p = 0; unit && p < unit->GetChildCount(); ++p)
                if (CPhU* phu = unit->GetPhU(p))
                    visit(phu->LoadEpRTrack(0).get());
        }
    }
}

} // namespace

SingerDBTemplateCounts CountSingerDBTemplates(CSingerDB& db)
{
    SingerDBTemplateCounts counts;
    // Region 0 is left out of the sum: regions of 0.10, 0.08 and 0.12 s add 0.20 s.
    ForEachTemplate(db, CVoiceDB::kArticulation, [&](const CSmsTrack* track) {
        ++counts.articulations;
        counts.articulationSeconds += RegionSeconds(track, 1) + RegionSeconds(track, 2);
    });
    ForEachTemplate(db, CVoiceDB::kStationary, [&](const CSmsTrack* track) {
        ++counts.stationaries;
        counts.stationarySeconds += RegionSeconds(track, 1);
    });
    return counts;
}

CSingerDBTrainingSet::CSingerDBTrainingSet() : dictionary_(std::make_unique<CPhoneticDictionary>())
{
}

// Defined here and not in the header, where CSingerDB is just declared: destroying the rows'
// unique_ptr members needs the complete type.
CSingerDBTrainingSet::~CSingerDBTrainingSet() = default;

const char* CSingerDBTrainingSet::Header(int column)
{
    return column >= 0 && column < kColumns ? kHeaders[column] : "";
}

int CSingerDBTrainingSet::ColumnWidth(int column)
{
    return column >= 0 && column < kColumns ? kWidths[column] : 0;
}

int CSingerDBTrainingSet::LoadCodebook(const std::string& path)
{
    // Reading goes into a fresh object, which is handed over after success, so a failed read
    // cannot damage the codebook in use.
    auto codebook = std::make_unique<CCodebook>();
    if (LoadChunkRecordFile(*codebook, path) != 0) {
        platform::ShowFormattedMessage("Cannot read the codebook %s", path.c_str());
        return 1;
    }
    dictionary_->SetCodebook(std::move(codebook));
    return 0;
}

int CSingerDBTrainingSet::LoadDescription(const std::string& path)
{
    if (dictionary_->ReadDescription(path.c_str()) != 0) {
        platform::ShowFormattedMessage("Cannot read the phonetic dictionary description %s", path.c_str());
        return 1;
    }
    return 0;
}

int CSingerDBTrainingSet::SaveDictionary(const std::string& path)
{
    if (!HasCodebook()) {
        platform::messages().show("Load a codebook first!");
        return 1;
    }
    if (SaveChunkRecordFile(*dictionary_, path) != 0) {
        platform::ShowFormattedMessage("Cannot write the phonetic dictionary %s", path.c_str());
        return 1;
    }
    return 0;
}

CSingerDBTrainingSet::AddResult CSingerDBTrainingSet::AddDatabase(const std::string& infoPath)
{
    if (!EndsWithInf(infoPath))
        return kNotInfoFile;
    const std::string folder = HoldingFolder(infoPath);
    // The folder text identifies a database, so two ".inf" files in one folder count as the same
    // one. The test comes before Open to avoid loading it twice.
    if (std::any_of(rows_.begin(), rows_.end(), [&](const Row& row) { return row.path == folder; })) {
        platform::messages().show("DB " + folder + " already loaded!");
        return kAlreadyLoaded;
    }
    std::unique_ptr<CSingerDB> db = CSingerDB::Open(folder);
    if (!db)
        return kNotLoaded;
    Row row;
    row.path = folder;
    // Counting needs db, so it has to come before the pointer is moved into the row.
    row.counts = CountSingerDBTemplates(*db);
    row.db = std::move(db);
    rows_.push_back(std::move(row));
    return kAdded;
}

void CSingerDBTrainingSet::RemoveRows(std::vector<int> rows)
{
    // Rows are erased from the highest index down so that the remaining indices stay valid. For
    // {3, 1, 3} the duplicate is removed first; erasing 3 twice would also take the row that was
    // number 4. Indices out of range are ignored.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (*it >= 0 && *it < GetCount())
            rows_.erase(rows_.begin() + *it);
}

// The set keeps ownership; the pointer is valid until RemoveRows deletes the row. A bad index
// gives null.
CSingerDB* CSingerDBTrainingSet::GetDatabase(int row) const
{
    return row >= 0 && row < GetCount() ? rows_[static_cast<std::size_t>(row)].db.get() : nullptr;
}

std::string CSingerDBTrainingSet::GetCell(int row, int column) const
{
    if (row < 0 || row >= GetCount())
        return {};
    const Row& r = rows_[static_cast<std::size_t>(row)];
    char text[64];
    switch (column) {
    case 0:
        return r.path;
    case 1:
        std::snprintf(text, sizeof text, "%d", r.counts.articulations);
        return text;
    case 2:
        std::snprintf(text, sizeof text, "%.2f", r.counts.articulationSeconds);
        return text;
    case 3:
        std::snprintf(text, sizeof text, "%d", r.counts.stationaries);
        return text;
    case 4:
        std::snprintf(text, sizeof text, "%.2f", r.counts.stationarySeconds);
        return text;
    default:
        return {};
    }
}
