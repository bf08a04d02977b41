// Builds a singer database from recordings as a user of the workbench would: each recording is analysed
// with the singer-database analysis preset, the EpR model is fitted to its voiced frames, the track is
// cut into regions (leading silence, the template's parts, trailing silence) and the result is added
// through the database's building operations (AddRegionToDatabase, AddFrameToTimbreModel).
//
//   lumeros_build_singerdb <parent folder> <name> <dictionary description> <manifest> [--language N]
//                          [--repeat N] [--epr <folder>] [--convert]
//
// Manifest lines (blank lines and lines starting with # are skipped; paths relative to the manifest):
//   stationary <category> <phoneme> <sound file>
//   articulation <begin phoneme> <end phoneme> <sound file>
// A stationary recording also gives one timbre frame (the middle of its steady part) under "pitch".
// --repeat adds every template that many times (for benchmarks). --epr also writes the EpR singing
// material into the folder: "template.sms", a singer-template file whose regions are the phoneme
// templates (per phoneme the middle frame of each recording, by rising pitch; unvoiced consonants keyed
// by hoarseness 0..1), and "phonetic.sms", a phonetic track singing "a m a", "a e i" and "s a" with
// pitches and levels. --convert stores each analysed track whole as the PhU's only track and cuts
// articulations between two voiced phonemes into three regions (silence, the transition centred on the
// consonant-to-vowel boundary, the rest of the vowel), as older databases held them, and ends the build with
// the conversion jobs SplitTracks (residual tracks split from the EpR tracks) and DivideVoicedArticulations
// (the transition divided in two at its middle, the phoneme boundary). Exit code 0 on success.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/SmsAnalyzer.h"
#include "core/SmsAnalysisParams.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBBuilding.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TimbreDB.h"
#include "singerdb/TimbreModel.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"

namespace {

struct Recording {
    std::unique_ptr<CSound> sound;
    std::unique_ptr<CSmsFile> analysis;
    std::unique_ptr<CSmsTrack> track;    // cut into regions, the EpR track
    std::unique_ptr<CSmsTrack> residual; // a copy of it, the residual track
    double seconds = 0.0;
};

struct FrameAt {
    double time;
    const CSmsFrame* frame;
};

std::vector<FrameAt> FramesOf(const CSmsTrack& track)
{
    std::vector<FrameAt> frames;
    for (int r = 0; r < track.GetRegionCount(); ++r) {
        const CSmsRegion* region = track.GetRegion(r);
        for (int i = 0; i < region->GetFrameCount(); ++i)
            frames.push_back({track.GetRegionStart(r) + region->GetFrame(i)->GetTime(), region->GetFrame(i)});
    }
    return frames;
}

bool Voiced(const CSmsFrame* frame)
{
    return (frame->GetFlags() & CSmsFrame::Pitch) && frame->GetPitch() > 0.0f;
}

// A new track with source's header and its frames cut at the boundaries (ascending, from 0) into regions
// of the given kinds.
std::unique_ptr<CSmsTrack> CutTrack(const CSmsTrack& source, const std::vector<double>& bounds,
                                    const std::vector<int>& kinds)
{
    auto track = std::make_unique<CSmsTrack>();
    track->SetNyquistFrequency(source.GetNyquistFrequency());
    track->SetFramePeriod(source.GetFramePeriod());
    track->SetResidualModel(source.GetResidualModel());
    track->SetWindowType(source.GetWindowType());
    const std::vector<FrameAt> frames = FramesOf(source);
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetKind(kinds[k]);
        for (const FrameAt& at : frames) {
            if (at.time < bounds[k] - 1e-9 || at.time >= bounds[k + 1] - 1e-9)
                continue;
            auto frame = std::make_unique<CSmsFrame>();
            at.frame->CopyTo(frame.get(), CSmsFrame::kComponentBits, 1);
            frame->SetTime(at.time - bounds[k]);
            region->AddFrame(std::move(frame));
        }
        region->SetDuration(bounds[k + 1] - bounds[k]);
        track->AddRegion(std::move(region), -1);
    }
    return track;
}

