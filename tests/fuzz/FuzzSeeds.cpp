// Writes the seed corpus of a fuzz target into a folder, with the builders the tests use and the
// system's own writers:
//   fuzz_seeds <Target> <folder>
// Every target of tests/fuzz has seeds here; an unknown target name fails.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "core/ChunkArray.h"
#include "core/ChunkFile.h"
#include "core/ChunkSaveJournal.h"
#include "core/ChunkWritePlan.h"
#include "core/Envelope.h"
#include "core/KeyValueFile.h"
#include "core/ParamFile.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "core/WholeFile.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"
#include "platform/FileWrites.h"
#include "recognition/ChunkRecordFile.h"
#include "recognition/Hmm.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/SmallRecognitionModels.h"
#include "score/MidiFile.h"
#include "score/ScoreFile.h"
#include "score/SmfBytes.h"
#include "score/TwoNotes.h"
#include "singerdb/ArticulationUnit.h"
#include "singerdb/NoteToNoteUnit.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBBuilding.h"
#include "singerdb/SingerTemplate.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TimbreFrame.h"
#include "singerdb/VibratoUnit.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/FrameBuilders.h"
#include "smsmodel/FrameFile.h"
#include "smsmodel/ResonanceFile.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/audiofile/AudioFile.h"
#include "support/ExpressionTrack.h"
#include "support/SmallTrack.h"
#include "support/SyntheticVoice.h"
#include "support/TinySingerDB.h"
#include "synthesis/VoiceFrames.h"

namespace fs = std::filesystem;

namespace {

// The file's bytes; empty when it cannot be read.
std::string ReadAll(const std::string& path)
{
    std::string bytes;
    // The result of Read is not looked at here. An unreadable file leaves the string empty, and
    // main refuses an empty seed, so a seed pushed unchanged from here still reports the failure.
    wholefile::Read(path.c_str(), &bytes);
    return bytes;
}

// The record of a chunk as a chunk file holds it.
std::string RecordOf(CChunk& chunk)
{
    const std::string& path = fuzzsupport::ScratchFile(".record");
    {
        std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, "wb");
        chunk.Write(file.get());
        // Closing before ReadAll matters: bytes still buffered in the chunk file would otherwise
        // be absent from the copy read back below.
        file->Close();
    }
    return ReadAll(path);
}

// Small tracks of the tests: frames with partials and residual, one compact and with an EpR row.
std::unique_ptr<CSmsTrack> Track(int variant)
{
    // Variant 0 passes the single value 0.03, variants 1 and 2 pass 0.02 and 0.03. The third
    // argument runs 1, 2, 3 over the variants, and the last is 3 for variant 1 and 0 for the other
    // two.
    std::unique_ptr<CSmsTrack> track =
        testsupport::MakeSmallTrack(variant == 0 ? std::vector<double>{0.03} : std::vector<double>{0.02, 0.03}, 0.01,
                                    variant + 1, variant == 1 ? 3 : 0);
    if (variant == 2) {
        // Variant 2 alters the first frame of region 0 alone, so that one track mixes a frame that
        // was normalized and given rows with frames left as the builder made them.
        CSmsFrame* frame = track->GetRegion(0)->GetFrame(0);
        frame->Normalize(0x03, 22050.0f, 0);
        frame->AllocateResonances(0, 2, 1);
        frame->AllocateExcitationResonances(0, 1, 1);
    }
    return track;
}

// The variant picks three things at once: variant % 4 goes to the constructor, an even number
// gives three unevenly spaced points and an odd one five uniform values, and 4 upwards also sets
// the file precision. Variant 5, for example, passes 5 % 4 = 1, takes the uniform values and sets
// precision 1, so 4 and 5 repeat 0 and 1 with that precision set.
std::unique_ptr<CEnvelope> Envelope(int variant)
{
    auto envelope = std::make_unique<CEnvelope>(variant % 4);
    if (variant % 2 == 0) {
        envelope->AddPoint(0.0, -10.0f);
        envelope->AddPoint(0.3, 5.0f);
        envelope->AddPoint(1.0, -40.0f);
    } else {
        const float values[] = {1.0f, -3.0f, 7.5f, 0.0f, 2.0f};
        envelope->SetUniformValues(values, 5);
    }
    if (variant >= 4)
        envelope->SetFilePrecision(1);
    return envelope;
}

// Builds three files, one for each Track variant. Variants 0 and 2 use layout code 1 with one
// track, variant 1 uses layout code 2 with two tracks. Other builders start from this list and
// ExpressionDetectorSeeds takes its first entry, so the order of the variants matters.
std::vector<std::string> SmsSeeds()
{
    std::vector<std::string> seeds;
    for (int variant = 0; variant < 3; ++variant) {
        CSmsFile file;
        CSmsGeneric* generic = file.AddNewGeneric(-1);
        generic->SetLayoutCode(variant == 1 ? 2 : 1);
        generic->AppendTrack(Track(variant));
        if (variant == 1)
            generic->AppendTrack(Track(0));
        const std::string& path = fuzzsupport::ScratchFile(".sms");
        // The last argument is the same for variants 0 and 1; for variant 2 it ends in D instead
        // of F, which clears bit 1 and leaves the other bits of the mask as they were.
        file.Save(path.c_str(), 0, nullptr, 0, nullptr, 1, variant == 2 ? 0x0FFFFFFD : 0x0FFFFFFF);
        seeds.push_back(ReadAll(path));
    }
    return seeds;
}

// SMS files whose regions carry unit codes 2 and 3 of the training target's dictionary and whose
// frames carry codeword indices, besides the plain ones.
std::vector<std::string> HmmTrainingSeeds()
{
    std::vector<std::string> seeds = SmsSeeds();
    const double period = 0.01;
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(period);
    for (int r = 0; r < 3; ++r) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetHop(period);
        for (int k = 0; k < 8; ++k) {
            auto frame = std::make_unique<CSmsFrame>();
            frame->SetTime(k * period);
            frame->AllocateCodebookIndices(5, 1);
            // The indices alternate between 0 and 1, so two codewords in each of the five places
            // are enough. In region 0, frame 0 gets 0 1 0 1 0 and frame 1 gets 1 0 1 0 1; region 1
            // starts with the opposite pattern.
            for (int m = 0; m < 5; ++m)
                frame->GetCodebookIndices()[m] = (k + r + m) % 2;
            region->AddFrameLarge(std::move(frame));
        }
        // The duration matches the eight frames placed one hop apart: 8 * 0.01 = 0.08. Changing
        // the frame count in the loop means changing this factor too.
        region->SetDuration(8 * period);
        // Regions 0, 1 and 2 get the codes 2, 3 and 2, so one code occurs twice and the other
        // once.
        region->SetPhoneticUnit(static_cast<uint8_t>(2 + r % 2));
        track->AddRegion(std::move(region), -1);
    }
    CSmsFile file;
    CSmsGeneric* generic = file.AddNewGeneric(-1);
    generic->SetLayoutCode(1);
    generic->AppendTrack(std::move(track));
    const std::string& path = fuzzsupport::ScratchFile(".sms");
    file.Save(path.c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF);
    seeds.push_back(ReadAll(path));
    return seeds;
}

// A voice of the voice-effect mode: frames of harmonics over whole short-time spectra, two regions.
std::string VoiceTrackFile()
{
    const double period = 256.0 / 44100.0;
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(period);
    for (int r = 0; r < 2; ++r) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetHop(period);
        for (int k = 0; k < 4; ++k) {
            voicetest::VoiceSpec spec;
            // The pitch rises by 1 with each frame and by 20 with each region: 180 to 183 in the
            // first region and 200 to 203 in the second. The frame times start again from 0 in
            // each region, as they are counted from k alone.
            spec.f0 = 180.0 + 20.0 * r + k;
            spec.bins = 513;
            spec.time = k * period;
            region->AddFrame(voicetest::MakeVoiceFrame(spec));
        }
        region->SetDuration(4 * period);
        track->AddRegion(std::move(region), -1);
    }
    CSmsFile file;
    const std::string& path = fuzzsupport::ScratchFile(".sms");
    // SaveTrack is given a plain pointer and the track stays owned here, unlike the other
    // builders, which move theirs into a generic. A failed save gives an empty string.
    return file.SaveTrack(path.c_str(), track.get(), 0x0FFFFFFF, 0, nullptr) == 0 ? ReadAll(path) : std::string();
}

