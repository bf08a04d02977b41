// The root of a singer database: a folder F/N of chunk files whose root record lies beside it in F/N.dat.
// It holds the phonetic dictionary (owned), the settings of "singer.inf" (Name, SamplingRate, Language)
// and the children "timbre" (CTimbreDB) and "voice" (CVoiceDB), which it owns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/ChunkArray.h"
#include "core/KeyValueFile.h"
#include "recognition/PhoneticDictionary.h"

class CSmsTrack;
class CTimbreDB;
class CVoiceDB;

class CSingerDB : public CChunkArray {
public:
    // Language codes.
    static constexpr int kEnglish = 0;
    static constexpr int kJapanese = 1;
    static constexpr int kSpanish = 2;
    static constexpr int kCatalan = 3;
    static constexpr const char* kInfoFile = "singer.inf";

    // "english", "japanese", "spanish", "catalan" for 0..3; null otherwise.
    static const char* LanguageName(int language);

    // The node is named folder + "/" (when folder does not end in one) + name; the settings get their
    // defaults ("Undefined", the rate, the language's name; no Language entry for a code outside 0..3).
    CSingerDB(std::unique_ptr<CPhoneticDictionary> dictionary, const std::string& folder, const std::string& name,
              float samplingRate, int language);
    ~CSingerDB() override;

    // Opens the database whose "singer.inf" (or folder) is given: reads F/N.dat and the folders below,
    // then EnsureStructure. Null, with a message naming the file, when F/N.dat is missing or damaged.
    static std::unique_ptr<CSingerDB> Open(const std::string& infoFileOrFolder, int legacyLayout = 0);

    // Adds "timbre" and "voice" when missing and completes both from the dictionary. Returns 0.
    int EnsureStructure();
    // Creates the database folder (an existing one is no failure); 1 when it cannot be made.
    int MakeFolder();
    // "singer.inf" in the database folder: 0, or 1 when it cannot be read or written.
    int ReadInfoFile();
    int WriteInfoFile();
    // Body: writes "singer.inf", then the dictionary's record when there is one; reading reads
    // "singer.inf" and the dictionary (a damaged dictionary leaves the current one).
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;
    // Saves the tree (files that need it), then gives the dictionary its phoneme classes when it has none
    // and writes F/N.dat again. 0, or 1 with a message when a file cannot be written.
    int SaveFile(int legacyFlag) override;
    // Writes the whole root to F/N.dat: 0, or 1 when it cannot be created.
    int WriteDataFile();

    // A deep copy of track that keeps only the residual components (and every other non-model one) goes
    // to *residual (the caller's); track itself loses its residual components. Returns 0.
    static int SplitResidualTrack(CSmsTrack* track, std::unique_ptr<CSmsTrack>* residual);

    CTimbreDB* GetTimbreDB() const;
    CVoiceDB* GetVoiceDB() const;
    CPhoneticDictionary* GetDictionary() const { return dictionary_.get(); }
    // The database folder with a trailing "/".
    std::string GetFolderPath() const { return GetPath(); }

    int8_t language;
    float samplingRate;
    std::string languageName;
    std::string singerName;

private:
    // Adds the classes of the database's language to a dictionary without them.
    void AddPhonemeClasses();

    std::unique_ptr<CPhoneticDictionary> dictionary_;
    CKeyValueFile settings_;
};