// Analyses the sound with the preset and fits row 0 of the EpR model to every voiced frame.
bool Analyse(Recording* recording)
{
    CSmsAnalysisParams params;
    ApplySingerDBAnalysisPreset(&params);
    CSmsRegionAnalyzer analyzer(recording->sound->GetSampleRate(), &params);
    recording->analysis = std::make_unique<CSmsFile>();
    if (analyzer.AnalyzeSound(recording->sound.get(), recording->analysis.get(), 0, nullptr) != 0)
        return false;
    CSmsTrack* track = recording->analysis->GetTrack(-1, -1);
    if (!track)
        return false;
    const float nyquist = track->GetNyquistFrequency();
    for (const FrameAt& at : FramesOf(*track)) {
        auto* frame = const_cast<CSmsFrame*>(at.frame);
        if (!Voiced(frame))
            continue;
        if (!frame->GetSpectralShape())
            frame->Normalize(3, nyquist, 1);
        frame->EstimateEpRModel(0, nyquist, 1000.0f);
    }
    return true;
}

// The sounding part: frames whose level lies within 30 dB of the loudest; [first, last] times.
bool SoundingSpan(const std::vector<FrameAt>& frames, double* first, double* last)
{
    float loudest = -1e30f;
    for (const FrameAt& at : frames)
        loudest = std::max(loudest, at.frame->GetLevel());
    bool found = false;
    for (const FrameAt& at : frames) {
        if (at.frame->GetLevel() < loudest - 30.0f)
            continue;
        if (!found)
            *first = at.time;
        *last = at.time;
        found = true;
    }
    return found && *last > *first;
}

// The first whole number of frame periods at or after t: tracks end on the frame grid, so that copying
// a region layout between two tracks keeps every duration.
double OnFrameGrid(double t, double period)
{
    return period > 0.0 ? std::ceil(t / period - 1e-6) * period : t;
}

// Stationary: silence, the steady voiced middle (the voiced span less 15% at each end), the rest.
std::unique_ptr<CSmsTrack> CutStationary(const CSmsTrack& track, double seconds)
{
    std::vector<FrameAt> frames = FramesOf(track);
    double first = 0.0, last = 0.0;
    bool found = false;
    for (const FrameAt& at : frames)
        if (Voiced(at.frame)) {
            if (!found)
                first = at.time;
            last = at.time;
            found = true;
        }
    if (!found || last - first < 0.1)
        return nullptr;
    const double margin = 0.15 * (last - first);
    const double period = track.GetFramePeriod();
    const double a = std::round((first + margin) / period) * period;
    const double b = std::round((last - margin) / period) * period;
    const double end = OnFrameGrid(std::max(seconds, b + period), period);
    return CutTrack(track, {0.0, a, b, end},
                    {CSmsRegion::kSilence, CSmsRegion::kVoicedSteadyState, CSmsRegion::kSilence});
}

// Articulation: silence, the consonant, the vowel, silence. The consonant ends at the steepest level rise
// (over three frames) in the first 40% of the sounding part.
std::unique_ptr<CSmsTrack> CutArticulation(const CSmsTrack& track, double seconds, bool voicedConsonant,
                                           bool threeRegions)
{
    const std::vector<FrameAt> frames = FramesOf(track);
    double onset = 0.0, end = 0.0;
    if (!SoundingSpan(frames, &onset, &end))
        return nullptr;
    double boundary = -1.0;
    const double limit = onset + 0.4 * (end - onset);
    float steepest = -1e30f;
    for (size_t i = 3; i < frames.size(); ++i) {
        if (frames[i].time <= onset + 2 * track.GetFramePeriod() || frames[i].time > limit)
            continue;
        const float rise = frames[i].frame->GetLevel() - frames[i - 3].frame->GetLevel();
        if (rise > steepest) {
            steepest = rise;
            boundary = frames[i].time;
        }
    }
    const double period = track.GetFramePeriod();
    if (boundary <= onset + period || boundary >= end - period)
        return nullptr;
    const double stop = OnFrameGrid(std::max(seconds, end + 2 * period), period);
    if (threeRegions) {
        // The middle region is halved by the conversion job, so it is centred on the boundary.
        const double middleEnd = std::min(2.0 * boundary - onset, end + period);
        return CutTrack(track, {0.0, onset, middleEnd, stop},
                        {CSmsRegion::kSilence, CSmsRegion::kVoicedArticulation,
                         middleEnd < end ? CSmsRegion::kVoicedSteadyState : CSmsRegion::kSilence});
    }
    return CutTrack(track, {0.0, onset, boundary, end + period, stop},
                    {CSmsRegion::kSilence,
                     voicedConsonant ? CSmsRegion::kVoicedArticulation : CSmsRegion::kUnvoicedFricative,
                     CSmsRegion::kVoicedSteadyState, CSmsRegion::kSilence});
}