// SMS files behind three bytes that choose the synthesis (road or effects, then two factors): the
// small tracks, a voice, and the damaged files of the synthesis tests (when run from the source tree).
std::vector<std::string> SynthesisSeeds()
{
    // Four files are built here, and up to four more come from disk. Each file then gets its own
    // three-byte prefix, made from its place in the list, so adding a file in the middle changes
    // the prefixes of those after it.
    std::vector<std::string> files = SmsSeeds();
    files.push_back(VoiceTrackFile());
    // The fixture path is relative to the working folder. Run from elsewhere, ReadAll gives an
    // empty string, the test on it skips that fixture, and the seeds are just the built files.
    for (const char* name : {"nyquist-int-overflow.sms", "pulse-nyquist-int-overflow.sms",
                             "voice-effects-lowband-pitch-overflow.sms",
                             "voice-effects-regionmap-frequency-overflow.sms"})
        if (std::string bytes = ReadAll(std::string("tests/synthesis/fixtures/sms-damaged/") + name); !bytes.empty())
            files.push_back(bytes);
    std::vector<std::string> seeds;
    int k = 0;
    for (const std::string& file : files) {
        // The first byte is k, or 1 where k is a multiple of 3, so it is never 0. The second goes
        // round 112, 128, 144 and the third switches between 128 and 160. File 4, for example,
        // gets 4, 128, 128 and file 5 gets 5, 144, 160.
        const char prefix[3] = {static_cast<char>(k % 3 == 0 ? 1 : k), static_cast<char>(128 + 16 * (k % 3 - 1)),
                                static_cast<char>(128 + 32 * (k % 2))};
        // The length is passed because prefix has no terminating zero; building the string from
        // the bare pointer would read past the array.
        seeds.push_back(std::string(prefix, 3) + file);
        ++k;
    }
    return seeds;
}

// SMS seeds and a track of voiced and unvoiced frames with feature records, partials and residuals.
std::vector<std::string> TrackOperationsSeeds()
{
    std::vector<std::string> seeds = SmsSeeds();
    CSmsFile file;
    CSmsGeneric* generic = file.AddNewGeneric(-1);
    generic->SetLayoutCode(1);
    std::unique_ptr<CSmsTrack> track = testsupport::MakeSmallTrack({0.2, 0.1}, 0.01, 12, 32);
    for (int r = 0; r < track->GetRegionCount(); ++r)
        for (int k = 0; k < track->GetRegion(r)->GetFrameCount(); ++k) {
            CSmsFrame* frame = track->GetRegion(r)->GetFrame(k);
            // The feature record has to be allocated before GetFeatures is used on the next line.
            frame->Allocate(SmsFrameAllocRequest{CSmsFrame::Features});
            // The index moves through 51 to 64 and starts again after 14 frames: frame 0 sets
            // entry 51, frame 13 entry 64, frame 14 entry 51 again. Each frame thus has one of
            // these entries set to 0.5. Frames 3, 10, 17 and so on also lose their pitch just
            // below.
            frame->GetFeatures()->value[51 + k % 14] = 0.5f;
            if (k % 7 == 3)
                frame->SetStoredPitch(0.0f);
        }
    generic->AppendTrack(std::move(track));
    const std::string& path = fuzzsupport::ScratchFile(".sms");
    file.Save(path.c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF);
    seeds.push_back(ReadAll(path));
    return seeds;
}

// Gives the chunk reader several classes of record: whole SMS files, a bare track, an array of
// envelopes written in both modes, and a sound.
std::vector<std::string> ChunkSeeds()
{
    std::vector<std::string> seeds = SmsSeeds();
    std::unique_ptr<CSmsTrack> track = Track(1);
    seeds.push_back(RecordOf(*track));
    for (const int lazy : {0, 1}) {
        // A lazy write hands every child back and keeps placeholders: the children stay ours.
        std::vector<std::unique_ptr<CEnvelope>> children;
        // The array is declared after the children and so is destroyed before them. In the lazy
        // pass the children are therefore still alive while the array goes away, and are deleted
        // once, by their own pointers.
        CChunkArray array(ChunkTag("ARR "), 1, 0, 4);
        array.SetLazy(lazy);
        for (int k = 0; k < 3; ++k) {
            children.push_back(Envelope(k));
            // The names are "env", "Vib 2" and "env", so the array holds a duplicate name and one
            // with a space and a digit in it.
            children.back()->SetName(k == 1 ? "Vib 2" : "env");
            array.AddChild(children.back().get());
        }
        seeds.push_back(RecordOf(array));
        // In the inline pass both the array and the unique pointers would delete each child at the
        // end of the loop body. Giving the pointers up prevents that, and it happens after the
        // record has been taken.
        if (!lazy)
            for (auto& child : children)
                child.release(); // the inline array owns them
    }
    CSound sound(nullptr);
    const std::vector<int16_t> samples = testsupport::ToPcm16(testsupport::MakeVoice({.seconds = 0.005}));
    sound.AppendSamples(samples.data(), static_cast<int>(samples.size()));
    seeds.push_back(RecordOf(sound));
    return seeds;
}

// Sound files of every container and several sample forms, written through the library.
std::vector<std::string> SoundFileSeeds()
{
    struct Form {
        int fileFormat, channels, sampleFormat, width, order;
    };
    // Each row feeds the five setup calls below in turn. Together the rows cover four file
    // formats, one to three channels and widths of 8, 16, 24 and 32 bits.
    const Form forms[] = {
        {2, 2, 401, 16, 501}, {1, 1, 401, 8, 501},  {4, 1, 402, 8, 502},
        {4, 2, 401, 24, 502}, {3, 1, 401, 16, 501}, {4, 3, 401, 32, 502},
    };
    std::vector<std::string> seeds;
    const std::vector<int16_t> voice = testsupport::ToPcm16(testsupport::MakeVoice({.seconds = 0.004}));
    for (const Form& form : forms) {
        const std::string& path = fuzzsupport::ScratchFile(".snd");
        // Without this, a form that fails to open could leave an earlier form's file at the path,
        // and ReadAll would pass it off as this form's seed. With the file gone the seed is empty
        // and main reports it.
        std::remove(path.c_str());
        std::unique_ptr<AudioFileSetup> setup = afNewFileSetup();
        afInitFileFormat(setup.get(), form.fileFormat);
        afInitChannels(setup.get(), 1001, form.channels);
        afInitSampleFormat(setup.get(), 1001, form.sampleFormat, form.width);
        afInitByteOrder(setup.get(), 1001, form.order);
        afInitRate(setup.get(), 1001, 22050.0);
        if (std::unique_ptr<AudioFileHandle> handle = afOpenFile(path.c_str(), "wb+", setup.get())) {
            // This is the size of a sample in memory, which differs from the width in the file:
            // width 8 gives 1 byte and 16 gives 2, while 24 and 32 both give 4. A 24-bit sample is
            // thus handed over in a four-byte slot.
            const int bytes = (form.width + 7) / 8 <= 1 ? 1 : (form.width <= 16 ? 2 : 4);
            std::vector<unsigned char> frames(voice.size() * static_cast<std::size_t>(bytes));
            // Each sample is laid out low byte first. The shift keeps the sign, so a four-byte
            // slot is filled by sign extension: 258 becomes 02 01 00 00 and -2 becomes FE FF FF
            // FF. In the one-byte form just the low byte is kept.
            for (std::size_t i = 0; i < voice.size(); ++i)
                for (int b = 0; b < bytes; ++b)
                    frames[i * bytes + b] = static_cast<unsigned char>((voice[i] >> (8 * b)) & 0xFF);
            // The call counts frames, not samples, so the number is divided by the channels. The
            // division drops a remainder: 100 samples over 3 channels would be written as 33
            // frames, with the last sample left out.
            afWriteFrames(handle.get(), 1001, frames.data(), static_cast<int>(voice.size()) / form.channels);
            afCloseFile(handle);
        }
        afFreeFileSetup(std::move(setup));
        seeds.push_back(ReadAll(path));
    }
    return seeds;
}

// Puts a selector byte before each input. The six sound files get 0, 3, 6, 0, 3, 6, and one more
// seed with selector 2 carries a sound record without its first 8 bytes, cut off in the same way
// as in EnvelopeSeeds.
std::vector<std::string> SoundSeeds()
{
    std::vector<std::string> seeds;
    int k = 0;
    for (const std::string& file : SoundFileSeeds())
        seeds.push_back(std::string(1, static_cast<char>(3 * (k++ % 3))) + file);
    CSound sound(nullptr);
    const std::vector<int16_t> samples = testsupport::ToPcm16(testsupport::MakeVoice({.seconds = 0.003}));
    sound.AppendSamples(samples.data(), static_cast<int>(samples.size()));
    seeds.push_back(std::string(1, '\x02') + RecordOf(sound).substr(8));
    return seeds;
}

