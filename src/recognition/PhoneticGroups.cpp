/*
 * Keeps named groups of phonetic units and answers whether a unit belongs to one, by index or by
 * name. Each member is held in two parallel lists, index and name, which must grow together
 * because WriteBody walks them in step. The dictionary is a borrowed pointer used to resolve names
 * and to count model states. ReadBody rebuilds the groups through AddGroup and AddMember, so
 * loading and manual building follow the same path.
 */
#include "recognition/PhoneticGroups.h"

#include <cstring>

#include "core/ChunkFile.h"
#include "recognition/PhoneticDictionary.h"

namespace {

// The smallest stored group (name length and member count) and member (index and name length).
constexpr int kMinGroupBytes = 8;
constexpr int kMinMemberBytes = 8;

// An absent name matches nothing, not even a null argument.
bool SameName(const std::optional<std::string>& stored, const char* name)
{
    return stored && name && *stored == name;
}

// Null stands for an absent name, which keeps it distinct from an empty one when it is written or
// passed on.
const char* TextOf(const std::optional<std::string>& text)
{
    return text ? text->c_str() : nullptr;
}

} // namespace

CPhoneticGroups::CPhoneticGroups(const CPhoneticDictionary* dictionary) : CChunk(kTag), dictionary_(dictionary)
{
}

CPhoneticGroups::~CPhoneticGroups() = default;

// A group added with a null name is kept and can be reached by its index, but FindGroup never
// returns it.
int CPhoneticGroups::AddGroup(const char* name)
{
    PhoneticGroup group;
    if (name)
        group.name = name;
    groups_.push_back(std::move(group));
    return 0;
}

// A name the dictionary does not know is still added, with index -1, so both lists stay equally
// long. A bad group number adds nothing and also returns 0.
int CPhoneticGroups::AddMember(int group, const char* unitName)
{
    if (group < 0 || group >= GetGroupCount())
        return 0;
    PhoneticGroup& g = groups_[static_cast<size_t>(group)];
    const int index = FindUnitIndex(unitName);
    g.memberIndices.push_back(index);
    g.memberNames.push_back(unitName ? std::optional<std::string>(unitName) : std::nullopt);
    const PhoneticUnit* unit = index != -1 && dictionary_ ? dictionary_->GetUnit(index) : nullptr;
    // The total counts the states a model has at this moment; a model attached to the unit later
    // is not added.
    if (unit && unit->model)
        g.stateTotal += unit->model->GetStateCount();
    return 0;
}

// Searches the whole dictionary, so it can return an index such as 130, which the dictionary's own
// FindUnit does not reach. The first of several equal names wins.
int CPhoneticGroups::FindUnitIndex(const char* name) const
{
    if (!name || !dictionary_)
        return -1;
    for (int i = 0; i < dictionary_->GetUnitCount(); ++i)
        if (std::strcmp(dictionary_->GetUnit(i)->GetName(), name) == 0)
            return i;
    return -1;
}

// Index -1 matches members whose name could not be resolved, so a caller holding -1 for "no unit"
// can get 1 here.
int CPhoneticGroups::GroupHasUnit(int unit, int group) const
{
    if (group < 0 || group >= GetGroupCount())
        return 0;
    for (int index : groups_[static_cast<size_t>(group)].memberIndices)
        if (index == unit)
            return 1;
    return 0;
}

int CPhoneticGroups::GroupHasUnitName(const char* unitName, int group) const
{
    if (group < 0 || group >= GetGroupCount())
        return 0;
    for (const std::optional<std::string>& member : groups_[static_cast<size_t>(group)].memberNames)
        if (SameName(member, unitName))
            return 1;
    return 0;
}

int CPhoneticGroups::FindGroup(const char* groupName) const
{
    if (!groupName)
        return -1;
    for (int g = 0; g < GetGroupCount(); ++g)
        if (SameName(groups_[static_cast<size_t>(g)].name, groupName))
            return g;
    return -1;
}

// For an unknown group FindGroup gives -1, which the range test in GroupHasUnit turns into 0.
int CPhoneticGroups::IsUnitInGroup(int unit, const char* groupName) const
{
    return GroupHasUnit(unit, FindGroup(groupName));
}

int CPhoneticGroups::IsNameInGroup(const char* unitName, const char* groupName) const
{
    return GroupHasUnitName(unitName, FindGroup(groupName));
}

void CPhoneticGroups::RemoveAll()
{
    groups_.clear();
}

int CPhoneticGroups::WriteBody(CChunkFile* file)
{
    const int count = GetGroupCount();
    file->WriteInt(&count);
    for (const PhoneticGroup& group : groups_) {
        file->WriteString(TextOf(group.name));
        const int members = group.GetMemberCount();
        file->WriteInt(&members);
        for (int m = 0; m < members; ++m) {
            file->WriteInt(&group.memberIndices[static_cast<size_t>(m)]);
            file->WriteString(TextOf(group.memberNames[static_cast<size_t>(m)]));
        }
    }
    return 0;
}

// The old groups are cleared first, so they are gone even if the file is not open. Failures set
// the file's error state and leave no groups; the return value is 0 in each case.
int CPhoneticGroups::ReadBody(CChunkFile* file)
{
    RemoveAll();
    if (!file->IsOpen())
        return 0;
    int count = 0;
    if (file->ReadInt(&count) != 4 || !file->CheckSize(count, kMinGroupBytes)) {
        file->SetError();
        return 0;
    }
    for (int g = 0; g < count; ++g) {
        std::optional<std::string> name;
        int members = 0;
        // The member count is checked against the file before the loop, so a corrupt count is
        // refused before any member is read.
        if (file->ReadString(&name) < 4 || file->HasError() || file->ReadInt(&members) != 4 ||
            !file->CheckSize(members, kMinMemberBytes)) {
            file->SetError();
            RemoveAll();
            return 0;
        }
        AddGroup(TextOf(name));
        for (int m = 0; m < members; ++m) {
            int index = -1;
            std::optional<std::string> member;
            if (file->ReadInt(&index) != 4 || file->ReadString(&member) < 4 || file->HasError()) {
                file->SetError();
                RemoveAll();
                return 0;
            }
            AddMember(g, TextOf(member));
            // AddMember has just stored the index found by name; the index from the file replaces
            // it. The state total still comes from the lookup by name.
            groups_.back().memberIndices.back() = index;
        }
    }
    return 0;
}
