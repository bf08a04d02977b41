/*
 * Loads, saves and queries the table of phonetic units, and derives a small Japanese syllable
 * table from it. Units come from a text description or from a chunk body, where fixed-size unit
 * records precede the optional models, codebook and groups announced by the flags. Lookups by
 * one-byte index go through UnitOfIndex, which turns an index outside 0 to 127 or past the table
 * into null. The syllable table is a cache over units and groups: it is built on demand and
 * dropped when the units are cleared or the groups are replaced.
 */
#include "recognition/PhoneticDictionary.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/ChunkFile.h"
#include "core/ChunkHeader.h"
#include "core/WholeFile.h"

namespace {

// These are the 18 + 4 + 4 + 4 + 1 = 31 bytes that WriteBody emits per unit: name, sample count,
// two histogram marks and the unvoiced byte. ReadBody checks the count against this size, so a
// change of the record must change both methods and this sum.
constexpr int kUnitRecordBytes = PhoneticUnit::kNameBytes + 4 + 4 + 4 + 1;
// A longer line is processed in pieces of this many bytes, so a token lying across the boundary is
// split into two.
constexpr size_t kMaxLine = 3999;
constexpr int kDefaultStates = 3;
constexpr size_t kMaxSyllableName = 19;
constexpr const char* kSyllableGroup = "Syllables";
// Because "=" is a separator, "nPhoneticUnits = 40" yields the two tokens "nPhoneticUnits" and
// "40". A tab does not separate.
constexpr const char* kSeparators = " ,=\r\n";

// The Japanese syllables the table offers, in order: syllable, consonant, vowel.
constexpr const char* kSyllables[][3] = {
    {"na", "n", "a"},   {"Ji", "J", "i"},  {"nM", "n", "M"},   {"ne", "n", "e"}, {"no", "n", "o"}, {"ma", "m", "a"},
    {"m'i", "m'", "i"}, {"mM", "m", "M"},  {"me", "m", "e"},   {"mo", "m", "o"}, {"ga", "g", "a"}, {"g'i", "g'", "i"},
    {"gM", "g", "M"},   {"ge", "g", "e"},  {"go", "g", "o"},   {"da", "d", "a"}, {"dM", "d", "M"}, {"de", "d", "e"},
    {"do", "d", "o"},   {"ba", "b", "a"},  {"b'i", "b'", "i"}, {"bM", "b", "M"}, {"be", "b", "e"}, {"bo", "b", "o"},
    {"4a", "4", "a"},   {"4'i", "4", "i"}, {"4M", "4", "aM"},  {"4e", "4", "e"}, {"4o", "4", "o"}, {"ja", "j", "a"},
    {"jM", "j", "M"},   {"jo", "j", "o"},  {"wa", "w", "a"},
};

// The returned views point into the caller's text and are valid only as long as that text is
// neither changed nor destroyed. Runs of separators produce no empty tokens.
std::vector<std::string_view> Tokens(std::string_view line)
{
    std::vector<std::string_view> tokens;
    size_t start = line.find_first_not_of(kSeparators);
    while (start != std::string_view::npos) {
        const size_t end = line.find_first_of(kSeparators, start);
        tokens.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
        start = end == std::string_view::npos ? end : line.find_first_not_of(kSeparators, end);
    }
    return tokens;
}

// A decimal number at the start of the text, as strtol reads it, clamped to the int range; 0 for none.
long long LeadingInteger(const std::string& text)
{
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return std::clamp<long long>(value, INT_MIN, INT_MAX);
}

// The unit count of the header: the number read as a decimal (fraction and exponent allowed), truncated.
int HeaderCount(std::string_view token)
{
    // The token is copied because strtod needs a terminating zero, which a view into the line does
    // not have. "1e2" gives 100 and "12.9" gives 12.
    const double value = std::strtod(std::string(token).c_str(), nullptr);
    // NaN would pass through the clamp unchanged, and converting it to int is undefined.
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::clamp(std::trunc(value), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// A unit token's name and number of states: only its first L = min(length + 1, 17) bytes count; "(" at a
// position p below L - 2 ends the name and starts the number, read up to ")" or the L-th byte; a number
// below 1, or no "(", gives 3 states.
void ParseUnitToken(std::string_view token, std::string* name, int* states)
{
    // For "a(5)" the length is 4, so counted is 5. The "(" at position 1 passes the test 1 + 2 <
    // 5, the name becomes "a", the number text "5)" is cut to "5", and the unit gets 5 states.
    const size_t counted = std::min(token.size() + 1, static_cast<size_t>(PhoneticUnit::kNameBytes - 1));
    const size_t open = token.find('(');
    *states = kDefaultStates;
    // A "(" at the very end of a token does not count: "a(" has counted 3, and 1 + 2 < 3 fails, so
    // the whole token becomes the name.
    if (open != std::string_view::npos && open + 2 < counted) {
        *name = std::string(token.substr(0, open));
        std::string number(token.substr(open + 1, counted - 1 - open));
        number = number.substr(0, number.find(')'));
        const long long k = LeadingInteger(number);
        if (k >= 1)
            *states = static_cast<int>(std::min<long long>(k, CPhoneticDictionary::kMaxUnitStates));
        return;
    }
    *name = std::string(token.substr(0, std::min(token.size(), counted)));
}

} // namespace

void PhoneticUnit::SetName(const std::string& text)
{
    // WriteBody stores the whole array, so the bytes after the text must be zero and not remains
    // of a longer earlier name. The copy stops one byte short of the array to keep a terminator.
    name.fill('\0');
    std::copy_n(text.begin(), std::min(text.size(), name.size() - 1), name.begin());
}

CPhoneticDictionary::CPhoneticDictionary() : CChunk(kTag)
{
}

CPhoneticDictionary::~CPhoneticDictionary() = default;

std::unique_ptr<CChunk> CPhoneticDictionary::CreateObject()
{
    return std::make_unique<CPhoneticDictionary>();
}

// Only ownership and the codebook flag change; units already in the table keep the models they
// have.
int CPhoneticDictionary::SetCodebook(std::unique_ptr<CCodebook> codebook)
{
    codebook_ = std::move(codebook);
    flags_ = codebook_ ? flags_ | kHasCodebook : flags_ & ~kHasCodebook;
    return 0;
}

// The groups get a pointer back to this dictionary so that they can resolve unit names. The
// syllable table depends on group membership, so it is dropped here.
void CPhoneticDictionary::SetGroups(std::unique_ptr<CPhoneticGroups> groups)
{
    groups_ = std::move(groups);
    if (groups_)
        groups_->SetDictionary(this);
    flags_ = groups_ ? flags_ | kHasGroups : flags_ & ~kHasGroups;
    ForgetSyllables();
}

// The syllable entries hold unit indices, which mean nothing once the units are gone.
void CPhoneticDictionary::RemoveAllUnits()
{
    units_.clear();
    flags_ &= ~kModelsStored;
    ForgetSyllables();
}

// The models flag is left alone, so WriteBody stores this unit's model only if that flag is set
// elsewhere.
int CPhoneticDictionary::AddUnit(std::unique_ptr<PhoneticUnit> unit)
{
    units_.push_back(std::move(unit));
    return GetUnitCount() - 1;
}

// Clearing syllablesBuilt_ is what lets the next GetSyllablePart build the table again.
void CPhoneticDictionary::ForgetSyllables()
{
    syllables_.clear();
    syllableCapacity_ = 0;
    syllablesBuilt_ = false;
}

PhoneticUnit* CPhoneticDictionary::GetUnit(int index) const
{
    return index >= 0 && index < GetUnitCount() ? units_[static_cast<size_t>(index)].get() : nullptr;
}

// Works line by line: the first significant line gives the unit count, section marks switch the
// voicing of the units that follow, and other lines list unit tokens. Fewer units than announced
// are accepted, while tokens beyond the count are ignored.
int CPhoneticDictionary::ReadDescription(const char* path)
{
    std::string text;
    if (!wholefile::Read(path, &text))
        return kCannotOpen;
    // The last byte of the file is not read: a description ends with a line end.
    text.resize(text.size() > 1 ? text.size() - 1 : 0);
    text.resize(std::strlen(text.c_str())); // the text ends at its first zero byte

    // The old units are removed only after the file has been read, so a failed open leaves the
    // dictionary as it was. A bad header is detected later and leaves it empty.
    RemoveAllUnits();
    unsigned char unvoiced = 0;
    bool header = false;
    long long count = 0;
    size_t position = 0;
    while (position < text.size()) {
        const size_t limit = std::min(text.size(), position + kMaxLine);
        const size_t feed = text.find('\n', position);
        // The line keeps its line feed, so it has at least one byte. That makes line.front() valid
        // below and moves position forward on each pass.
        const size_t end = feed != std::string::npos && feed < limit ? feed + 1 : limit;
        const std::string_view line(text.data() + position, end - position);
        position = end;
        if (line.front() == '\n' || line.front() == '\r' || line.front() == '/')
            continue;
        const std::vector<std::string_view> tokens = Tokens(line);
        if (!tokens.empty()) {
            if (!header) {
                if (tokens[0] != "nPhoneticUnits" || tokens.size() < 2)
                    return kBadHeader;
                count = HeaderCount(tokens[1]);
                header = true;
            } else if (tokens[0] == "##VOICED_SECTION") {
                unvoiced = 0;
            } else if (tokens[0] == "##UNVOICED_SECTION") {
                unvoiced = 1;
            } else {
                // The count is tested per token, so a line that lists more units than are still
                // due is cut off in the middle.
                for (size_t t = 0; t < tokens.size() && GetUnitCount() < count; ++t) {
                    auto unit = std::make_unique<PhoneticUnit>();
                    std::string name;
                    int states = kDefaultStates;
                    ParseUnitToken(tokens[t], &name, &states);
                    unit->SetName(name);
                    unit->unvoiced = unvoiced;
                    if (codebook_)
                        unit->model = std::make_unique<CHmm>(states, codebook_.get());
                    units_.push_back(std::move(unit));
                }
            }
        }
        // Also ends the loop right after the header when the count is 0 or negative.
        if (header && GetUnitCount() >= count)
            break;
    }
    if (codebook_)
        flags_ |= kModelsStored;
    return 0;
}

int CPhoneticDictionary::WriteBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    // A local copy is corrected, so the stored flags never announce a codebook or groups that are
    // not attached; a reader would otherwise look for a record that does not follow.
    int flags = flags_;
    if (!codebook_)
        flags &= ~kHasCodebook;
    if (!groups_)
        flags &= ~kHasGroups;
    const int count = GetUnitCount();
    file->WriteInt(&flags);
    file->WriteInt(&count);
    for (const std::unique_ptr<PhoneticUnit>& unit : units_) {
        file->WriteBuffer(unit->name.data(), PhoneticUnit::kNameBytes);
        file->WriteInt(&unit->samples);
        const int hasDuration = unit->durationHistogram ? 1 : 0;
        const int hasEnergy = unit->energyHistogram ? 1 : 0;
        file->WriteInt(&hasDuration);
        file->WriteInt(&hasEnergy);
        file->WriteBuffer(&unit->unvoiced, 1);
    }
    // Histograms are written only together with the models. Their marks in the unit records are
    // written either way.
    if (flags & kModelsStored) {
        for (const std::unique_ptr<PhoneticUnit>& unit : units_) {
            // A unit without a model keeps its place with an empty one, so that the reader stays in step.
            CHmm empty(0, 0, nullptr);
            (unit->model ? unit->model.get() : &empty)->Write(file);
            if (unit->durationHistogram)
                unit->durationHistogram->Write(file);
            if (unit->energyHistogram)
                unit->energyHistogram->Write(file);
        }
    }
    if (flags & kHasCodebook)
        codebook_->Write(file);
    if (flags & kHasGroups)
        groups_->Write(file);
    return 0;
}

int CPhoneticDictionary::ReadBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    RemoveAllUnits();
    // A failure is reported through the file's error state, not the return value, which stays 0.
    // Units and codebook are dropped, while groups attached before the read remain along with
    // their flag.
    auto fail = [&]() {
        file->SetError();
        RemoveAllUnits();
        codebook_.reset();
        flags_ = groups_ ? kHasGroups : 0;
        return 0;
    };
    int flags = 0;
    int count = 0;
    // Checking the count against the file before reserving keeps a corrupt count from causing a
    // huge allocation.
    if (file->ReadInt(&flags) != 4 || file->ReadInt(&count) != 4 || !file->CheckSize(count, kUnitRecordBytes))
        return fail();
    units_.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto unit = std::make_unique<PhoneticUnit>();
        int hasDuration = 0;
        int hasEnergy = 0;
        file->ReadBuffer(unit->name.data(), PhoneticUnit::kNameBytes);
        // The 18 bytes come straight from the file and might lack a terminator, which GetName's
        // callers rely on.
        unit->name.back() = '\0';
        file->ReadInt(&unit->samples);
        file->ReadInt(&hasDuration);
        file->ReadInt(&hasEnergy);
        file->ReadByte(&unit->unvoiced);
        // The empty envelopes mark which histogram records the second pass has to expect; their
        // contents are read there, after the unit records.
        if (hasDuration)
            unit->durationHistogram = std::make_unique<CEnvelope>();
        if (hasEnergy)
            unit->energyHistogram = std::make_unique<CEnvelope>();
        units_.push_back(std::move(unit));
    }
    // The order must mirror WriteBody: per unit the model, then the duration histogram, then the
    // energy histogram.
    if (flags & kModelsStored) {
        for (const std::unique_ptr<PhoneticUnit>& unit : units_) {
            unit->model = std::make_unique<CHmm>(0, 0, nullptr);
            if (ReadRecordOfTag(file, unit->model.get()) != 0 ||
                (unit->durationHistogram && ReadRecordOfTag(file, unit->durationHistogram.get()) != 0) ||
                (unit->energyHistogram && ReadRecordOfTag(file, unit->energyHistogram.get()) != 0))
                return fail();
        }
    }
    // The previous codebook goes even when the body brings none, unlike the groups, which are
    // replaced only when the body has some.
    codebook_.reset();
    if (flags & kHasCodebook) {
        auto codebook = std::make_unique<CCodebook>();
        if (ReadRecordOfTag(file, codebook.get()) != 0)
            return fail();
        codebook_ = std::move(codebook);
    }
    // Groups come last because reading them looks up member names and state counts in the units
    // and models loaded above. They are read into a local object, so a failure does not destroy
    // the groups attached so far.
    if (flags & kHasGroups) {
        auto groups = std::make_unique<CPhoneticGroups>(this);
        if (ReadRecordOfTag(file, groups.get()) != 0)
            return fail();
        groups_ = std::move(groups);
    }
    flags_ = flags;
    if (!groups_)
        flags_ &= ~kHasGroups;
    ForgetSyllables();
    return 0;
}