// Makes one text for each of the two parameter sets, marked by a leading byte 0 for analysis and 1
// for synthesis. Just some of the parameters are set: every seventh id in the first set and every
// eleventh in the second.
std::vector<std::string> ParamSeeds()
{
    std::vector<std::string> seeds;
    const std::string& path = fuzzsupport::ScratchFile(".txt");
    {
        CSmsAnalysisParams set;
        for (unsigned id = 0; id < CSmsAnalysisParams::kParamCount; id += 7)
            set.SetParameter(id, 3.0f + static_cast<float>(id), 123456.0f);
        std::FILE* file = std::fopen(path.c_str(), "w");
        CParamFile::WriteAnalysisParams(&set, file);
        // The stream must be closed before ReadAll opens the same path, or text still in its
        // buffer would be missing from the seed.
        std::fclose(file);
        // The zero byte is made with the count-and-character constructor, since a literal "\x00"
        // would be taken as an empty string and the selector would be lost.
        seeds.push_back(std::string(1, '\x00') + ReadAll(path));
    }
    {
        CSynthesisParams set;
        for (unsigned id = 0; id < CSynthesisParams::kParamCount; id += 11) {
            // Each chosen id gets two entries, 0.5 at 0.0 and 2.0 at 1.5, so the written text has
            // parameters with more than one value.
            set.SetParameter(id, 0.5f, 0.0);
            set.SetParameter(id, 2.0f, 1.5);
        }
        std::FILE* file = std::fopen(path.c_str(), "w");
        CParamFile::WriteSynthesisParams(&set, file);
        std::fclose(file);
        seeds.push_back(std::string(1, '\x01') + ReadAll(path));
    }
    return seeds;
}

// A patch of the 64-byte target the target makes, as an interrupted save of the earlier program left it.
std::vector<std::string> ChunkPatchSeeds()
{
    // As it is, and as ranges for the target to make into a patch (see ChunkPatchFuzz).
    return {std::string(1, '\0') + CChunkWritePlan::FormatLegacyPatch(64, {{3, "abc"}, {60, "wxyz"}}),
            std::string("\1\3\3abc\x3c\4wxyz", 12)};
}

// The journal of a save of the target's tree (a patch of tree/a, a new tree/sub/b, tree.dat removed), left
// complete as a save cut short after its commit leaves it.
std::vector<std::string> SaveJournalSeeds()
{
    const std::string folder = std::filesystem::temp_directory_path() / "lumeros-journal-seed";
    // Removes what an earlier run may have left, so that the files patched and removed below start
    // with exactly the content written here.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/tree/sub");
    wholefile::Write((folder + "/tree.dat").c_str(), std::string(32, 'd'));
    wholefile::Write((folder + "/tree/a").c_str(), std::string(64, 'a'));
    const std::string journal = folder + "/tree.journal";
    {
        CChunkSaveJournal save(journal);
        // Each range gives an offset, the old bytes and the new ones. The old bytes agree with the
        // file of 64 letters a, and the second range ends exactly at the end of the file: 60 + 4 =
        // 64.
        save.StagePatch(folder + "/tree/a", 64, {{3, "aaa", "xyz"}, {60, "aaaa", "wxyz"}});
        save.StageNewFile(folder + "/tree/sub/b", std::string(16, 'n'));
        save.StageRemove(folder + "/tree.dat");
        // The failure is tied to opening the file to be patched, so the commit is cut short at
        // that point. The text has to name the same path as StagePatch above, or the commit would
        // not be interrupted.
        platform::files::SetFaultOn(platform::files::Fault::Fail, "open " + folder + "/tree/a");
        save.Commit();
        // The fault is switched off again because the process goes on to write files, among them
        // the seeds themselves in main.
        platform::files::SetFault(platform::files::Fault::None, 0);
    }
    std::string bytes;
    // The journal is read after the save object has gone out of scope and before the folder is
    // removed, as its bytes exist nowhere else.
    wholefile::Read(journal.c_str(), &bytes);
    std::filesystem::remove_all(folder);
    // As it is, and its body to be sealed by the target (see SaveJournalFuzz).
    return {std::string(1, '\0') + bytes, std::string(1, '\1') + bytes.substr(0, bytes.size() - 12)};
}

// Gives one file in the writer's own form, with every field assigned here, and one short text by
// hand. The second has an unquoted value with a space in it, differing spacing around the equals
// sign, and two keys alone.
std::vector<std::string> KeyValueSeeds()
{
    fuzzsupport::KeyValueFields fields;
    CKeyValueFile file;
    // The fields are registered first and filled afterwards, so the values have to be in place by
    // the time Write is called. The fields object is declared before the file and so outlives it.
    fields.Register(file);
    fields.name = "Tenor";
    fields.language = "Spanish";
    fields.rate = 22050;
    fields.enabled = 1;
    fields.gain = 0.25f;
    const std::string& path = fuzzsupport::ScratchFile(".inf");
    file.Write(path.c_str());
    return {ReadAll(path), "Name = a b\nSamplingRate=8000\n"};
}

// The six variants cover both ways of filling an envelope and both precision cases. The first 8
// bytes of each record are cut off because EnvelopeFuzz puts its own "ENV " header around the
// input; a whole record would arrive there with two headers.
std::vector<std::string> EnvelopeSeeds()
{
    std::vector<std::string> seeds;
    for (int variant = 0; variant < 6; ++variant)
        seeds.push_back(RecordOf(*Envelope(variant)).substr(8)); // the body alone
    return seeds;
}

// ---- Scores ----------------------------------------------------------------------------------------

// A text score with every kind of item the reader knows: header, sticky and record keys, envelopes,
// transposition and control items.
const char* const kTactusText = "Score_Info{ Tempo: 2 Meter: 3/8 }\n"
                                "Instrument_Info { CorvinVoice }\n"
                                "begin\n"
                                "t0 CorvinVoice Transposition: 12 NoteNumber: 60 _Loudness: 0.9 _Lyrics: \"la\" "
                                "_AttackType: \"sad\" _VibratoDelay: 0.25 Location: 3\n"
                                "t1.2 CorvinVoice NoteNumber: 62 Duration: t1.0 Lyrics: \"le\" AttackDepth: 2 "
                                "mReleaseType: \"hoarse\" TransitionDuration: 0.3 VibratoType: \"enka\" "
                                "VibratoRate: [0 5 1 6] DynamicEnvelope: 0.5 "
                                "OpeningOfVowels: [(0.000, 0.500), (1.000, 0.250)]\n"
                                "t2 CorvinVoice Singer: 2\n"
                                "t2.5 CorvinVoice Language: 1\n"
                                "t3 CorvinVoice Duration: t0.5 Tempo: 3\n"
                                "t4\tCorvinVoice\tNoteNumber: 65\n"
                                "end\n";

// One seed is a score of two notes in the writer's own form, the other is the hand-written text
// above, which has items in many more shapes than two notes would produce.
std::vector<std::string> TactusScoreSeeds()
{
    scoretest::TwoNotes notes;
    CScoreFile file;
    const std::string& path = fuzzsupport::ScratchFile(".sco");
    file.WriteTactusScore(notes.score, path.c_str());
    return {ReadAll(path), kTactusText};
}

// Scores that reach note building: the text and MIDI score seeds, and text scores sung on the small
// singer database of the target (rests, a joined note, envelopes, shaping, vibrato, an unknown unit).
std::vector<std::string> MidiSeeds();
// Needs MidiSeeds declared ahead, as it is defined further down. The text and MIDI seeds come
// first, then two scores whose lyrics are written in the units of the small database.
std::vector<std::string> ScoreBuildSeeds()
{
    std::vector<std::string> seeds = TactusScoreSeeds();
    for (const std::string& seed : MidiSeeds())
        seeds.push_back(seed);
    const std::string header = "Instrument_Info { CorvinVoice }\nbegin\n";
    // The times are chosen so that some notes touch and others do not. The first ends at 0.5 + 0.5
    // = 1, where the second begins; the second ends at 1.5, which leaves a gap up to 2; the third
    // ends at 2.7, where the fourth begins.
    seeds.push_back(header +
                    "t0.5 CorvinVoice NoteNumber: 60 Duration: t0.5 Lyrics: \"m a\" VibratoType: \"normal\"\n"
                    "t1 CorvinVoice NoteNumber: 62 Duration: t0.5 Lyrics: \"a\" PitchEnvelope: [0 0 0.5 40 1 0]\n"
                    "t2 CorvinVoice NoteNumber: 64 Duration: t0.7 Lyrics: \"s a\" DynamicEnvelope: [0 -0.5 1 0.7] "
                    "OpeningOfVowels: [0 0.2 1 0.9] TransitionType: \"marcato\"\n"
                    "t2.7 CorvinVoice NoteNumber: 67 Duration: t0.4 Lyrics: \"m a\" AttackType: \"marcato\"\n"
                    "end\n");
    // Five units share a duration of 0.05 here, and the next note begins exactly at the end, 0.55.
    // That note has number 200, above the MIDI limit of 127, and starts with the unknown unit "x".
    seeds.push_back(header + "t0.5 CorvinVoice NoteNumber: 60 Duration: t0.05 Lyrics: \"s m a m s\"\n"
                             "t0.55 CorvinVoice NoteNumber: 200 Duration: t0.5 Lyrics: \"x a\"\nend\n");
    return seeds;
}

