/*
 * Opens, completes and saves a singer database: a folder-mode chunk tree with a timbre and a voice
 * child, a phonetic dictionary and an info file of settings. Open finishes an interrupted save,
 * reads the tree, decides what to do about damage and only then lets EnsureStructure create what
 * is absent. The base class's read and save work with ReadBody and WriteBody, which handle the
 * info file and the dictionary. Damage found while opening or reading later is remembered, and
 * SaveFile refuses to write such a database.
 */
#include "singerdb/SingerDB.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/ChunkFile.h"
#include "core/ChunkHeader.h"
#include "core/ChunkSaveJournal.h"
#include "core/WholeFile.h"
#include "platform/MessageSink.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/PhoneticGroups.h"
#include "singerdb/PhonemeClasses.h"
#include "singerdb/TimbreDB.h"
#include "singerdb/VoiceDB.h"

namespace {

// LanguageName indexes this table with the language code, so the order must match the codes.
constexpr const char* kLanguageNames[] = {"english", "japanese", "spanish", "catalan"};
constexpr const char* kTimbreName = "timbre";
constexpr const char* kVoiceName = "voice";

std::string JoinFolder(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\')
        return folder + name;
    return folder + "/" + name;
}

} // namespace

const char* CSingerDB::LanguageName(int language)
{
    return language >= 0 && language <= 3 ? kLanguageNames[language] : nullptr;
}

CSingerDB::CSingerDB(std::unique_ptr<CPhoneticDictionary> dictionary, const std::string& folder,
                     const std::string& name, float rate, int languageCode)
    : CChunkArray(ChunkTag("ARR "), /*ownsChildren=*/1, 0, 4), language(static_cast<int8_t>(languageCode)),
      samplingRate(rate), dictionary_(std::move(dictionary))
{
    SetFolderMode(1);
    SetName(JoinFolder(folder, name).c_str());
    // The settings are bound to the addresses of these members: reading the info file fills them
    // and writing takes their current values. A language code outside 0..3 binds no Language
    // entry.
    settings_.AddString("Name", &singerName, "Undefined");
    settings_.AddFloat("SamplingRate", &samplingRate, rate);
    if (const char* languageText = LanguageName(languageCode))
        settings_.AddString("Language", &languageName, languageText);
}

CSingerDB::~CSingerDB()
{
    // The tree goes first: its nodes let go of the kept objects they still borrow.
    while (GetChildCount() > 0) {
        // Each child is taken out of the array before it is deleted, so the array never holds a
        // dangling pointer. Going from the end keeps the remaining indices unchanged.
        CChunk* child = GetChildAt(GetChildCount() - 1);
        RemoveChild(GetChildCount() - 1);
        delete child;
    }
    kept_.clear();
}

void CSingerDB::KeepAttached(std::unique_ptr<CChunk> object)
{
    // Takes ownership; a null object is ignored. What is kept here outlives the tree, whose nodes
    // may still borrow it.
    if (object)
        kept_.push_back(std::move(object));
}

void CSingerDB::ReportStoppedJob()
{
    platform::messages().show("The job stopped: the singer database could not be saved. The PhUs treated before "
                              "are saved.");
}

namespace {

// What a refusal says of the file or folder the read found missing or damaged.
std::string DamageText(const std::string& path, bool missing)
{
    // A trailing slash marks a folder: "db/voice/" with missing set gives "the folder db/voice is
    // missing". The size test keeps a lone "/" from becoming an empty name.
    const bool folder = !path.empty() && path.back() == '/';
    std::string shown = path;
    if (folder && shown.size() > 1)
        shown.pop_back();
    return std::string(folder ? "the folder " : "the file ") + shown + (missing ? " is missing" : " is damaged");
}

} // namespace