const PhoneticUnit* CPhoneticDictionary::UnitOfIndex(int index) const
{
    if (index < 0 || index > 127 || index >= GetUnitCount())
        return nullptr;
    return units_[static_cast<size_t>(index)].get();
}

unsigned char CPhoneticDictionary::FindUnit(const char* name) const
{
    if (!name)
        return kNoUnit;
    // Stopping at 128 units keeps a found index free of bit 7, so it cannot be mistaken for
    // kNoUnit.
    const int reach = std::min(GetUnitCount(), 128);
    for (int i = 0; i < reach; ++i)
        if (std::strcmp(units_[static_cast<size_t>(i)]->GetName(), name) == 0)
            return static_cast<unsigned char>(i);
    return kNoUnit;
}

const char* CPhoneticDictionary::GetUnitName(int unit) const
{
    const PhoneticUnit* record = UnitOfIndex(unit);
    return record ? record->GetName() : nullptr;
}

int CPhoneticDictionary::IsValidUnitIndex(signed char index) const
{
    // An index byte with bit 7 set arrives here as a negative number and is rejected by the first
    // test.
    return index >= 0 && index < GetUnitCount() ? 1 : 0;
}

unsigned char CPhoneticDictionary::IsUnitUnvoiced(unsigned char unit) const
{
    const PhoneticUnit* record = UnitOfIndex(unit);
    return record ? record->unvoiced : 0;
}