// MIDI files: the plain and the note-record score writers' output, control and system-exclusive
// messages of both parameter records, and a lyric track under running status.
std::vector<std::string> MidiSeeds()
{
    std::vector<std::string> seeds;
    scoretest::TwoNotes notes;
    CScoreFile writer;
    const std::string& path = fuzzsupport::ScratchFile(".mid");
    // A writer that reports failure adds no seed, so the list may be shorter. The path is used
    // again by the next writers, which is why each file is read straight after it is written.
    if (writer.WriteMidiScore(notes.score, path.c_str()))
        seeds.push_back(ReadAll(path));
    if (writer.WriteMidiRecordScore(notes.score, path.c_str()))
        seeds.push_back(ReadAll(path));
    // Two notes that start together (each keeps its own lyric) after the two.
    CScoreNote chord(notes.first.GetBeginTime(), nullptr);
    chord.SetNoteNumber(67);
    chord.SetDuration(0.25);
    chord.SetLyrics("li");
    // The third note goes in after the first two files have been written, so those hold two notes
    // and the file written next holds three.
    notes.score.InsertNote(&chord);
    if (writer.WriteMidiScore(notes.score, path.c_str()))
        seeds.push_back(ReadAll(path));

    CMidiFile controls;
    controls.SetTicksPerQuarterNote(96);
    CMidiFile::Track* track = controls.GetTrack(0);
    // The first entry is spelt out as a tuple because the element type of the list is deduced from
    // it; the others are then converted from plain braces. The pitch bend has its low seven bits
    // first: 0x40 * 128 + 0x10 = 8208, just above the centre at 8192.
    for (const auto& [status, data1, data2] : {std::tuple{0xB0, 1, 20},
                                               {0xB0, 7, 90},
                                               {0xB0, 0, 3},
                                               {0xB0, 32, 4},
                                               {0xE0, 0x10, 0x40},
                                               {0x90, 60, 100},
                                               {0x80, 60, 0}})
        track->Append(CMidiEvent(status, data1, data2));
    // A program change carries one data byte, not two, so it cannot be part of the list of triples
    // above.
    track->Append(CMidiEvent(0xC0, 9));
    for (const std::string& data : {smfbytes::Bytes({0x43, 0x10, 0x7F, 0x20, 1, 77}),
                                    smfbytes::Bytes({0x43, 0x10, 0x7F, 0x31, 16, 6}), smfbytes::Bytes({0x7E, 0x7F})}) {
        // The length counts the closing 0xF7, which is not in the data and is appended separately:
        // the six-byte messages get 7 and the two-byte one gets 3.
        CMidiEvent sysex(0xF0, static_cast<int>(data.size()) + 1);
        sysex.AppendBytes(data);
        sysex.AppendByte(0xF7);
        sysex.SetTick(24);
        track->Append(sysex);
    }
    controls.AddTrack();
    // The second track sets controller 7 on the channel that the first track also uses, with the
    // value 1 against 90 there, so a reader meets the same controller in two tracks.
    controls.GetTrack(1)->Append(CMidiEvent(0xB0, 7, 1));
    seeds.push_back(controls.ToBytes());

    // Tempo changes in both tracks, a note record, and lyric notes with a key sung twice legato whose
    // second note-on is written before the first note-off.
    CMidiFile tempi;
    tempi.AddTrack();
    // From here on the ticks given are positions from the start of the track, not distances from
    // the event before, so events may be appended out of order and sorted at the end.
    tempi.MakeAbsoluteTicks();
    // With 7 ticks to the quarter note none of the three tempi divides evenly: 437501 / 7 is a
    // little over 62500 microseconds for a tick. Times worked out from ticks are therefore not
    // whole microseconds.
    tempi.SetTicksPerQuarterNote(7);
    for (const auto& [t, tick, tempo] : {std::tuple{0, 0, 437501}, {0, 9, 812345}, {1, 20, 250001}}) {
        CMidiEvent event(0xFF, 0x51, 3);
        // The tempo is stored as three bytes, highest first: 437501 becomes 06 AC FD.
        for (int shift : {16, 8, 0})
            event.AppendByte((tempo >> shift) & 0xFF);
        event.SetTick(tick);
        tempi.GetTrack(t)->Append(event);
    }
    // The length 27 counts the bytes in the list below including the closing 0xF7, which is
    // written in the list here and not appended on its own. A byte added to the list needs a new
    // length.
    CMidiEvent record(0xF0, 27);
    record.AppendBytes(smfbytes::Bytes(
        {0x43, 0x50, 0x7F, 0x10, 3, 0, 62, 100, 30, 0, 0, 0, 64, 64, 0, 64, 64, 0, 0, 0, 0, 0, 0, 0, 1, 'a', 0xF7}));
    record.SetTick(5);
    tempi.GetTrack(0)->Append(record);
    // Key 60 starts at tick 1 and again at 8, where its first note also ends. The note-on with
    // velocity 0 at tick 15 counts as a note-off in MIDI and ends the second one, just as key 64
    // begins.
    for (const auto& [tick, status, key, velocity] : {std::tuple{1, 0x90, 60, 90},
                                                      {8, 0x90, 60, 80},
                                                      {8, 0x80, 60, 0},
                                                      {15, 0x90, 64, 70},
                                                      {15, 0x90, 60, 0},
                                                      {30, 0x80, 64, 0}})
        tempi.GetTrack(1)->Append(CMidiEvent(tick, 1, status, key, velocity));
    // The lyrics sit on the ticks of the three real note-ons, one for each note: 1, 8 and 15.
    for (int tick : {1, 8, 15}) {
        CMidiEvent lyric(0xFF, 0x05, 2);
        lyric.AppendBytes("la");
        lyric.SetTick(tick);
        tempi.GetTrack(1)->Append(lyric);
    }
    // Needed before writing, because the events are not in time order: track 0 has ticks 0, 9 and
    // 5, and track 1 has its lyrics after the last note. The file stores the distance from each
    // event to the next.
    tempi.SortTracks();
    seeds.push_back(tempi.ToBytes());

    using smfbytes::Bytes;
    using smfbytes::Meta;
    // In the first note the event after the delta time 83 60 has no status byte, so the 0x90
    // before it still applies, and its velocity 0 ends the note. The delta is 3 * 128 + 96 = 480
    // ticks, one quarter note. The second note ends with a real note-off. The tempo bytes 07 A1 20
    // are 500000 microseconds.
    seeds.push_back(
        smfbytes::File(0, 480,
                       {Meta(0, 0x51, Bytes({0x07, 0xA1, 0x20})) + Meta(0, 0x58, Bytes({4, 2, 24, 8})) +
                        Meta(0, 5, "start") + Bytes({0x00, 0x90, 60, 90, 0x83, 0x60, 60, 0}) + Meta(0, 5, "la") +
                        Bytes({0x00, 0x90, 69, 100}) + Bytes({0x83, 0x60, 0x80, 69, 64}) + smfbytes::EndOfTrack()}));
    return seeds;
}

// ---- Recognition -----------------------------------------------------------------------------------

std::unique_ptr<CPhoneticDictionary> FullDictionary()
{
    // The result may be null. The callers here test it and leave out the seeds that need the
    // dictionary.
    return recognitiontest::FullDictionary(fuzzsupport::ScratchFile(".units"));
}

// The records come from the small test codebook, from the full dictionary when that can be built,
// and from a codebook in which every stream is allocated.
std::vector<std::string> CodebookSeeds()
{
    std::vector<std::string> seeds;
    seeds.push_back(RecordOf(*recognitiontest::SmallCodebook()));
    if (std::unique_ptr<CPhoneticDictionary> dictionary = FullDictionary())
        seeds.push_back(RecordOf(*dictionary->GetCodebook()));
    CCodebook every;
    // Both tables are indexed by stream up to kStreamCount and hold five entries, so a larger
    // stream count needs longer tables.
    const int dimensions[] = {1, 1, 3, 3, 2};
    const int counts[] = {4, 2, 3, 2, 2};
    for (int s = 0; s < CCodebook::kStreamCount; ++s) {
        every.AllocateStream(static_cast<unsigned char>(s), dimensions[s], counts[s]);
        CodebookStream& stream = every.GetStream(s);
        // The formula gives neighbouring codewords and dimensions different values. Stream 2,
        // codeword 1, dimension 2 gets 0.5 * 3 - 1 + 0.25 * 2 = 1.0.
        for (int j = 0; j < counts[s]; ++j)
            for (int d = 0; d < dimensions[s]; ++d)
                stream.SetCodewordValue(j, d, 0.5 * (s + 1) - j + 0.25 * d);
    }
    seeds.push_back(RecordOf(every));
    return seeds;
}