std::unique_ptr<CSingerDB> CSingerDB::Open(const std::string& infoFileOrFolder, int legacyLayout, DamagedData damaged)
{
    std::filesystem::path folder(infoFileOrFolder);
    // Both forms lead to the same name: "singers/anna/x.inf" and "singers/anna/" become
    // "singers/anna", with name "anna" in folder "singers". The trailing slashes have to go
    // because filename() of a path ending in one is empty.
    if (folder.extension() == ".inf")
        folder = folder.parent_path();
    std::string text = folder.generic_string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const std::filesystem::path path(text);
    // The rate and language given here are only starting values; ReadInfoFile replaces them with
    // those of the info file when there is one.
    auto db = std::make_unique<CSingerDB>(nullptr, path.parent_path().generic_string(),
                                          path.filename().generic_string(), 44100.0f, kJapanese);
    // A save cut short is finished (or, not yet committed, dropped) before anything is read.
    std::string blocked;
    if (CChunkSaveJournal::Recover(CChunkSaveJournal::PathFor(db.get()), &blocked) != 0) {
        platform::ShowFormattedMessage("The singer database %s is damaged and cannot be opened: %s (a save was cut "
                                       "short and cannot be finished).",
                                       text.c_str(), DamageText(blocked, /*missing=*/false).c_str());
        return nullptr;
    }
    std::unique_ptr<CChunkFile> file = db->OpenDatFile();
    if (!file) {
        platform::ShowFormattedMessage("Cannot open the singer database file %s.dat", text.c_str());
        return nullptr;
    }
    file->legacyLayout = legacyLayout;
    // The children are checked only after a successful read of a folder-mode root, and a missing
    // timbre is reported before a missing voice. Read may also have noted damage in the file
    // object itself, which is why the test below asks the file and not the result.
    const int read = db->Read(file.get());
    // Every database the system saves is a folder-mode root with both children.
    if (read != 0 || !db->IsFolderMode())
        file->NoteDamagedFile(text + ".dat", /*missing=*/false);
    else if (!db->GetTimbreDB())
        file->NoteDamagedFile(db->GetFolderPath() + kTimbreName + ".dat", /*missing=*/true);
    else if (!db->GetVoiceDB())
        file->NoteDamagedFile(db->GetFolderPath() + kVoiceName + ".dat", /*missing=*/true);
    if (!file->GetDamagedFile().empty()) {
        const std::string damage = DamageText(file->GetDamagedFile(), file->IsDamagedFileMissing());
        if (damaged == DamagedData::kRefuse) {
            platform::ShowFormattedMessage("The singer database %s is damaged and cannot be opened: %s.", text.c_str(),
                                           damage.c_str());
            return nullptr;
        }
        platform::ShowFormattedMessage("The singer database %s is damaged: %s. The parts that could be read are "
                                       "shown; the database cannot be saved.",
                                       text.c_str(), damage.c_str());
        // SaveFile checks this flag, so the partly read tree cannot overwrite the data on disk.
        db->openedDamaged_ = true;
    }
    // This must follow the damage checks: it creates an absent timbre or voice, and run earlier it
    // would hide that they were missing.
    db->EnsureStructure();
    return db;
}

void CSingerDB::NoteDamagedRead(const std::string& path, bool missing)
{
    // Every path goes into the set, but only the first one, with its missing flag, is kept for the
    // text shown to the user.
    damagedReadFiles_.insert(path);
    if (damagedReadFile_.empty()) {
        damagedReadFile_ = path;
        damagedReadMissing_ = missing;
    }
}

std::string CSingerDB::DamagedReadText() const
{
    return damagedReadFile_.empty() ? std::string() : DamageText(damagedReadFile_, damagedReadMissing_);
}

CTimbreDB* CSingerDB::GetTimbreDB() const
{
    // The cast gives null for a child of this name that has another type, so callers treat it like
    // an absent one.
    return dynamic_cast<CTimbreDB*>(FindChild(kTimbreName));
}

CVoiceDB* CSingerDB::GetVoiceDB() const
{
    return dynamic_cast<CVoiceDB*>(FindChild(kVoiceName));
}

int CSingerDB::EnsureStructure()
{
    // A second call finds the children already there and adds none. A new child and the root are
    // both marked modified so that the next save includes them. The array owns its children, so
    // the raw pointers are not deleted here.
    CTimbreDB* timbre = GetTimbreDB();
    if (!timbre) {
        timbre = new CTimbreDB;
        timbre->SetName(kTimbreName);
        timbre->SetModified(1);
        AddChild(timbre);
        SetModified(1);
    }
    timbre->EnsureModels();
    CVoiceDB* voice = GetVoiceDB();
    if (!voice) {
        voice = new CVoiceDB;
        voice->SetName(kVoiceName);
        voice->SetModified(1);
        AddChild(voice);
        SetModified(1);
    }
    voice->EnsureStructure(dictionary_.get());
    return 0;
}

int CSingerDB::MakeFolder()
{
    std::error_code error;
    // The path ends in a separator, which is cut off; it must not be empty, since pop_back needs a
    // character. The result of create_directories is not used: a folder that already exists is as
    // good as a new one, and the directory test decides.
    std::string folder = GetPath();
    folder.pop_back();
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error) ? 0 : 1;
}