int PhonemeIndex(const CPhoneticDictionary& dictionary, const std::string& name)
{
    const unsigned char unit = dictionary.FindUnit(name.c_str());
    return unit == CPhoneticDictionary::kNoUnit ? -1 : unit;
}

// The user category of a kind named `name`, made when missing.
CTemplateCategory* EnsureCategory(CVoiceDB* voice, int kind, const std::string& name)
{
    CChunkArray* list = voice->GetKindList(kind);
    if (!list)
        return nullptr;
    if (auto* category = dynamic_cast<CTemplateCategory*>(list->FindChild(name.c_str())))
        return category;
    std::unique_ptr<CTemplateCategory> category = CVoiceDB::CreateCategory(kind);
    CTemplateCategory* made = category.get();
    category->SetName(name.c_str());
    voice->AddCategory(kind, std::move(category));
    return made;
}

// The EpR singing material: template frames by phoneme, and whether the phoneme is unvoiced.
struct EpRMaterial {
    std::map<int, std::vector<std::unique_ptr<CSmsFrame>>> frames;
    std::map<int, bool> unvoiced;

    void Add(int phoneme, const CSmsFrame& frame, bool isUnvoiced)
    {
        auto copy = std::make_unique<CSmsFrame>();
        frame.CopyTo(copy.get(), CSmsFrame::kComponentBits, 0);
        frames[phoneme].push_back(std::move(copy));
        unvoiced[phoneme] = isUnvoiced;
    }
    // One region per phoneme: steady state (frames by rising pitch), or for an unvoiced phoneme an
    // unvoiced fricative whose frames carry hoarseness 0..1.
    bool WriteTemplates(const std::string& path, float nyquist, double framePeriod)
    {
        CSmsTrack track;
        track.SetNyquistFrequency(nyquist);
        track.SetFramePeriod(framePeriod);
        for (auto& [phoneme, list] : frames) {
            const bool isUnvoiced = unvoiced[phoneme];
            std::stable_sort(list.begin(), list.end(),
                             [](const auto& a, const auto& b) { return a->GetPitch() < b->GetPitch(); });
            auto region = std::make_unique<CSmsRegion>();
            region->SetHop(framePeriod);
            region->SetKind(isUnvoiced ? CSmsRegion::kUnvoicedFricative : CSmsRegion::kVoicedSteadyState);
            region->SetPhoneticUnit(static_cast<uint8_t>(phoneme));
            region->SetRegionFlags(region->GetRegionFlags() | CSmsRegion::kHasPhoneticUnit);
            const size_t n = list.size();
            for (size_t k = 0; k < n; ++k) {
                list[k]->SetTime(static_cast<double>(k) * framePeriod);
                if (isUnvoiced) {
                    list[k]->CreateFeatures(0);
                    list[k]->GetFeatures()->value[136] =
                        n > 1 ? static_cast<float>(k) / static_cast<float>(n - 1) : 0.0f;
                }
                region->AddFrame(std::move(list[k]));
            }
            region->SetDuration(static_cast<double>(n) * framePeriod);
            track.AddRegion(std::move(region), -1);
        }
        CSmsFile file;
        return file.SaveTrack(path.c_str(), &track, CSmsFrame::kComponentBits, 0, nullptr) == 0;
    }
};