// Resonance files of an empty model, of a voiced row with its excitation and of both rows.
std::vector<std::string> ResonanceFileSeeds()
{
    std::vector<std::string> seeds;
    CSmsFrame frame;
    // One frame is encoded three times as it grows: first untouched, then with row 0 filled, then
    // with row 1 as well. The order of the steps is what makes the seeds differ.
    seeds.push_back(resonancefile::Encode(frame));
    // Row 0 is allocated before the lines below write its excitation values through GetEpRRow.
    frame.AllocateExcitationResonances(0, 1, 1);
    frame.GetEpRRow(0).excitationGain = -10.0f;
    frame.GetEpRRow(0).excitationSlopeDepth = 15.0f;
    frame.GetEpRRow(0).excitationSlope = -0.001f;
    testframes::SetResonances(frame, 0, {{700.0, -6.0, 80.0}, {1200.0, -9.0, 90.0}});
    seeds.push_back(resonancefile::Encode(frame));
    testframes::SetExcitation(frame, 1, -20.0f, 5.0f, -0.002f);
    testframes::SetResonances(frame, 1, {{500.0, -30.0, 400.0}});
    seeds.push_back(resonancefile::Encode(frame));
    return seeds;
}

// Selected-frame files of frames with partials, a residual and both EpR rows, written by the command's
// writer.
std::vector<std::string> SelectedFrameSeeds()
{
    std::vector<std::string> seeds;
    const std::string& path = fuzzsupport::ScratchFile(".frame");
    std::unique_ptr<CSmsTrack> track = Track(2);
    for (int k = 0; k < track->GetRegion(0)->GetFrameCount() && k < 3; ++k) {
        CSmsFrame* frame = track->GetRegion(0)->GetFrame(k);
        // The row alternates with the frame: frames 0 and 2 get the resonance in row 0 and frame 1
        // in row 1. A frame that the writer refuses is left out.
        testframes::SetResonances(*frame, static_cast<char>(k % 2), {{700.0, -6.0, 80.0}});
        if (framefile::Save(*frame, path) == framefile::kOk)
            seeds.push_back(ReadAll(path));
    }
    return seeds;
}

// Covers three ways a model can be made: explicit stream sizes with numbered contents, the same
// sizes with a first argument of 0, and sizes taken from a codebook. The sizes table has five
// entries, to match the 5 passed with it. The codebook is held in a local so that it is still
// there when the last record is written.
std::vector<std::string> HmmSeeds()
{
    const int sizes[] = {0, 4, 3, 3, 2};
    CHmm full(3, 5, sizes);
    recognitiontest::Number(full);
    CHmm empty(0, 5, sizes);
    const std::unique_ptr<CCodebook> codebook = recognitiontest::SmallCodebook();
    CHmm fromCodebook(2, codebook.get());
    return {RecordOf(full), RecordOf(empty), RecordOf(fromCodebook)};
}

// Writes a dictionary with models and one without. Either is skipped if building or saving it
// fails, so the list can be shorter than two.
std::vector<std::string> PhoneticDictionarySeeds()
{
    std::vector<std::string> seeds;
    const std::string& path = fuzzsupport::ScratchFile(".phd");
    if (std::unique_ptr<CPhoneticDictionary> dictionary = FullDictionary();
        dictionary && SaveChunkRecordFile(*dictionary, path) == 0)
        seeds.push_back(ReadAll(path));
    CPhoneticDictionary plain; // units only, no models
    // The four names on the lines below the count (na, a, s, n) agree with the announced 4.
    wholefile::Write(path.c_str(), "nPhoneticUnits 4\nna a\n##UNVOICED_SECTION\ns\n##VOICED_SECTION\nn\n");
    // One path serves for both the description and the saved record. The description must be read
    // before the save replaces it, which the left-to-right order of && ensures.
    if (plain.ReadDescription(path.c_str()) == 0 && SaveChunkRecordFile(plain, path) == 0)
        seeds.push_back(ReadAll(path));
    return seeds;
}

// The groups refer to members by name and to groups by the order in which they were added: 0 for
// "Syllables", 1 for the group without a name, 2 for "Vowels". The dictionary is declared first so
// that it outlives the groups built on it.
std::vector<std::string> PhoneticGroupsSeeds()
{
    CPhoneticDictionary dictionary; // the units the target's dictionary has
    for (const char* name : {"a", "na", "n"}) {
        auto unit = std::make_unique<PhoneticUnit>();
        unit->SetName(name);
        dictionary.AddUnit(std::move(unit));
    }
    CPhoneticGroups groups(&dictionary);
    groups.AddGroup("Syllables");
    groups.AddMember(0, "na");
    groups.AddMember(0, "a");
    // This group gets neither a name nor members, so the record includes an empty group between
    // two filled ones.
    groups.AddGroup(nullptr);
    groups.AddGroup("Vowels");
    groups.AddMember(2, "a");
    // The dictionary above has no unit "o", so this asks for a member that it cannot find there,
    // while "a" is asked for in two groups.
    groups.AddMember(2, "o");
    std::vector<std::string> seeds = {RecordOf(groups)};
    if (std::unique_ptr<CPhoneticDictionary> full = FullDictionary())
        seeds.push_back(RecordOf(*full->GetGroups()));
    return seeds;
}

std::vector<std::string> PhoneticDictionaryDescriptionSeeds()
{
    // After the tests' description come three by hand. The first announces five units but names
    // four (x, y, z, w), with a comment, a line holding a bare carriage return and extra text
    // after a section mark. The second has names with digits and capitals. The third uses an
    // equals sign after the key, names with brackets and one of 21 letters.
    return {recognitiontest::kFullDescription,
            "// units\n\r\nnPhoneticUnits 5\nx\n##UNVOICED_SECTION\ny z\n##VOICED_SECTION extra\nw\n",
            "nPhoneticUnits 9\nn a aM 4 M na 4M ma j\n", "nPhoneticUnits=4\nb(0) c(x) abcdefghijklmnopqrstu d(12)\n"};
}

} // namespace

// ---- Singer database ----

// A vibrato segment of the default mask (with its curve) or of another mask.
std::unique_ptr<CVibratoSegment> Segment(int mask)
{
    auto segment = std::make_unique<CVibratoSegment>();
    // The two masks used are 0x3FFF, with bits 0 to 13 set, and 0x0013, with bits 0, 1 and 4. The
    // curve below is filled in for either mask.
    segment->mask = mask;
    segment->part = CVibratoSegment::kBody;
    segment->pitch = 100.0f;
    segment->region = 1;
    segment->curve->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear,
                              -100.0f, 100.0f, 0.0f, 2, /*uniformSpacing=*/0, /*floorGuard=*/0);
    segment->curve->AddPoint(0.5, 20.0f);
    return segment;
}

std::vector<std::string> VibratoSegmentSeeds()
{
    return {RecordOf(*Segment(0x3FFF)), RecordOf(*Segment(0x0013))};
}

