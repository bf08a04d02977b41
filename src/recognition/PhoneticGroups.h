// Named groups of phonetic units of one dictionary ("Vowels", "Nasals", "Syllables", ...), the "PHG "
// chunk nested in the dictionary's body. The dictionary owns its groups; the groups borrow the dictionary
// to find unit indices by name and the numbers of states of the units' models.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/Chunk.h"

class CPhoneticDictionary;

struct PhoneticGroup {
    // Sum of the numbers of states of the models of the members that are units of the dictionary;
    // recomputed as members are added, never stored.
    int stateTotal = 0;
    std::vector<int> memberIndices; // unit index of each member, -1 for a name that is no unit
    std::vector<std::optional<std::string>> memberNames;
    std::optional<std::string> name;

    int GetMemberCount() const { return static_cast<int>(memberIndices.size()); }
};

class CPhoneticGroups : public CChunk {
public:
    static constexpr int kTag = ChunkTag("PHG ");

    // No groups; `dictionary` (borrowed, may be null) answers the unit lookups.
    explicit CPhoneticGroups(const CPhoneticDictionary* dictionary);
    ~CPhoneticGroups() override;

    // Appends an empty group named by a copy of name (no name for null). Returns 0.
    int AddGroup(const char* name);
    // Appends a member to group `group` with the unit index found by name; adds that unit's number of
    // states to the group's total. Nothing for a group outside the list. Returns 0.
    int AddMember(int group, const char* unitName);
    // The index of the first unit of the dictionary with exactly that name (over all units), or -1.
    int FindUnitIndex(const char* name) const;
    // 1 when group `group` has a member of that index / name; 0 otherwise and for a group outside the
    // list.
    int GroupHasUnit(int unit, int group) const;
    int GroupHasUnitName(const char* unitName, int group) const;
    // 1 when the first group named groupName has a member of that index / name; 0 for a null or unknown
    // group name (a group without a name matches none).
    int IsUnitInGroup(int unit, const char* groupName) const;
    int IsNameInGroup(const char* unitName, const char* groupName) const;
    // Leaves no groups.
    void RemoveAll();

    // Group count, then per group its name, member count and members (index, name). Return 0.
    int WriteBody(CChunkFile* file) override;
    // Replaces the groups; members keep the index stored with them, their state totals come from the
    // units found by name. Counts that do not fit the record fail the read.
    int ReadBody(CChunkFile* file) override;

    int GetGroupCount() const { return static_cast<int>(groups_.size()); }
    // group must lie in 0..count - 1.
    const PhoneticGroup& GetGroup(int group) const { return groups_[static_cast<size_t>(group)]; }
    // The first group named groupName, or -1.
    int FindGroup(const char* groupName) const;
    void SetDictionary(const CPhoneticDictionary* dictionary) { dictionary_ = dictionary; }

private:
    std::vector<PhoneticGroup> groups_;
    const CPhoneticDictionary* dictionary_;
};
