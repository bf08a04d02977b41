// The dictionary change: the database copied into "<name>_NEW" beside it under another phonetic dictionary.
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/MessageSink.h"
#include "platform/ProgressSink.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/ArticulationUnit.h"
#include "singerdb/ConversionWalk.h"
#include "singerdb/DictionaryNames.h"
#include "singerdb/SingerDB.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/TimbreDB.h"
#include "singerdb/TimbreFrame.h"
#include "singerdb/TimbreModel.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

namespace {

// A phoneme through the map: -1 stays -1, so does an index outside it.
int Mapped(const std::vector<int>& map, int phoneme)
{
    // With the map {4, -1, 2}, phoneme 0 gives 4, while phonemes 1 and 7 both give -1. The test
    // for negative values comes before the cast to size_t, which would turn -1 into a huge index.
    return phoneme >= 0 && phoneme < static_cast<int>(map.size()) ? map[static_cast<size_t>(phoneme)] : -1;
}

// The data of one old node (sound and both tracks, each loaded with frames) handed to a new node; the
// loaded objects live here until the new database has saved them.
struct CopiedData {
    std::unique_ptr<CSound> sound;
    std::unique_ptr<CSmsTrack> epr;
    std::unique_ptr<CSmsTrack> residual;

    // Sets only the parts that the old node has. The new node gets plain pointers into this
    // struct, so the struct must stay in scope until SaveAfterChange has returned.
    void CopyInto(CTemplateDataNode& from, CTemplateDataNode& to)
    {
        sound = from.LoadSound();
        epr = from.LoadEpRTrack(1);
        residual = from.LoadResidualTrack(1);
        if (sound)
            to.SetSound(sound.get());
        if (epr)
            to.SetEpRTrack(epr.get(), 1, 0);
        if (residual)
            to.SetResidualTrack(residual.get(), 1);
    }
};

// These values hold no phoneme indexes to translate, so they are taken over as they are; the sound
// and the tracks travel separately through CopiedData.
void CopyPhUFields(const CPhU& from, CPhU* to)
{
    to->key = from.key;
    to->gain = from.gain;
    to->reserved = from.reserved;
    to->duration = from.duration;
    to->selectedRegion = from.selectedRegion;
}

// Copies the PhUs of an old unit into its new unit as NewPhU, each saved at once with its data; a new
// unit (made) joins its category with the first PhU. Marks the unit, the category, the list, the voice
// database and the database changed; false when a save fails.
template <class NewPhU, class Unit, class Category, class List>
bool CopyUnitPhUs(Unit& oldUnit, Unit* unit, std::unique_ptr<Unit>& made, Category* to, List* list, CVoiceDB* voice,
                  CSingerDB* copy)
{
    // The new unit may already hold PhUs from another old unit mapped to the same phoneme; the
    // copies are then added to those.
    for (int p = 0; p < oldUnit.GetChildCount(); ++p) {
        CPhU* old = oldUnit.GetPhU(p);
        if (!old)
            continue;
        auto phu = std::make_unique<NewPhU>();
        CopyPhUFields(*old, phu.get());
        CopiedData data;
        data.CopyInto(*old, *phu);
        phu->SetModified(1);
        unit->AddChild(phu.release());
        // Releasing made empties it, so the unit joins the category once, on the first PhU copied.
        // The plain pointer unit stays valid because the category now owns the object. If the old
        // unit has no PhUs, made still owns the new unit and the caller discards it.
        if (made)
            to->AddChild(made.release());
        // Sorted after each addition and before the save, so PhUs merged from several old units
        // are written in order.
        unit->SortPhUs();
        unit->SetModified(1);
        to->SetModified(1);
        list->SetModified(1);
        voice->SetModified(1);
        copy->SetModified(1);
        // The save runs while data is still in scope; the sound and tracks of one PhU are released
        // before those of the next are loaded.
        if (!copy->SaveAfterChange(data.sound, data.epr, data.residual))
            return false;
    }
    return true;
}

} // namespace