// A singer template with an articulation, a phoneme, a note and two vibrato functions.
std::unique_ptr<CSingerTemplate> SingerTemplate()
{
    // Sets up an envelope for values from -100 to 100 and gives it one point in the middle, at
    // 0.5. It works on the envelope passed in, so it serves members and newly made objects alike.
    auto curve = [](CEnvelope& e, float y) {
        e.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -100.0f, 100.0f,
                    0.0f, 2, /*uniformSpacing=*/0, /*floorGuard=*/0);
        e.AddPoint(0.5, y);
    };
    // Fills one row with n pairs of frequency and amplitude curves and m excitation pairs. Both
    // vectors of a pair grow together, so entry j of one belongs to entry j of the other. The
    // three curves for gain and slope are filled even when n and m are 0.
    auto row = [&](TemplateRowFunctions& r, int n, int m) {
        for (int j = 0; j < n; ++j) {
            r.frequency.push_back(std::make_unique<CEnvelope>());
            r.amplitude.push_back(std::make_unique<CEnvelope>());
            curve(*r.frequency.back(), 0.01f);
            curve(*r.amplitude.back(), 3.0f);
        }
        for (CEnvelope* e : {&r.gain, &r.slopeDepth, &r.slope})
            curve(*e, 1.0f);
        for (int j = 0; j < m; ++j) {
            r.excitationFrequency.push_back(std::make_unique<CEnvelope>());
            r.excitationAmplitude.push_back(std::make_unique<CEnvelope>());
            curve(*r.excitationFrequency.back(), 0.0f);
            curve(*r.excitationAmplitude.back(), 1.0f);
        }
    };
    auto singer = std::make_unique<CSingerTemplate>();
    auto articulation = std::make_unique<ArticulationFunction>();
    articulation->endPhoneme = 1;
    // The first row has two pairs and one excitation pair, the second has none, so the record
    // holds a row with empty lists next to a filled one. The phoneme below uses 8 and 0, then 1
    // and 1.
    row(articulation->rows[0], 2, 1);
    row(articulation->rows[1], 0, 0);
    curve(articulation->pitch, 0.02f);
    articulation->duration = 0.2;
    // The release hands the object over to the template; nothing here deletes it afterwards, so
    // the pointer must not be used again. The same holds for the other functions added below.
    singer->SetArticulationFunction(articulation.release(), 0);
    auto phoneme = std::make_unique<PhonemeFunction>();
    row(phoneme->rows[0], 8, 0);
    row(phoneme->rows[1], 1, 1);
    curve(phoneme->pitch, 1.0f);
    phoneme->period = 0.3;
    singer->SetPhonemeFunction(phoneme.release(), 0);
    auto note = std::make_unique<NoteFunction>();
    for (auto& functions : note->rows)
        for (CEnvelope& e : functions)
            curve(e, 2.0f);
    curve(note->fourth, 1.0f);
    singer->AddNoteFunction(note.release(), 0);
    for (uint8_t kind : {VibratoFunction::kOnset, VibratoFunction::kLoop}) {
        auto vibrato = std::make_unique<VibratoFunction>();
        vibrato->kind = kind;
        for (int r = 0; r < 2; ++r)
            for (CEnvelope* e : {&vibrato->gain[r], &vibrato->slopeDepth[r], &vibrato->slope[r]})
                curve(*e, 1.0f);
        curve(vibrato->pitch, 1.05f);
        vibrato->period = 0.2;
        singer->AddVibratoFunction(vibrato.release(), 0);
    }
    return singer;
}

// What one of the singer template's writers puts in a file.
template <typename Write> std::string WrittenBy(Write write)
{
    const std::string& path = fuzzsupport::ScratchFile(".functions");
    {
        std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, "wb");
        // The callable gets a pointer that is valid just during this call, since the file is
        // closed and destroyed at the end of the block. What the callable returns is not used.
        write(file.get());
        file->Close();
    }
    return ReadAll(path);
}

// Gives a filled template and an empty one. The empty template needs a name because RecordOf takes
// a non-const reference, which does not bind to a temporary; the filled one is reached through its
// pointer, which lasts until the statement ends.
std::vector<std::string> SingerTemplateSeeds()
{
    CSingerTemplate empty;
    return {RecordOf(*SingerTemplate()), RecordOf(empty)};
}

// Builds the whole template but writes just its note functions, in the form WriteNoteFunctions
// gives them and not as a template record.
std::vector<std::string> NoteFunctionSeeds()
{
    auto singer = SingerTemplate();
    return {WrittenBy([&](CChunkFile* f) { return singer->WriteNoteFunctions(f); })};
}

// Five envelopes back to back, as the articulation functions view saves them.
std::vector<std::string> ArticulationFunctionsSeeds()
{
    // The five differ on purpose: the first keeps its default setup and has one point, the middle
    // three are untouched, and the last has a range of -40 to 20 and no added point.
    CEnvelope e[5];
    e[0].AddPoint(0.5, 0.3f);
    e[4].Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -40.0f, 20.0f,
                   0.0f, 1, 0, 0);
    return {WrittenBy([&](CChunkFile* f) {
        // The results are joined with a bitwise or, so a non-zero code from any write survives and
        // the remaining envelopes are still written.
        int result = 0;
        for (CEnvelope& envelope : e)
            result |= envelope.Write(f);
        return result;
    })};
}

// Writes the vibrato functions alone, one of the onset kind and one of the loop kind, both under
// index 0.
std::vector<std::string> VibratoFunctionSeeds()
{
    auto singer = SingerTemplate();
    return {WrittenBy([&](CChunkFile* f) { return singer->WriteVibratoFunctions(f); })};
}

// The first byte names the class (as TemplateBodiesFuzz reads it), the record follows.
std::vector<std::string> TemplateBodySeeds()
{
    std::unique_ptr<CSmsTrack> track = Track(1);
    auto sound = std::make_unique<CSound>(nullptr);
    const std::vector<int16_t> samples = testsupport::ToPcm16(testsupport::MakeVoice({22050.0, 0.02}));
    sound->AppendSamples(samples.data(), static_cast<int>(samples.size()));
    std::vector<std::string> seeds;
    // Puts the class byte before the complete record, whose header is kept, unlike in
    // EnvelopeSeeds. The number passed has to agree with the way the target reads that byte.
    auto add = [&](int kind, CChunk& chunk) { seeds.push_back(std::string(1, static_cast<char>(kind)) + RecordOf(chunk)); };
    CStationaryUnit stationary;
    stationary.id = 1;
    // Two children with keys on either side of zero, -100 and 200. Each is released to the unit,
    // which takes it from there.
    for (float key : {-100.0f, 200.0f}) {
        auto phu = std::make_unique<CStationaryPhU>();
        phu->key = key;
        stationary.AddChild(phu.release());
    }
    add(0, stationary);
    CStationaryPhU withData;
    withData.selectedRegion = 1;
    // The sound and the track are lent as plain pointers and stay owned by the locals at the top,
    // which are declared before the units and so outlive them. The timbre frame further down
    // borrows the same track.
    withData.SetSound(sound.get());
    withData.SetEpRTrack(track.get(), 0, 0);
    add(1, withData);
    CArticulationCategory category;
    add(2, category);
    CArticulationUnit articulation;
    articulation.aliasFlag = 1;
    add(3, articulation);
    CVibratoUnit vibrato;
    auto phu = std::make_unique<CVibratoPhU>();
    // One segment has the full mask and one the small mask, so a single record holds both forms
    // one after the other.
    phu->AddSegment(Segment(0x3FFF));
    phu->AddSegment(Segment(0x0013));
    vibrato.AddChild(phu.release());
    add(5, vibrato);
    CNoteToNoteUnit notes;
    auto note = std::make_unique<CNoteToNotePhU>();
    note->endPitch = 200.0f;
    notes.AddChild(note.release());
    add(7, notes);
    CTimbreFrame frame(testsupport::MakeSmsFrame(0.0, 220.0f, 3, 4));
    frame.SetEpRTrack(track.get(), 0, 0);
    add(11, frame);
    return seeds;
}

// Writes an array of two timbre frames, at 110 and 220, that share one EpR track. The array takes
// over the frames, while the track stays here and is declared first, so it is still alive when the
// array is destroyed.
std::vector<std::string> TimbreListSeeds()
{
    std::unique_ptr<CSmsTrack> track = Track(2);
    CChunkArray list(ChunkTag("ARR "), 1, 0, 4);
    for (float hz : {110.0f, 220.0f}) {
        auto frame = std::make_unique<CTimbreFrame>(testsupport::MakeSmsFrame(0.0, hz, 2, 0));
        frame->SetEpRTrack(track.get(), 0, 0);
        list.AddChild(frame.release());
    }
    std::string seed = RecordOf(list);
    return {seed};
}

// The first text is plain. The second has carriage returns, escaped quotes inside a quoted value
// and a comment line, and leaves out the sampling rate.
std::vector<std::string> SingerInfoSeeds()
{
    return {"Name = \"Undefined\"\nSamplingRate = 22050.000000\nLanguage = \"spanish\"\n",
            "Name = \"A \\\"b\\\"\"\r\nLanguage = \"japanese\"\r\n# note\n"};
}

// Besides short texts with comments, tabs, empty lines and a missing last newline, it makes one
// long input that is cut off in the middle of a line.
std::vector<std::string> PhoneticTranscriptionSeeds()
{
    std::string many;
    // Even steps add two names and odd steps add one and end the line, so each full line reads "na
    // s a". Steps 0 to 1000 give 500 such lines and a last "na s " without a newline, 1502 names
    // in all.
    for (int i = 0; i < 1001; ++i)
        many += i % 2 ? "a\n" : "na s ";
    return {"a s o\n", "/ comment\r\nna  a\tA\r\n\n# o\n", "a S o", "/ a\n/o\n", many};
}

