// The root of a singer database: a folder F/N of chunk files whose root record lies beside it in F/N.dat.
// It holds the phonetic dictionary (owned), the settings of "singer.inf" (Name, SamplingRate, Language)
// and the children "timbre" (CTimbreDB) and "voice" (CVoiceDB), which it owns.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/ChunkArray.h"
#include "core/KeyValueFile.h"
#include "recognition/PhoneticDictionary.h"

class CSmsAnalysisParams;
class CSmsFrame;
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

    // What Open does with a database that cannot be read whole: keep the parts that were read (a browser),
    // or give nothing (a workspace whose open database must stay as it was).
    enum class DamagedData { kKeepReadParts, kRefuse };
    // Opens the database whose "singer.inf" (or folder) is given: reads F/N.dat and the folders below,
    // then EnsureStructure. Null, with a message naming the file, when F/N.dat is missing, or when the tree
    // is damaged (a file or folder missing, cut or not a record of its place) under kRefuse. A damaged one
    // kept shows the message too and refuses every save, so that the parts it could not read (which
    // EnsureStructure may shadow with empty ones) stay on disk as they are.
    static std::unique_ptr<CSingerDB> Open(const std::string& infoFileOrFolder, int legacyLayout = 0,
                                           DamagedData damaged = DamagedData::kKeepReadParts);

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
    // and writes F/N.dat again. 0, or 1 with a message when a file cannot be written or the database was
    // opened damaged.
    int SaveFile(int legacyFlag) override;
    // Writes the whole root to F/N.dat: 0, or 1 when it cannot be created or the database was opened damaged.
    int WriteDataFile();

    // A deep copy of track that keeps only the residual components (and every other non-model one) goes
    // to *residual (the caller's); track itself loses its residual components. Frames kept in a frame file
    // are read into memory first. 0, or the code of a failed read of such a frame (nothing split).
    static int SplitResidualTrack(CSmsTrack* track, std::unique_ptr<CSmsTrack>* residual);

    // ---- Conversion jobs: they walk the whole database on the caller's thread behind the progress sink and
    // save after every PhU they change. A failed save stops the job with a message (the stored objects stay
    // attached, kept alive by the database until it goes). Each returns 0, or 1 when a save failed. ----
    // Articulations between two voiced phonemes with three regions: the middle one divided in two.
    int DivideVoicedArticulations();
    // Residual tracks re-cut at the EpR track's region starts where the two layouts differ.
    int CopyEpRSegmentationToResidual();
    // PhUs holding one combined track get an EpR and a residual track (SplitResidualTrack).
    int SplitTracks();
    // Residual tracks found among the direct children of the timbre models are removed.
    int FreeTimbreResiduals();
    // Residual tracks of templates whose residual comes from a residual model are removed.
    int RemoveResidualFromResModels();
    // Kept for the command that reads an older stored format; does nothing. Returns 0.
    int ConvertFormat() { return 0; }
    // Residual tracks re-analysed with a new hop (samples), window size (frame periods) and type (0..11).
    int ConvertResidual(int frameSize, int windowSize, int windowType);
    // *track synthesised, padded and re-analysed with the new settings, with the old region layout; left as
    // it is when the synthesis or the analysis gives nothing. 0, or 1 when it was left.
    int ReanalyzeResidualTrack(std::unique_ptr<CSmsTrack>* track, int frameSize, int windowSize, int windowType);
    // Whether a residual track's hop (2 x highest frequency x frame period, rounded), window size (whole frame
    // periods) or window type differs from the wanted ones.
    static bool ResidualNeedsConversion(const CSmsTrack& track, int frameSize, int windowSize, int windowType);
    // Waveform levels (feature word 6) of the EpR tracks (and timbre frames) and of the residual tracks.
    int CalculateEpRWaveformAmplitudes();
    int CalculateResWaveformAmplitudes();
    // Stationary and articulation EpR tracks re-analysed from their sounds along their pitch, carrying the
    // old EpR model; ConvertToSpp also removes the residual track. settings are the workspace's analysis
    // set: its SPP values stay, its DefaultPitch envelope is restored.
    int ConvertToSpp(CSmsAnalysisParams* settings);
    int ReanalyzeSinesWithPitch(CSmsAnalysisParams* settings);
    // Strips the stationary and articulation tracks for SPP without re-analysis (settings unused).
    int RemoveResidual(CSmsAnalysisParams* settings);
    // Articulation frames get the fundamental of their first 15 partials as their pitch.
    int ForcePitchToFundamental();
    // The old frame whose EpR model new frame `frame` of newCount takes from oldCount frames: proportional in
    // time, round(frame x oldCount / newCount) with halves up, at most oldCount - 1.
    static int SppFrameMatch(int frame, int newCount, int oldCount);
    // One frame's pitch from its first 15 pitch-normalised partials, all partials rescaled to it; stored in
    // the unit the frame's pitch-unit bit names. 1 when the frame was changed.
    static int ForceFramePitchToFundamental(CSmsFrame* frame);
    // Copies the database into "<name>_NEW" beside it under newDictionary: phonemeMap[old unit] is the new
    // unit (-1: not copied, listed in the closing message). Timbre frames, articulations and stationary
    // templates are copied; note and vibrato templates are not. 0, or 1 when refused (path, map, folder)
    // or a save failed.
    int ChangeDictionary(std::unique_ptr<CPhoneticDictionary> newDictionary, const std::vector<int>& phonemeMap);

    // The save after a job changed a PhU: true when saved. Otherwise the objects handed in (attached to the
    // tree) are kept alive by the database, a message says the job stops, and false.
    template <typename... T> bool SaveAfterChange(std::unique_ptr<T>&... attached)
    {
        if (SaveFile(0) == 0)
            return true;
        (KeepAttached(std::unique_ptr<CChunk>(attached.release())), ...);
        ReportStoppedJob();
        return false;
    }
    void KeepAttached(std::unique_ptr<CChunk> object);
    static void ReportStoppedJob();

    // Open kept it although damaged: every save is refused.
    bool WasOpenedDamaged() const { return openedDamaged_; }
    // A file of the tree that a read after Open found missing or damaged (the sounds and model tracks of
    // the templates are read on demand from their unit and list files): the database is damaged from then
    // on, every save is refused and a score is not sung with it. The first such file is kept.
    void NoteDamagedRead(const std::string& path, bool missing);
    // Whether that file was noted (its message was then given).
    bool IsDamagedReadNoted(const std::string& path) const { return damagedReadFiles_.count(path) != 0; }
    // That file ("" while none was found) and what was found: "the file <path> is missing" or "... is
    // damaged" ("" while none was found).
    const std::string& GetDamagedReadFile() const { return damagedReadFile_; }
    std::string DamagedReadText() const;
    // Opened damaged, or damaged since: nothing of it is saved.
    bool IsDamaged() const { return openedDamaged_ || !damagedReadFile_.empty(); }

    CTimbreDB* GetTimbreDB() const;
    CVoiceDB* GetVoiceDB() const;
    CPhoneticDictionary* GetDictionary() const { return dictionary_.get(); }
    // The database folder with a trailing "/".
    std::string GetFolderPath() const { return GetPath(); }

    // A stamp that changes with every save of the database or of its voice database (the commands that add,
    // remove or replace a PhU save) and that no other database shares: what is derived from the templates
    // (cached template lengths) compares it to notice an edit made in place.
    uint64_t GetEditStamp() const { return editStamp_; }
    // Gives the database a new edit stamp.
    void NoteEdit() { editStamp_ = NewEditStamp(); }

    int8_t language;
    float samplingRate;
    std::string languageName;
    std::string singerName;

private:
    // A stamp no database has had before.
    static uint64_t NewEditStamp();
    // Adds the classes of the database's language to a dictionary without them.
    void AddPhonemeClasses();

    std::unique_ptr<CPhoneticDictionary> dictionary_;
    CKeyValueFile settings_;
    uint64_t editStamp_ = NewEditStamp();
    // Kept by Open although damaged: nothing of it is saved.
    bool openedDamaged_ = false;
    // The first file a read after Open found missing or damaged.
    std::string damagedReadFile_;
    bool damagedReadMissing_ = false;
    std::set<std::string> damagedReadFiles_; // every file noted

    // Objects still attached to the tree after a failed save; destroyed after the tree.
    std::vector<std::unique_ptr<CChunk>> kept_;
};