// Entry i of the map is the new unit for old unit i, or -1 to leave it out. The path, the map and
// the target name are checked before anything is created. Timbre frames are copied first, then
// articulations, then stationary templates, each item with its own save. Returns 0 on success and
// 1 on a refusal or failed save; unmapped phonemes are reported but do not count as failure.
int CSingerDB::ChangeDictionary(std::unique_ptr<CPhoneticDictionary> newDictionary, const std::vector<int>& map)
{
    // 1. The parent folder and the new name.
    const std::string path = GetName() ? GetName() : "";
    size_t separator = std::string::npos;
    // The search begins at the second-last character, so a trailing separator is not taken for the
    // one before the name. For "/data/Voice/" it starts at index 10 and stops at index 5, giving
    // the parent "/data/" and the name "Voice/", which is trimmed below. Paths shorter than two
    // characters are not searched.
    for (size_t i = path.size() >= 2 ? path.size() - 1 : 0; i-- > 0;)
        if (path[i] == '/' || path[i] == '\\') {
            separator = i;
            break;
        }
    // A bare name such as "Voice" has no parent part, so there is no folder in which to place the
    // copy.
    if (separator == std::string::npos) {
        platform::messages().show("Problems with database path!");
        return 1;
    }
    std::string name = path.substr(separator + 1);
    while (!name.empty() && (name.back() == '/' || name.back() == '\\'))
        name.pop_back();
    const std::string parent = path.substr(0, separator + 1);
    const int oldUnits = DictionaryUnitCount(GetDictionary());
    const int newUnits = DictionaryUnitCount(newDictionary.get());
    // Exactly one entry for each old unit is required, since the loops below index the map by old
    // unit without a further check. Targets run from -1 to newUnits - 1: with 40 new units, 39
    // passes and 40 is refused. A null dictionary is refused as well.
    bool mapFits = newDictionary && static_cast<int>(map.size()) == oldUnits;
    for (int target : map)
        mapFits = mapFits && target >= -1 && target < newUnits;
    if (!mapFits) {
        platform::messages().show("The phoneme map names units outside the phonetic dictionaries; nothing was copied.");
        return 1;
    }
    const std::string newName = name + "_NEW";
    std::error_code error;
    // Both the folder and the data file must be absent. This overload of exists does not throw; a
    // lookup that fails counts as absent, and the creation step then has to succeed.
    if (std::filesystem::exists(parent + newName, error) || std::filesystem::exists(parent + newName + ".dat", error)) {
        platform::ShowFormattedMessage("The database %s%s already exists; nothing was copied.", parent.c_str(),
                                       newName.c_str());
        return 1;
    }

    // 2. The new database.
    auto copy = std::make_unique<CSingerDB>(std::move(newDictionary), parent, newName, samplingRate, language);
    // Steps 4 and 5 look up timbre models and articulation categories in the new database without
    // creating any, so they depend on the structure being in place here.
    copy->EnsureStructure();
    // The data file is attempted only after MakeFolder has succeeded.
    if (copy->MakeFolder() != 0 || copy->WriteDataFile() != 0) {
        platform::ShowFormattedMessage("Cannot create the singer database %s%s", parent.c_str(), newName.c_str());
        return 1;
    }
    // The dictionary was moved into the new database, so from here on it is reached through copy;
    // newDictionary is empty.
    const CPhoneticDictionary* dictionary = copy->GetDictionary();
    auto nameOf = [&](int unit) { return DictionaryUnitName(dictionary, unit & 0xFF).value_or(""); };
    std::set<int> unmapped;
    for (int i = 0; i < oldUnits; ++i)
        if (map[static_cast<size_t>(i)] == -1)
            unmapped.insert(i);

    // 3. Progress: the bar stays at 0 until the end.
    CConversionWalk progress(this, "Converting dictionary ...", 0);

    // 4. Timbre frames.
    CTimbreDB* oldTimbre = GetTimbreDB();
    CTimbreDB* newTimbre = copy->GetTimbreDB();
    for (int i = 0; oldTimbre && newTimbre && i < oldUnits; ++i) {
        const int t = map[static_cast<size_t>(i)];
        // Voicing is judged by the target phoneme in the new database: a unit mapped to an
        // unvoiced phoneme brings no timbre frames along.
        if (t == -1 || !CConversionWalk::IsVoiced(copy.get(), t))
            continue;
        // modelIndex holds the child position of a phoneme's model, and a negative value means
        // there is none. Frames are copied only when both the old and the new model exist. Old
        // units that share a target also share the new model.
        const int oldIndex = oldTimbre->modelIndex[static_cast<size_t>(i)];
        const int newIndex = newTimbre->modelIndex[static_cast<size_t>(t & 0xFF)];
        auto* from = oldIndex < 0 ? nullptr : dynamic_cast<CTimbreModel*>(oldTimbre->GetChildAt(oldIndex));
        auto* to = newIndex < 0 ? nullptr : dynamic_cast<CTimbreModel*>(newTimbre->GetChildAt(newIndex));
        for (int list = 0; from && to && list < CTimbreModel::kListCount; ++list) {
            for (int k = 0; k < from->GetFrameCountByList(list); ++k) {
                CTimbreFrame* old = from->GetFrameByList(list, k);
                if (!old || !old->GetFrame())
                    continue;
                auto frame = std::make_unique<CSmsFrame>();
                // The components and the time are copied into a fresh frame, which the new timbre
                // frame then owns; the old frame stays in its model.
                old->GetFrame()->CopyTo(frame.get(), CSmsFrame::kComponentBits, /*copyTime=*/1);
                auto made = std::make_unique<CTimbreFrame>(std::move(frame));
                made->SetName(old->GetName());
                CopiedData data;
                data.CopyInto(*old, *made);
                made->SetModified(1);
                // A nonzero result means the frame was not added, so it is passed over without
                // marking or saving. The frame has been moved from by now and must not be used
                // after this call.
                if (to->AddFrame(std::move(made), CTimbreModel::ListName(list)) != 0)
                    continue;
                to->SetModified(1);
                if (!copy->SaveAfterChange(data.sound, data.epr, data.residual))
                    return 1;
            }
        }
    }

    // 5. Articulations: an old category at a position the new database has is copied into the new category of
    // its mapped begin phoneme; units that map to the same phoneme merge.
    CVoiceDB* voice = copy->GetVoiceDB();
    const CChunkArray* oldArticulations = GetVoiceDB() ? GetVoiceDB()->GetArticulationList() : nullptr;
    CChunkArray* newArticulations = voice->GetArticulationList();
    for (int h = 0; oldArticulations && newArticulations && h < oldArticulations->GetChildCount(); ++h) {
        auto* from = dynamic_cast<CArticulationCategory*>(oldArticulations->GetChildAt(h));
        // The position is checked against the new list as well, so an old category beyond its end
        // is not copied.
        if (!from || h >= newArticulations->GetChildCount())
            continue;
        const int begin = Mapped(map, from->beginPhoneme & 0xFF);
        if (begin == -1)
            continue;
        CArticulationCategory* to = nullptr;
        // The target category is found by its begin phoneme, not by position, because the map can
        // place the phoneme elsewhere. The first match ends the search.
        for (int c = 0; c < newArticulations->GetChildCount() && !to; ++c)
            if (auto* category = dynamic_cast<CArticulationCategory*>(newArticulations->GetChildAt(c));
                category && category->beginPhoneme == begin)
                to = category;
        if (!to)
            continue;
        for (int w = 0; w < oldUnits; ++w) {
            auto* oldUnit = dynamic_cast<CArticulationUnit*>(FindChildById(from, w));
            const int t = map[static_cast<size_t>(w)];
            // Units that are missing, unmapped or whose storage cannot be read are passed over,
            // and the job goes on.
            if (!oldUnit || t == -1 || !CConversionWalk::StorageReadable(*oldUnit))
                continue;
            // If map[3] and map[5] are both 7, old unit 3 creates unit 7 once it has a PhU to
            // copy, and old unit 5 then finds it and adds its own PhUs. The name, aliases and
            // flags stay as the first one set them.
            auto* unit = dynamic_cast<CArticulationUnit*>(FindChildById(to, t));
            std::unique_ptr<CArticulationUnit> made;
            if (!unit) {
                made = std::make_unique<CArticulationUnit>();
                made->id = t;
                made->SetName(nameOf(t).c_str());
                // The aliases are phoneme indexes of the old dictionary and need translating; an
                // alias without a counterpart becomes -1. residualModel and aliasFlag are not
                // translated.
                made->aliasBegin = Mapped(map, oldUnit->aliasBegin);
                made->aliasEnd = Mapped(map, oldUnit->aliasEnd);
                made->residualModel = oldUnit->residualModel;
                made->aliasFlag = oldUnit->aliasFlag;
                unit = made.get();
            }
            if (!CopyUnitPhUs<CArticulationPhU>(*oldUnit, unit, made, to, newArticulations, voice, copy.get()))
                return 1;
        }
    }

    // 6. Stationary templates.
    const CChunkArray* oldStationary = GetVoiceDB() ? GetVoiceDB()->GetStationaryList() : nullptr;
    for (int h = 0; oldStationary && h < oldStationary->GetChildCount(); ++h) {
        auto* from = dynamic_cast<CStationaryCategory*>(oldStationary->GetChildAt(h));
        if (!from)
            continue;
        auto category = std::make_unique<CStationaryCategory>();
        category->SetName(from->GetName());
        category->SetModified(1);
        CStationaryCategory* to = category.get();
        // The raw pointer was taken before the move and stays usable because the voice database
        // now owns the category. Unlike articulations, stationary categories are not looked up but
        // created one for each old category, even if no unit ends up in it.
        voice->AddCategory(CVoiceDB::kStationary, std::move(category));
        for (int u = 0; u < oldUnits; ++u) {
            auto* oldUnit = dynamic_cast<CStationaryUnit*>(FindChildById(from, u));
            const int t = map[static_cast<size_t>(u)];
            if (!oldUnit || t == -1 || !CConversionWalk::StorageReadable(*oldUnit))
                continue;
            auto* unit = dynamic_cast<CStationaryUnit*>(FindChildById(to, t));
            std::unique_ptr<CStationaryUnit> made;
            if (!unit) {
                made = std::make_unique<CStationaryUnit>();
                made->id = t;
                made->SetName(nameOf(t).c_str());
                // Both sources name phonemes, so they go through the map too and become -1 when
                // their phoneme has no target.
                made->eprSource = Mapped(map, oldUnit->eprSource);
                made->residualSource = Mapped(map, oldUnit->residualSource);
                unit = made.get();
            }
            if (!CopyUnitPhUs<CStationaryPhU>(*oldUnit, unit, made, to, voice->GetStationaryList(), voice, copy.get()))
                return 1;
        }
    }

    // 7. The end.
    platform::progress().step(1.0f, "", 0.0f);
    if (!copy->SaveAfterChange())
        return 1;
    if (!unmapped.empty()) {
        std::string names;
        // The names come from the old dictionary, since these phonemes have no unit in the new
        // one; a unit without a name is listed by its number.
        for (int i : unmapped)
            names += (names.empty() ? "" : ", ") + DictionaryUnitName(GetDictionary(), i).value_or(std::to_string(i));
        platform::ShowFormattedMessage("These phonemes have no unit in the new dictionary and were not copied: %s",
                                       names.c_str());
    }
    return 0;
}