// The segmentation tests' own files: transcriptions, segmentations, markers and the stand-in aligners'
// outputs (a selector byte first: 0 Julius, 1 Sphinx2).
std::vector<std::string> TranscriptionSeeds()
{
    // The bracket lines vary from well formed to broken: with and without a number, repeated,
    // reversed, empty and left open. Some texts have comments, carriage returns or names of more
    // than one character.
    return {"a e\n[a e] 1\n", "a e a e\n[a e] 2\n[a e] 3\n", "/ list\na e a\n/ note\nno brackets\n[x]\n",
            "a e\n] [a e\n[]\n[a e\n", "Sil a m a Sil\r\n[a m] 1\r\n[m a]\r\n", "tS i:\n[tS i:]\n"};
}

std::vector<std::string> SegmentationSeeds()
{
    // The row of 51 equals signs is shared by both texts. The first text is regular, with each
    // phoneme beginning where the one before ends. The second starts with an extra line, announces
    // one phoneme but lists two, and has "nan" as a begin time.
    const std::string rule(51, '=');
    return {"nPhonemes 3\r\nphoneme\t\tBeginTime\t\tEndTime\r\n" + rule +
                "\r\nSil\t\t0.000000\t\t0.123456\r\na\t\t0.123456\t\t0.500000\r\ntS\t\t0.500000\t\t1.250000\r\n",
            "REVISED!\nnPhonemes 1\n" + rule + "\na 1 2\nb nan 3\n"};
}

std::vector<std::string> ArticulationMarkerSeeds()
{
    // The second number is the lowest finite float written out in full, the longest whole part
    // that a float printed this way can have.
    return {"pitch -523.250000", "pitch -340282346638528859811704183484516925440.000000"};
}

// Both outputs describe segments of ten frames that follow on without a gap, four in the first and
// five in the second. The first byte tells the target which form it is, and the zero is made with
// a count so that it is not lost as a string terminator.
std::vector<std::string> AlignmentOutputSeeds()
{
    return {std::string(1, '\0') +
                "=== phoneme alignment begin ===\n id: from  to    n_score    unit\n ----\n[ 0 9 -1.5 silB\n"
                "[ 10 19 -1.5 a:\n[ 20 29 -1.5 m\n[ 30 39 -1.5 silE\nre-computed AM score: -100.0\n",
            std::string(1, '\1') + "               Phone  Beg  End Acoustic Score\nSIL 0 9 -100\nT 10 19 -100\n"
                                   "S 20 29 -100\nIY 30 39 -100\nSIL 40 49 -100\naligned\n"};
}

// A score with rests, notes and regions of every type, as the user score writers write it.
CExpressionScore SeedUserScore()
{
    CExpressionScore score;
    // The count comes first, as the notes are then filled in by index. They follow on without
    // gaps: 0 to 0.5, 0.5 to 1 and 1 to 1.5, with pitches 220, 440 and 660.
    score.SetNoteCount(3);
    const char* types[] = {"Silence", "note", "note"};
    for (int i = 0; i < 3; ++i) {
        score.Note(i).type = types[i];
        score.Note(i).begin = 0.5 * i;
        score.Note(i).duration = 0.5;
        score.Note(i).pitch = 220.0f * static_cast<float>(i + 1);
    }
    auto add = [&](int note, int type, int label, double begin, double end) {
        auto region = std::make_unique<CExpressionRegion>(type, label);
        region->begin = begin;
        region->end = end;
        score.Note(note).AddRegion(std::move(region));
    };
    add(0, 5, 2, 0.0, 0.5);
    add(1, 0, 4, 0.5, 0.6);
    add(1, 1, 4, 0.6, 0.9);
    add(1, 3, 1, 0.9, 1.0);
    // This region belongs to note 2 but begins at 0.9, before the note's own start at 1.0, and
    // overlaps the last region of note 1. Two regions of note 2 also overlap, from 1.2 to 1.3, so
    // a reader cannot count on regions being disjoint or inside their note.
    add(2, 4, 7, 0.9, 1.1);
    add(2, 1, 2, 1.1, 1.3);
    add(2, 2, 1, 1.2, 1.3);
    add(2, 3, 3, 1.3, 1.5);
    return score;
}

// One seed comes from the writer, the other is a hand-written score of a single note whose six
// region names are all null.
std::vector<std::string> UserScoreSeeds()
{
    const CExpressionModel model;
    return {SeedUserScore().FormatUserScore(&model), "1\n\n* Type:note\nOriginal 0\nActual 0\nBegin 0\nDuration 1\n"
                                                     "Energy 0\nPitch 440\n Name: null\n Name: null\n Name: null\n"
                                                     " Name: null\n Name: null\n Name: null\n"};
}

// The second seed is a bare count of zero, a score without notes.
std::vector<std::string> UserScoreV2Seeds()
{
    const CExpressionModel model;
    return {SeedUserScore().FormatUserScoreV2(&model), "0\n"};
}

// A take of two sung notes with every value the detectors read, then the seed user score.
std::vector<std::string> ExpressionDetectorSeeds()
{
    // One frame lasts about 5.8 ms, so 96 frames make about 0.56 s. The number also stays below
    // the limit of 100 frames up to which ExpressionDetectorsFuzz runs its transcription; a longer
    // take would skip that part.
    const double T = 256.0 / 44100.0;
    auto track = testsupport::MakeExpressionTrack(96, T, [](int k, testsupport::ExpressionFrame* f) {
        // Frames 0 to 9, 46 to 51 and 89 to 95 keep their default values. That leaves two sung
        // stretches, 10 to 45 and 52 to 88, with a gap between them.
        if (k < 10 || (k > 45 && k < 52) || k > 88)
            return;
        // The base moves from 200 to 500 at frame 48, inside the gap, so neither stretch contains
        // the jump. The sine adds a swing of 30 either way that repeats about every 31 frames,
        // close to 0.18 s.
        f->cents = (k < 48 ? 200.0f : 500.0f) + 30.0f * static_cast<float>(std::sin(k * 0.2));
        f->energy = 0.02f;
        f->timbre = 30.0f + k % 7;
        f->block[67] = 0.02f;
        // The high value marks the first frame of each sung stretch, 10 and 52, and the other sung
        // frames get 100.
        f->block[88] = k == 10 || k == 52 ? 900.0f : 100.0f;
        f->block[89] = 2.0f;
    });
    CSmsFile file;
    const std::string& path = fuzzsupport::ScratchFile(".sms");
    if (file.SaveTrack(path.c_str(), track.get(), 0x0FFFFFFF, 0, nullptr) != 0)
        return {};
    const CExpressionModel model;
    std::vector<std::string> seeds;
    // The take must be read before SmsSeeds runs, as that saves to a scratch file of the same
    // suffix. A braced list is evaluated from left to right, which gives this order. The score
    // reaches 1.5 s, far past the end of the take, so the detectors also get frame ranges beyond
    // it.
    for (const std::string& sms : {ReadAll(path), SmsSeeds().front()}) {
        const std::uint32_t n = static_cast<std::uint32_t>(sms.size());
        // The length is stored lowest byte first, as the target puts it together again: 1000
        // becomes E8 03 00 00. The explicit 4 below is needed because these bytes may be zero.
        const char length[4] = {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8 & 0xFF),
                                static_cast<char>(n >> 16 & 0xFF), static_cast<char>(n >> 24)};
        seeds.push_back(std::string(length, 4) + sms + SeedUserScore().FormatUserScoreV2(&model));
    }
    return seeds;
}

// Gives the shared configuration twice, once as the model formats it and once as it was written,
// so both the regular form and the original layout are covered.
std::vector<std::string> ExpressionConfigurationSeeds()
{
    CExpressionModel model;
    model.ParseConfiguration(fuzzsupport::kExpressionConfiguration);
    return {model.FormatConfiguration(), fuzzsupport::kExpressionConfiguration};
}

std::vector<std::string> TrainedModelSeeds()
{
    CExpressionModel model;
    model.ParseConfiguration(fuzzsupport::kExpressionConfiguration);
    // The fixed indices below depend on the shared configuration: it must define type 1 with these
    // Gaussians and a first vector whose tables have at least four entries. Changing that
    // configuration can put them out of range.
    CExpressionRegionType& sustain = *model.GetType(1);
    for (int l = 0; l < sustain.GetLabelCount(); ++l) {
        sustain.GetLabel(l).GetGaussian(0, 1).weight = 0.5f;
        // For label 2 the product is too large for a float and becomes minus infinity, so the
        // formatted text has one mean that is not finite. The other labels get 1.5.
        sustain.GetLabel(l).GetGaussian(1, 0).mean[0] = l == 2 ? -1e30f * 1e30f : 1.5f;
        sustain.vectors[0].Table(l)[3] = 0.25;
    }
    return {model.FormatTrainedModel()};
}