int CSingerDB::ReadInfoFile()
{
    const std::string path = GetPath() + kInfoFile;
    if (!std::filesystem::is_regular_file(path))
        return 1;
    settings_.Read(path.c_str());
    if (languageName == "catalan")
        language = kCatalan;
    else if (languageName == "english")
        language = kEnglish;
    else if (languageName == "japanese")
        language = kJapanese;
    else {
        // Any other text, including a different spelling of a known name, counts as Spanish. The
        // name is rewritten too, so that it agrees with the code when the info file is next
        // written.
        languageName = "spanish";
        language = kSpanish;
    }
    return 0;
}

int CSingerDB::WriteInfoFile()
{
    const std::string path = GetPath() + kInfoFile;
    // Within a save the file changes with the rest of the database, or not at all.
    if (CChunkSaveJournal* save = CChunkSaveJournal::Current()) {
        // The new text is compared with the file on disk, and an unchanged info file is left out
        // of the save.
        const std::string text = settings_.Format();
        std::string stored;
        if (wholefile::Read(path.c_str(), &stored) && stored == text)
            return 0;
        return save->StageNewFile(path, text) ? 0 : 1;
    }
    settings_.Write(path.c_str());
    return settings_.GetError() ? 1 : 0;
}

int CSingerDB::WriteBody(CChunkFile* file)
{
    const int result = WriteInfoFile();
    if (dictionary_)
        dictionary_->Write(file);
    return result;
}

int CSingerDB::ReadBody(CChunkFile* file)
{
    const int result = ReadInfoFile();
    if (!file->IsOpen() || file->GetBytesLeft() < 8)
        return result; // saved without a dictionary
    // The dictionary is read into a local object first; if that fails, the database keeps the one
    // it had. A missing info file does not stop the reading, but its result 1 is still returned.
    auto dictionary = std::make_unique<CPhoneticDictionary>();
    if (ReadRecordOfTag(file, dictionary.get()) != 0)
        return 1;
    dictionary_ = std::move(dictionary);
    return result;
}

void CSingerDB::AddPhonemeClasses()
{
    // Needs a dictionary. The counter has to advance once per AddGroup, because AddMember names
    // its group by index. Names and members are copied into strings, since a string_view need not
    // end in a null character. The dictionary takes the groups only when they are complete.
    auto groups = std::make_unique<CPhoneticGroups>(dictionary_.get());
    int group = 0;
    for (const PhonemeClass& phonemeClass : PhonemeClassesOf(language)) {
        groups->AddGroup(std::string(phonemeClass.name).c_str());
        for (std::string_view member : phonemeClass.members)
            groups->AddMember(group, std::string(member).c_str());
        ++group;
    }
    dictionary_->SetGroups(std::move(groups));
}

uint64_t CSingerDB::NewEditStamp()
{
    // The counter is shared by all databases in the process and starts at 1: calls return 1, 2, 3
    // and so on, and two threads never get the same stamp.
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1);
}

int CSingerDB::SaveFile(int legacyFlag)
{
    NoteEdit();
    if (openedDamaged_) {
        platform::ShowFormattedMessage("The singer database %s was opened damaged and cannot be saved.",
                                       GetName() ? GetName() : "");
        return 1;
    }
    if (IsDamaged()) {
        platform::ShowFormattedMessage("The singer database %s is damaged (%s) and cannot be saved.",
                                       GetName() ? GetName() : "", DamagedReadText().c_str());
        return 1;
    }
    if (CChunkArray::SaveFile(legacyFlag) != 0) {
        platform::ShowFormattedMessage("Cannot save the singer database %s", GetName() ? GetName() : "");
        return 1;
    }
    // The groups are added only after the first save has succeeded, and then the data file is
    // written a second time to include them. A dictionary that already has groups is saved once.
    if (dictionary_ && !(dictionary_->GetFlags() & CPhoneticDictionary::kHasGroups)) {
        AddPhonemeClasses();
        if (WriteDataFile() != 0) {
            platform::ShowFormattedMessage("Cannot save the singer database %s", GetName() ? GetName() : "");
            return 1;
        }
    }
    return 0;
}

int CSingerDB::WriteDataFile()
{
    if (IsDamaged())
        return 1;
    // The root is marked modified because a change in the dictionary alone, such as new groups,
    // must be written too. The base class's save is called directly: this class's SaveFile calls
    // WriteDataFile itself and would recurse. No message is shown here; the caller reports the 1.
    SetModified(1);
    return CChunkArray::SaveFile(0) != 0 ? 1 : 0;
}
