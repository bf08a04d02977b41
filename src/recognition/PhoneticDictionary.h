// The phonetic dictionary, the "PHDC" chunk: the units that every recognition, segmentation, singer
// database and singing function names by a one-byte index (0 to 127; 255 and every index with bit 7 set
// mean no unit; names compare exactly). Per unit its name, model, training statistics and voicing; the
// dictionary may also carry the codebook its models are defined over and the phonetic groups. It is read
// from a text description or from a ".phd" file (one "PHDC" record). The dictionary owns its units, their
// models and histograms, its codebook and its groups.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/Chunk.h"
#include "core/Envelope.h"
#include "recognition/Hmm.h"
#include "recognition/PhoneticGroups.h"
#include "smsmodel/Codebook.h"

struct PhoneticUnit {
    static constexpr int kNameBytes = 18;

    std::array<char, kNameBytes> name{}; // zero-padded, at most 17 characters
    std::unique_ptr<CHmm> model;
    int samples = 0; // occurrences counted in training
    std::unique_ptr<CEnvelope> durationHistogram;
    std::unique_ptr<CEnvelope> energyHistogram;
    unsigned char unvoiced = 0; // 1 for a unit of the unvoiced section of the description

    const char* GetName() const { return name.data(); }
    // Up to 17 characters of text.
    void SetName(const std::string& text);
};

struct SyllableEntry {
    std::string name; // up to 19 characters
    int consonant = -1;
    int vowel = -1;
};

class CPhoneticDictionary : public CChunk {
public:
    static constexpr int kTag = ChunkTag("PHDC");
    // Flag bits.
    static constexpr int kHasCodebook = 1;
    static constexpr int kModelsStored = 2; // the units' models and histograms are part of the body
    static constexpr int kHasGroups = 4;
    // Results of ReadDescription besides 0.
    static constexpr int kCannotOpen = 1;
    static constexpr int kBadHeader = 2;
    static constexpr unsigned char kNoUnit = 255;
    // Units read from a description get at most this many model states.
    static constexpr int kMaxUnitStates = 100;

    CPhoneticDictionary();
    ~CPhoneticDictionary() override;

    // The registered factory of "PHDC".
    static std::unique_ptr<CChunk> CreateObject();

    // Replaces all units by those of a text description: 0 loaded, 1 no path or the file cannot be
    // opened (nothing changes), 2 the first significant line is not "nPhoneticUnits" with a number (no
    // units). With a codebook attached each unit gets a model over it and the models become part of the
    // dictionary.
    int ReadDescription(const char* path);

    // Flags, units, then (per the flags) models with histograms, codebook, groups. 1 without an open
    // file, else 0.
    int WriteBody(CChunkFile* file) override;
    // Replaces the units, the codebook and (when the body has them) the groups; a count or nested record
    // that does not fit fails the read and leaves no units. 1 without an open file, else 0.
    int ReadBody(CChunkFile* file) override;

    // Attaches a codebook (null detaches), deleting the one attached so far. Returns 0.
    int SetCodebook(std::unique_ptr<CCodebook> codebook);
    // Attaches groups (null detaches), deleting the ones attached so far; sets or clears flag 4.
    void SetGroups(std::unique_ptr<CPhoneticGroups> groups);
    // Deletes every unit with its model and histograms; clears flag 2.
    void RemoveAllUnits();
    // Appends a unit; the dictionary takes it over. Returns its index.
    int AddUnit(std::unique_ptr<PhoneticUnit> unit);

    // The index of the first unit of index 0..127 with exactly that name; 255 for null, an empty
    // dictionary or no match.
    unsigned char FindUnit(const char* name) const;
    // The name of unit 0..127; null otherwise.
    const char* GetUnitName(int unit) const;
    // 1 when 0 <= index < unit count, else 0.
    int IsValidUnitIndex(signed char index) const;
    // The unit's unvoiced byte; 0 outside the table.
    unsigned char IsUnitUnvoiced(unsigned char unit) const;
    // The number of states of unit 0..127's model; 0 without a model or outside the table.
    int GetUnitStateCount(int unit) const;
    // 1 when that unit exists and has exactly that name, else 0.
    int IsUnitNamed(unsigned char unit, const char* name) const;

    // Japanese syllables: part 0 the consonant's unit index, part 1 the vowel's; -1 for a syllable that is
    // no member of the group "Syllables", or another part. Builds the syllable table on first use.
    int GetSyllablePart(const char* syllable, int part);
    // 0 after building, 1 without units or groups or when the table already holds entries.
    int BuildSyllableTable();
    // 0 added, 1 refused (table full, or no member of that name in "Syllables").
    int AddSyllable(const char* syllable, const char* consonant, const char* vowel);

    int GetFlags() const { return flags_; }
    void SetFlags(int flags) { flags_ = flags; }
    int GetUnitCount() const { return static_cast<int>(units_.size()); }
    // Unit `index` over all units (also beyond 127); null outside the table.
    PhoneticUnit* GetUnit(int index) const;
    CCodebook* GetCodebook() const { return codebook_.get(); }
    CPhoneticGroups* GetGroups() const { return groups_.get(); }
    const std::vector<SyllableEntry>& GetSyllables() const { return syllables_; }

private:
    // The unit record of a one-byte index, or null for an index with bit 7 set or beyond the table.
    const PhoneticUnit* UnitOfIndex(int index) const;
    void ForgetSyllables();

    int flags_ = 0;
    std::vector<std::unique_ptr<PhoneticUnit>> units_;
    std::unique_ptr<CCodebook> codebook_;
    std::unique_ptr<CPhoneticGroups> groups_;
    int syllableCapacity_ = 0;
    bool syllablesBuilt_ = false;
    std::vector<SyllableEntry> syllables_;
};