// The chart database's definition files, in ChartDBFuzz's layout.
std::vector<std::string> ChartDBSeeds()
{
    // The three 0x01 bytes split the text into the four files in the target's order. "Musical" and
    // "Anna" in the first part match the names of files that the target writes. Each \x01 is
    // followed by a bracket, which ends the escape; a digit or a letter from A to F there would be
    // read as part of it.
    return {std::string("MusicalDB=Outside\n[Common]\nMusicalDB = Musical\n\n[SingerDB]\n3, 7, Anna\n"
                        "\x01[AnnaDB]\nPath=ignored\n[Second]\n"
                        "\x01[Common]\nSingerName=Anna FolderName=AnnaFolder\n"
                        "\x01[NoteAttack]\n1, 10, 20, AttackSoft\n[Vibrato]\n2, 10, 20, VibFast\n"
                        "[NoteTransition]\n4, 1, 2, Legato\n[NoteRelease]\n3, 1.5, 20, Release\n")};
}

// A small singer database as the system saves it: a dictionary of four units, one stationary PhU and
// one articulation with their sound, EpR and residual tracks, packed as a folder tree.
std::vector<std::string> SingerDatabaseSeeds()
{
    const std::string& folder = fuzzsupport::ScratchFolder("seed-db");
    std::unique_ptr<CSingerDB> db =
        testsupport::MakeSingerDB(folder, "small", {{"a"}, {"m"}, {"s", 0, 1}, {"Sil", 0, 1}});
    // A failure here returns one empty seed, not an empty list, because main recognises the empty
    // seed and ends with an error. The database is saved once without templates and again after
    // they have been added.
    if (db->SaveFile(0) != 0)
        return {std::string()};
    auto sound = std::make_unique<CSound>(nullptr);
    sound->SetSampleRate(22050);
    std::vector<short> samples(2000);
    // As 37 and 2000 have no common factor, the 2000 samples take each value from -1000 to 999
    // exactly once: the first is -1000, sample 54 is 998 and sample 55 falls back to -965.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(static_cast<int>(i * 37) % 2000 - 1000);
    sound->AppendSamples(samples.data(), static_cast<int>(samples.size()));
    // Holds the tracks of both passes until after the second save, since the template input refers
    // to them by plain pointer. Growth of the vector moves the owning pointers but not the tracks,
    // so those pointers stay valid.
    std::vector<std::unique_ptr<CSmsTrack>> tracks;
    for (const int kind : {CVoiceDB::kStationary, CVoiceDB::kArticulation}) {
        CVoiceDB* voice = db->GetVoiceDB();
        std::unique_ptr<CTemplateCategory> category = CVoiceDB::CreateCategory(kind);
        category->SetName("m");
        // The plain pointer is taken before the category is moved into the voice database, as the
        // unique pointer is empty afterwards.
        CTemplateCategory* added = category.get();
        voice->AddCategory(kind, std::move(category));
        tracks.push_back(testsupport::MakeSmallTrack({0.02, 0.04, 0.02}, 0.01));
        tracks.push_back(testsupport::MakeSmallTrack({0.02, 0.04, 0.02}, 0.01));
        RegionTemplate input;
        input.kind = kind;
        input.category = added;
        input.phoneme = db->GetDictionary()->FindUnit("a");
        input.beginPhoneme = db->GetDictionary()->FindUnit("m");
        input.sound = sound.get();
        // The two tracks just added are the last two entries: 0 and 1 in the first pass, 2 and 3
        // in the second. The earlier one serves as the track and the later one as the residual.
        input.track = tracks[tracks.size() - 2].get();
        input.residual = tracks.back().get();
        input.selectedRegion = 1;
        if (AddRegionToDatabase(db.get(), input) != 0)
            return {std::string()};
    }
    if (db->SaveFile(0) != 0)
        return {std::string()};
    // The full tree has to be packed before the folder below the root is deleted, because the
    // second seed is packed from the same place.
    std::string packed = fuzzsupport::PackFolder(folder);
    // The root record alone: the folder below it is missing.
    fs::remove_all(fs::path(folder) / "small");
    return {packed, fuzzsupport::PackFolder(folder)};
}

// Looks up the builder for the named target, runs it, checks the result and writes one file for
// each seed. The exit code is 2 for a wrong call or an unknown target, 1 for a seed that could not
// be made and 0 otherwise.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <Target> <folder>\n", argv[0]);
        return 2;
    }
    fuzzsupport::Setup();
    // The map holds the builders without calling them, so just the one asked for does its work.
    // Targets that read the same kind of input share a builder. A new target needs an entry here,
    // or it is refused as unknown.
    const std::map<std::string, std::function<std::vector<std::string>()>> seeders = {
        {"ChunkFileFuzz", ChunkSeeds},
        {"SmsFileFuzz", SmsSeeds},
        {"HmmTrainingFuzz", HmmTrainingSeeds},
        {"TrackOperationsFuzz", TrackOperationsSeeds},
        {"AudioFileFuzz", SoundFileSeeds},
        {"SoundFuzz", SoundSeeds},
        {"ParamFileFuzz", ParamSeeds},
        {"ChartDBFuzz", ChartDBSeeds},
        {"KeyValueFileFuzz", KeyValueSeeds},
        {"ChunkPatchFuzz", ChunkPatchSeeds},
        {"SaveJournalFuzz", SaveJournalSeeds},
        {"EnvelopeFuzz", EnvelopeSeeds},
        {"TactusScoreFuzz", TactusScoreSeeds},
        {"MidiFileFuzz", MidiSeeds},
        {"MidiScoreFuzz", MidiSeeds},
        {"KaraokeMelodyFuzz", MidiSeeds},
        {"ScoreBuildFuzz", ScoreBuildSeeds},
        {"CodebookFuzz", CodebookSeeds},
        {"HmmFuzz", HmmSeeds},
        {"PhoneticDictionaryFuzz", PhoneticDictionarySeeds},
        {"PhoneticGroupsFuzz", PhoneticGroupsSeeds},
        {"PhoneticDictionaryDescriptionFuzz", PhoneticDictionaryDescriptionSeeds},
        {"SmsSynthesisFuzz", SynthesisSeeds},
        {"VoiceEffectFuzz", SynthesisSeeds},
        {"TemplateBodiesFuzz", TemplateBodySeeds},
        {"VibratoSegmentFuzz", VibratoSegmentSeeds},
        {"SingerTemplateFuzz", SingerTemplateSeeds},
        {"NoteFunctionsFuzz", NoteFunctionSeeds},
        {"ArticulationFunctionsFuzz", ArticulationFunctionsSeeds},
        {"VibratoFunctionsFuzz", VibratoFunctionSeeds},
        {"TimbreListFuzz", TimbreListSeeds},
        {"SingerInfoFuzz", SingerInfoSeeds},
        {"ResonanceFileFuzz", ResonanceFileSeeds},
        {"SelectedFrameFuzz", SelectedFrameSeeds},
        {"PhoneticTranscriptionFuzz", PhoneticTranscriptionSeeds},
        {"TranscriptionFuzz", TranscriptionSeeds},
        {"SegmentationFileFuzz", SegmentationSeeds},
        {"ArticulationMarkerFuzz", ArticulationMarkerSeeds},
        {"AlignmentOutputFuzz", AlignmentOutputSeeds},
        {"UserScoreFuzz", UserScoreSeeds},
        {"UserScoreV2Fuzz", UserScoreV2Seeds},
        {"ExpressionConfigurationFuzz", ExpressionConfigurationSeeds},
        {"TrainedModelFuzz", TrainedModelSeeds},
        {"ExpressionDetectorsFuzz", ExpressionDetectorSeeds},
        {"SingerDatabaseFuzz", SingerDatabaseSeeds},
    };
    const auto seeder = seeders.find(argv[1]);
    if (seeder == seeders.end()) {
        std::fprintf(stderr, "fuzz_seeds: no seeds for the target \"%s\"\n", argv[1]);
        return 2;
    }
    const std::vector<std::string> seeds = seeder->second();
    // Every seed is checked before the folder is created, so a failed builder leaves no partial
    // corpus behind.
    for (const std::string& seed : seeds)
        if (seed.empty()) {
            std::fprintf(stderr, "fuzz_seeds: a seed of %s could not be made\n", argv[1]);
            return 1;
        }
    // An existing folder is accepted. The files are named seed-0, seed-1 and so on, so another run
    // replaces those names, while files with higher numbers from a longer earlier list stay.
    fs::create_directories(argv[2]);
    int k = 0;
    for (const std::string& seed : seeds)
        wholefile::Write((fs::path(argv[2]) / ("seed-" + std::to_string(k++))).c_str(), seed);
    return 0;
}
