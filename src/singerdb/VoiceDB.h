// The voice database, the child "voice" of a singer-database root: the fixed lists "stationary",
// "articulation", "note" (with "attack", "notetonote", "release") and "vibrato", each holding the
// categories of one template kind, and the lookups that find the templates nearest to a wanted pitch for
// singing. The database owns its lists, the lists their categories.
#pragma once

#include <array>
#include <memory>

#include "core/ChunkArray.h"

class CPhoneticDictionary;
class CPhU;
class CTemplateCategory;
class CTemplateUnit;
class CVibratoPhU;

class CVoiceDB : public CChunkArray {
public:
    static constexpr int kTag = ChunkTag("DBV ");
    // Template kinds by number.
    enum Kind { kStationary = 0, kArticulation = 1, kVibrato = 2, kNoteAttack = 3, kNoteToNote = 4, kNoteRelease = 5 };

    CVoiceDB();
    static std::unique_ptr<CChunk> CreateObject();

    // Empty body. Return 0.
    int WriteBody(CChunkFile* file) override { return 0; }
    int ReadBody(CChunkFile* file) override { return 0; }
    void OnLoaded() override { CacheKindLists(); }
    // Saves as every array does (1 without a write when its database was opened damaged), and gives the
    // singer database it belongs to a new edit stamp.
    int SaveFile(int legacyFlag) override;

    // Creates the missing fixed lists and an articulation category per dictionary unit whose name has
    // none (dictionary order, beginPhoneme = its index), then caches the lists. Returns 0.
    int EnsureStructure(const CPhoneticDictionary* dictionary);
    void CacheKindLists();

    // New default objects of a kind; null for another number.
    static std::unique_ptr<CTemplateCategory> CreateCategory(int kind);
    static std::unique_ptr<CTemplateUnit> CreateUnit(int kind);
    static std::unique_ptr<CPhU> CreatePhU(int kind);

    // The kind lists (null when absent).
    CChunkArray* GetStationaryList() const { return lists_[kStationary]; }
    CChunkArray* GetArticulationList() const { return lists_[kArticulation]; }
    CChunkArray* GetVibratoList() const { return lists_[kVibrato]; }
    CChunkArray* GetNoteAttackList() const { return lists_[kNoteAttack]; }
    CChunkArray* GetNoteToNoteList() const { return lists_[kNoteToNote]; }
    CChunkArray* GetNoteReleaseList() const { return lists_[kNoteRelease]; }
    CChunkArray* GetNoteList() const;
    CChunkArray* GetKindList(int kind) const { return kind >= 0 && kind < 6 ? lists_[kind] : nullptr; }
    // Adds a category to a kind's list (the list's AddChild); -1 when the list is missing.
    int AddCategory(int kind, std::unique_ptr<CTemplateCategory> category);

    // ---- Lookups (keys and pitches in cents re 440 Hz). Outputs: the lower (best) and upper (second)
    // PhU and the fraction, written into both fraction outputs; null and 0 when nothing is found. The
    // returned PhUs stay the database's; their data children may be placeholders (load them). ----
    static int FindPhUsByKey(const CTemplateUnit* unit, float key, CPhU** lower, CPhU** upper, float* frac,
                             float* frac2);
    static int GetPhUPair(const CTemplateUnit* unit, int index, CPhU** first, CPhU** second);
    static int FindInCategory(const CTemplateCategory* category, int unitId, float key, CPhU** lower, CPhU** upper,
                              float* frac, float* frac2);
    int FindNoteAttack(const char* id, int unitId, float pitch, CPhU** lower, CPhU** upper, float* frac,
                       float* frac2) const;
    int FindNoteRelease(const char* id, int unitId, float pitch, CPhU** lower, CPhU** upper, float* frac,
                        float* frac2) const;
    // 1 when the category or the unit is missing.
    int FindStationary(const char* id, int unitId, float pitch, CPhU** lower, CPhU** upper, float* frac,
                       float* frac2) const;
    // The alias of the unit is followed once; 1 when no unit is found. aliased (may be null) gets the
    // unit's alias flag.
    int FindArticulation(int beginPhoneme, int endPhoneme, float pitch, CPhU** lower, CPhU** upper, float* frac,
                         float* frac2, unsigned* aliased) const;
    int FindVibrato(const char* id, int unitId, float pitch, int part, CVibratoPhU** phu, int* segment) const;
    // Best by 0.2 x |middle difference| + 0.8 x |interval difference|; the second only with a fraction.
    int FindNoteToNote(const char* id, int unitId, float pitchFrom, float pitchTo, CPhU** best, CPhU** second,
                       float* frac, float* frac2) const;

private:
    // The dictionary of the parent root, or null.
    const CPhoneticDictionary* GetDictionary() const;

    std::array<CChunkArray*, 6> lists_{};
};
