/*
 * Keeps one timbre model per voiced phoneme and a table, modelIndex, from phoneme number to child
 * position. The phonemes come from the dictionary of the parent database, so the table can be
 * filled only once a parent is set. Adding, removing or sorting children shifts positions, and
 * each of these paths ends by rebuilding the table; GetModelForPhoneme and the removal by phoneme
 * depend on it.
 */
#include "singerdb/TimbreDB.h"

#include <utility>
#include <vector>

#include "singerdb/DictionaryNames.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TimbreModel.h"

CTimbreDB::CTimbreDB() : CTemplateCategory(kTag)
{
    modelIndex.fill(-1);
}

std::unique_ptr<CChunk> CTimbreDB::CreateObject()
{
    return std::make_unique<CTimbreDB>();
}

const CPhoneticDictionary* CTimbreDB::GetDictionary() const
{
    const auto* root = dynamic_cast<const CSingerDB*>(GetParent());
    return root ? root->GetDictionary() : nullptr;
}

void CTimbreDB::SetParent(CChunk* parent)
{
    CTemplateCategory::SetParent(parent);
    const CPhoneticDictionary* dictionary = GetDictionary();
    if (!dictionary)
        return;
    // Voiced phonemes are numbered in dictionary order: voiced, unvoiced, voiced gives 0, -1, 1.
    // This numbering lasts only while there are no children, since RebuildIndex otherwise replaces
    // it with real positions.
    int next = 0;
    for (int i = 0; i < DictionaryUnitCount(dictionary) && i < 256; ++i)
        modelIndex[static_cast<size_t>(i)] = IsDictionaryUnitUnvoiced(dictionary, i) ? -1 : next++;
    RebuildIndex();
}

void CTimbreDB::RebuildIndex()
{
    // Without children the table stays as it was, which preserves the numbering made by SetParent.
    if (GetChildCount() == 0)
        return;
    modelIndex.fill(-1);
    const CPhoneticDictionary* dictionary = GetDictionary();
    for (int i = 0; i < DictionaryUnitCount(dictionary) && i < 256; ++i)
        if (const std::optional<std::string> name = DictionaryUnitName(dictionary, i))
            modelIndex[static_cast<size_t>(i)] = IndexOfChild(FindChild(name->c_str()));
}

// Puts the loaded models in ascending order of id. The base class's RemoveChild and AddChild are
// called directly so that the table is rebuilt once at the end and not for each child.
void CTimbreDB::OnLoaded()
{
    std::vector<CChunk*> models;
    while (GetChildCount() > 0) {
        models.push_back(GetChildAt(0));
        CChunkArray::RemoveChild(0);
    }
    auto idOf = [](CChunk* c) {
        const auto* model = dynamic_cast<const CTimbreModel*>(c);
        // A child that is not a timbre model sorts as -1, ahead of models with ids from 0.
        return model ? model->id : -1;
    };
    // Passes of neighbour exchanges until one exchanges nothing.
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        // Ids 3, 1, 2 become 1, 2, 3 in the first pass, and the second exchanges nothing and ends
        // the loop. The strict comparison leaves equal ids in place; exchanging them would never
        // end.
        for (size_t k = 1; k < models.size(); ++k)
            if (idOf(models[k - 1]) > idOf(models[k])) {
                std::swap(models[k - 1], models[k]);
                exchanged = true;
            }
    }
    for (CChunk* model : models)
        CChunkArray::AddChild(model);
    RebuildIndex();
}

int CTimbreDB::AddChild(CChunk* child)
{
    const int result = CChunkArray::AddChild(child);
    RebuildIndex();
    return result;
}

int CTimbreDB::RemoveChild(int index)
{
    const int result = CChunkArray::RemoveChild(index);
    RebuildIndex();
    return result;
}

// Fills in what is missing: an existing model is found by its phoneme's name and kept, and a new
// one gets the dictionary index as its id. Unvoiced or nameless phonemes get no model and stay at
// -1.
int CTimbreDB::EnsureModels()
{
    const CPhoneticDictionary* dictionary = GetDictionary();
    if (!dictionary)
        return 0;
    for (int i = 0; i < DictionaryUnitCount(dictionary) && i < 256; ++i) {
        modelIndex[static_cast<size_t>(i)] = -1;
        const std::optional<std::string> name = DictionaryUnitName(dictionary, i);
        if (!name || IsDictionaryUnitUnvoiced(dictionary, i))
            continue;
        CChunk* child = FindChild(name->c_str());
        if (!child) {
            auto* model = new CTimbreModel;
            model->id = i;
            model->SetName(name->c_str());
            model->SetModified(1);
            // The base version is used because the override would rebuild the table this loop is
            // filling.
            CChunkArray::AddChild(model);
            SetModified(1);
            child = model;
        }
        modelIndex[static_cast<size_t>(i)] = IndexOfChild(child);
    }
    return 0;
}

CTimbreModel* CTimbreDB::GetModelForPhoneme(int phoneme) const
{
    // The range is checked before the number is used as a table index.
    if (phoneme < 0 || phoneme > 255)
        return nullptr;
    return dynamic_cast<CTimbreModel*>(GetChildAt(modelIndex[static_cast<size_t>(phoneme)]));
}

// A result of 0 says that the model was found; whether a frame was removed is not passed on. The
// two overloads below behave alike.
int CTimbreDB::RemoveFrame(int phoneme, const char* list, int index)
{
    CTimbreModel* model = GetModelForPhoneme(phoneme);
    if (!model)
        return 1;
    model->RemoveFrame(list, index);
    return 0;
}

// Takes the model's position among the children, not a phoneme number, and so bypasses the table.
int CTimbreDB::RemoveFrameAt(int modelIndexValue, const char* list, int index)
{
    auto* model = dynamic_cast<CTimbreModel*>(GetChildAt(modelIndexValue));
    if (!model)
        return 1;
    model->RemoveFrame(list, index);
    return 0;
}

int CTimbreDB::RemoveFrame(CTimbreModel* model, int list, int index)
{
    if (!model)
        return 1;
    model->RemoveFrameByList(list, index);
    return 0;
}