// A phonetic track: per region its phoneme (or silence), seconds, pitch (Hz) and level (dB), its
// frames every frame period carrying that pitch and level.
bool WritePhoneticTrack(const std::string& path, const CPhoneticDictionary& dictionary, float nyquist,
                        double framePeriod)
{
    struct Part {
        const char* phoneme; // null: silence
        double seconds;
        float pitch, level;
    };
    const Part parts[] = {{"a", 0.45, 165, -12}, {"m", 0.15, 165, -16}, {"a", 0.5, 196, -10},  {nullptr, 0.12, 0, -60},
                          {"a", 0.4, 220, -12},  {"e", 0.45, 196, -12}, {"i", 0.5, 165, -14},  {nullptr, 0.12, 0, -60},
                          {"s", 0.15, 0, -30},   {"a", 0.6, 147, -12},  {nullptr, 0.2, 0, -60}};
    CSmsTrack track;
    track.SetNyquistFrequency(nyquist);
    track.SetFramePeriod(framePeriod);
    for (const Part& part : parts) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetHop(framePeriod);
        if (part.phoneme) {
            const int unit = PhonemeIndex(dictionary, part.phoneme);
            if (unit < 0)
                return false;
            region->SetPhoneticUnit(static_cast<uint8_t>(unit));
            region->SetRegionFlags(region->GetRegionFlags() | CSmsRegion::kHasPhoneticUnit);
            region->SetKind(dictionary.GetUnit(unit)->unvoiced ? CSmsRegion::kUnvoicedFricative
                                                               : CSmsRegion::kVoicedSteadyState);
        } else {
            region->SetKind(CSmsRegion::kSilence);
        }
        const int count = static_cast<int>(std::lround(part.seconds / framePeriod));
        for (int k = 0; k < count; ++k) {
            auto frame = std::make_unique<CSmsFrame>();
            frame->SetTime(k * framePeriod);
            frame->AllocatePitch(1);
            frame->SetStoredPitch(part.pitch > 0 ? part.pitch : -3.4028235e38f);
            frame->CreateFeatures(1);
            frame->GetFeatures()->value[6] = part.level;
            frame->GetFeatures()->mask = 0x40;
            region->AddFrame(std::move(frame));
        }
        region->SetDuration(count * framePeriod);
        track.AddRegion(std::move(region), -1);
    }
    CSmsFile file;
    return file.SaveTrack(path.c_str(), &track, CSmsFrame::kComponentBits, 0, nullptr) == 0;
}