int CPhoneticDictionary::GetUnitStateCount(int unit) const
{
    const PhoneticUnit* record = UnitOfIndex(unit);
    return record && record->model ? record->model->GetStateCount() : 0;
}

int CPhoneticDictionary::IsUnitNamed(unsigned char unit, const char* name) const
{
    const PhoneticUnit* record = UnitOfIndex(unit);
    return record && name && std::strcmp(record->GetName(), name) == 0 ? 1 : 0;
}

// The capacity is the number of units whose index belongs to the group "Syllables". With a
// capacity of 2, only the first two syllables of kSyllables that are members by name get in.
int CPhoneticDictionary::BuildSyllableTable()
{
    if (units_.empty() || !groups_ || !syllables_.empty())
        return 1;
    syllableCapacity_ = 0;
    for (int i = 0; i < GetUnitCount(); ++i)
        syllableCapacity_ += groups_->IsUnitInGroup(i, kSyllableGroup);
    // Set even if no syllable is added afterwards, so that GetSyllablePart does not repeat the
    // build on each call.
    syllablesBuilt_ = true;
    for (const auto& syllable : kSyllables)
        AddSyllable(syllable[0], syllable[1], syllable[2]);
    return 0;
}

int CPhoneticDictionary::AddSyllable(const char* syllable, const char* consonant, const char* vowel)
{
    if (!syllable || !groups_ || static_cast<int>(syllables_.size()) >= syllableCapacity_ ||
        !groups_->IsNameInGroup(syllable, kSyllableGroup))
        return 1;
    SyllableEntry entry;
    entry.name = std::string(syllable).substr(0, kMaxSyllableName);
    // The cast to signed char turns kNoUnit, 255, into -1, the value SyllableEntry uses for a
    // missing part. Indices 0 to 127 pass unchanged.
    entry.consonant = static_cast<signed char>(FindUnit(consonant));
    entry.vowel = static_cast<signed char>(FindUnit(vowel));
    syllables_.push_back(std::move(entry));
    return 0;
}

// Membership is tested before the table is built, so an unknown syllable costs no build. A member
// of the group that is not in kSyllables has no entry and ends at the final -1.
int CPhoneticDictionary::GetSyllablePart(const char* syllable, int part)
{
    if (!syllable || units_.empty() || !groups_ || !groups_->IsNameInGroup(syllable, kSyllableGroup))
        return -1;
    if (!syllablesBuilt_)
        BuildSyllableTable();
    if (part != 0 && part != 1)
        return -1;
    for (const SyllableEntry& entry : syllables_)
        if (entry.name == syllable)
            return part == 0 ? entry.consonant : entry.vowel;
    return -1;
}