int Fail(const std::string& text)
{
    std::cerr << "lumeros_build_singerdb: " << text << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return Fail("usage: lumeros_build_singerdb <parent folder> <name> <dictionary> <manifest> [--language N] "
                    "[--repeat N]");
    const std::string parent = argv[1], name = argv[2], dictionaryPath = argv[3], manifestPath = argv[4];
    int language = CSingerDB::kSpanish;
    int repeat = 1;
    bool convert = false;
    std::string eprFolder;
    for (int i = 5; i < argc; i += 2) {
        if (std::string(argv[i]) == "--convert") {
            convert = true;
            --i;
        } else if (i + 1 >= argc)
            break;
        else if (std::string(argv[i]) == "--language")
            language = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--repeat")
            repeat = std::max(1, std::atoi(argv[i + 1]));
        else if (std::string(argv[i]) == "--epr")
            eprFolder = argv[i + 1];
    }
    EpRMaterial material;
    double framePeriod = 0.0;
    CStaticInit startUp;
    RegisterSingerDBChunks();

    auto dictionary = std::make_unique<CPhoneticDictionary>();
    if (dictionary->ReadDescription(dictionaryPath.c_str()) != 0)
        return Fail("cannot read the dictionary " + dictionaryPath);
    const CPhoneticDictionary* dict = dictionary.get();

    std::ifstream manifest(manifestPath);
    if (!manifest)
        return Fail("cannot read the manifest " + manifestPath);
    const std::filesystem::path base = std::filesystem::path(manifestPath).parent_path();

    // The recordings outlive the database, which borrows their sounds and tracks until it has saved them.
    std::vector<std::unique_ptr<Recording>> recordings;
    std::unique_ptr<CSingerDB> db;
    float rate = 0.0f;
    double recordedSeconds = 0.0;
    const auto started = std::chrono::steady_clock::now();
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string kind;
        if (!(fields >> kind) || kind[0] == '#')
            continue;
        std::string a, b, file;
        fields >> a >> b >> file;
        auto recording = std::make_unique<Recording>();
        const std::string path = (base / file).string();
        recording->sound = std::make_unique<CSound>(path.c_str());
        if (recording->sound->Open(/*loadAll=*/1) != 0)
            return Fail("cannot read " + path);
        recording->seconds =
            static_cast<double>(recording->sound->GetSampleCount()) / recording->sound->GetSampleRate();
        if (!db) {
            rate = static_cast<float>(recording->sound->GetSampleRate());
            db = std::make_unique<CSingerDB>(std::move(dictionary), parent, name, rate, language);
            db->EnsureStructure();
            if (db->MakeFolder() != 0 || db->SaveFile(0) != 0)
                return Fail("cannot create the database in " + parent);
        }
        if (std::fabs(recording->sound->GetSampleRate() - rate) > 1e-8)
            return Fail("all the sounds must have the singer sampling rate: " + path);
        if (!Analyse(recording.get()))
            return Fail("cannot analyse " + path);
        const CSmsTrack& analysed = *recording->analysis->GetTrack(-1, -1);

        RegionTemplate input;
        input.sound = recording->sound.get();
        if (kind == "stationary") {
            input.kind = CVoiceDB::kStationary;
            input.phoneme = PhonemeIndex(*dict, b);
            input.category = EnsureCategory(db->GetVoiceDB(), CVoiceDB::kStationary, a);
            recording->track = CutStationary(analysed, recording->seconds);
            input.selectedRegion = 1;
        } else if (kind == "articulation") {
            input.kind = CVoiceDB::kArticulation;
            input.beginPhoneme = PhonemeIndex(*dict, a);
            input.phoneme = PhonemeIndex(*dict, b);
            input.category =
                dynamic_cast<CTemplateCategory*>(db->GetVoiceDB()->GetArticulationList()->FindChild(a.c_str()));
            const bool voicedConsonant = input.beginPhoneme >= 0 && !dict->GetUnit(input.beginPhoneme)->unvoiced;
            const bool voicedEnd = input.phoneme >= 0 && !dict->GetUnit(input.phoneme)->unvoiced;
            recording->track =
                CutArticulation(analysed, recording->seconds, voicedConsonant, convert && voicedConsonant && voicedEnd);
            input.selectedRegion = 1;
        } else {
            return Fail("unknown kind " + kind);
        }
        if (input.phoneme < 0 || !input.category || !recording->track)
            return Fail("cannot place " + path + " (phoneme, category or segmentation)");
        // The EpR track carries the sinusoids and the EpR model, the residual track the residual, split as
        // "Add region to database" splits them; converted databases get the whole track, which SplitTracks
        // divides at the end.
        if (!convert)
            CSingerDB::SplitResidualTrack(recording->track.get(), &recording->residual);
        input.track = recording->track.get();
        input.residual = recording->residual.get();
        for (int k = 0; k < repeat; ++k)
            if (AddRegionToDatabase(db.get(), input) != 0)
                return Fail("cannot add " + path);
        if (convert) { // saved whole; the timbre frame's track carries no residual
            std::unique_ptr<CSmsTrack> residual;
            CSingerDB::SplitResidualTrack(recording->track.get(), &residual);
        }
        if (input.kind == CVoiceDB::kStationary) {
            CTimbreModel* model = db->GetTimbreDB()->GetModelForPhoneme(input.phoneme);
            const CSmsRegion* steady = recording->track->GetRegion(1);
            if (model && steady && steady->GetFrameCount() > 0) {
                const CSmsFrame* middle = steady->GetFrame(steady->GetFrameCount() / 2);
                const double time = recording->track->GetRegionStart(1) + middle->GetTime();
                if (AddFrameToTimbreModel(db.get(), model, *middle, time, 0, 0.0f, recording->sound.get(),
                                          recording->track.get()) != 0)
                    return Fail("cannot add the timbre frame of " + path);
            }
        }
        // The template frames: the middle of the vowel, and of a consonant's own part.
        const CSmsRegion* part = recording->track->GetRegion(1);
        if (part && part->GetFrameCount() > 0) {
            const int phoneme = input.kind == CVoiceDB::kStationary ? input.phoneme : input.beginPhoneme;
            if (phoneme >= 0)
                material.Add(phoneme, *part->GetFrame(part->GetFrameCount() / 2), dict->GetUnit(phoneme)->unvoiced);
        }
        framePeriod = recording->track->GetFramePeriod();
        recordedSeconds += recording->seconds;
        recordings.push_back(std::move(recording));
    }
    if (!db)
        return Fail("the manifest names no recording");
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("built %s/%s from %zu recordings (%.2f s of sound) in %.2f s: %.3f s per recording second\n",
                parent.c_str(), name.c_str(), recordings.size(), recordedSeconds, elapsed,
                recordedSeconds > 0 ? elapsed / recordedSeconds : 0.0);
    if (!eprFolder.empty()) {
        const float nyquist = rate / 2.0f;
        if (!material.WriteTemplates((std::filesystem::path(eprFolder) / "template.sms").string(), nyquist,
                                     framePeriod) ||
            !WritePhoneticTrack((std::filesystem::path(eprFolder) / "phonetic.sms").string(), *db->GetDictionary(),
                                nyquist, framePeriod))
            return Fail("cannot write the EpR material into " + eprFolder);
    }
    if (convert) {
        const auto converting = std::chrono::steady_clock::now();
        if (db->SplitTracks() != 0 || db->DivideVoicedArticulations() != 0)
            return Fail("the conversion jobs could not save the database");
        std::printf("split the tracks and divided the voiced articulations in %.2f s\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - converting).count());
    }
    db.reset();
    return 0;
}
