// Writes the seed corpus of a fuzz target into a folder, with the builders the tests use:
//   fuzz_seeds <Target> <folder>
// A target without seeds here starts from an empty corpus.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "core/ChunkArray.h"
#include "core/ChunkFile.h"
#include "core/Envelope.h"
#include "core/KeyValueFile.h"
#include "core/ParamFile.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/audiofile/AudioFile.h"
#include "support/SmallTrack.h"
#include "support/SyntheticVoice.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path)
{
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.append(buffer, n);
        std::fclose(file);
    }
    return bytes;
}

void WriteAll(const fs::path& path, const std::string& bytes)
{
    if (std::FILE* file = std::fopen(path.string().c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

// The record of a chunk as a chunk file holds it.
std::string RecordOf(CChunk& chunk)
{
    const std::string& path = fuzzsupport::ScratchFile(".record");
    {
        std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, "wb");
        chunk.Write(file.get());
        file->Close();
    }
    return ReadAll(path);
}

// Small tracks of the tests: frames with partials and residual, one compact and with an EpR row.
std::unique_ptr<CSmsTrack> Track(int variant)
{
    std::unique_ptr<CSmsTrack> track =
        testsupport::MakeSmallTrack(variant == 0 ? std::vector<double>{0.03} : std::vector<double>{0.02, 0.03}, 0.01,
                                    variant + 1, variant == 1 ? 3 : 0);
    if (variant == 2) {
        CSmsFrame* frame = track->GetRegion(0)->GetFrame(0);
        frame->Normalize(0x03, 22050.0f, 0);
        frame->AllocateResonances(0, 2, 1);
        frame->AllocateExcitationResonances(0, 1, 1);
    }
    return track;
}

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
        file.Save(path.c_str(), 0, nullptr, 0, nullptr, 1, variant == 2 ? 0x0FFFFFFD : 0x0FFFFFFF);
        seeds.push_back(ReadAll(path));
    }
    return seeds;
}

std::vector<std::string> ChunkSeeds()
{
    std::vector<std::string> seeds = SmsSeeds();
    std::unique_ptr<CSmsTrack> track = Track(1);
    seeds.push_back(RecordOf(*track));
    for (const int lazy : {0, 1}) {
        // A lazy write hands every child back and keeps placeholders: the children stay ours.
        std::vector<std::unique_ptr<CEnvelope>> children;
        CChunkArray array(ChunkTag("ARR "), 1, 0, 4);
        array.SetLazy(lazy);
        for (int k = 0; k < 3; ++k) {
            children.push_back(Envelope(k));
            children.back()->SetName(k == 1 ? "Vib 2" : "env");
            array.AddChild(children.back().get());
        }
        seeds.push_back(RecordOf(array));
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
    const Form forms[] = {
        {2, 2, 401, 16, 501}, {1, 1, 401, 8, 501}, {4, 1, 402, 8, 502},
        {4, 2, 401, 24, 502}, {3, 1, 401, 16, 501}, {4, 3, 401, 32, 502},
    };
    std::vector<std::string> seeds;
    const std::vector<int16_t> voice = testsupport::ToPcm16(testsupport::MakeVoice({.seconds = 0.004}));
    for (const Form& form : forms) {
        const std::string& path = fuzzsupport::ScratchFile(".snd");
        std::remove(path.c_str());
        std::unique_ptr<AudioFileSetup> setup = afNewFileSetup();
        afInitFileFormat(setup.get(), form.fileFormat);
        afInitChannels(setup.get(), 1001, form.channels);
        afInitSampleFormat(setup.get(), 1001, form.sampleFormat, form.width);
        afInitByteOrder(setup.get(), 1001, form.order);
        afInitRate(setup.get(), 1001, 22050.0);
        if (std::unique_ptr<AudioFileHandle> handle = afOpenFile(path.c_str(), "wb+", setup.get())) {
            const int bytes = (form.width + 7) / 8 <= 1 ? 1 : (form.width <= 16 ? 2 : 4);
            std::vector<unsigned char> frames(voice.size() * static_cast<std::size_t>(bytes));
            for (std::size_t i = 0; i < voice.size(); ++i)
                for (int b = 0; b < bytes; ++b)
                    frames[i * bytes + b] = static_cast<unsigned char>((voice[i] >> (8 * b)) & 0xFF);
            afWriteFrames(handle.get(), 1001, frames.data(), static_cast<int>(voice.size()) / form.channels);
            afCloseFile(handle);
        }
        afFreeFileSetup(std::move(setup));
        seeds.push_back(ReadAll(path));
    }
    return seeds;
}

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
        std::fclose(file);
        seeds.push_back(std::string(1, '\x00') + ReadAll(path));
    }
    {
        CSynthesisParams set;
        for (unsigned id = 0; id < CSynthesisParams::kParamCount; id += 11) {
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

std::vector<std::string> KeyValueSeeds()
{
    fuzzsupport::KeyValueFields fields;
    CKeyValueFile file;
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

std::vector<std::string> EnvelopeSeeds()
{
    std::vector<std::string> seeds;
    for (int variant = 0; variant < 6; ++variant)
        seeds.push_back(RecordOf(*Envelope(variant)).substr(8)); // the body alone
    return seeds;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <Target> <folder>\n", argv[0]);
        return 2;
    }
    fuzzsupport::Setup();
    const std::map<std::string, std::function<std::vector<std::string>()>> seeders = {
        {"ChunkFileFuzz", ChunkSeeds},   {"SmsFileFuzz", SmsSeeds},          {"AudioFileFuzz", SoundFileSeeds},
        {"SoundFuzz", SoundSeeds},       {"ParamFileFuzz", ParamSeeds},      {"KeyValueFileFuzz", KeyValueSeeds},
        {"EnvelopeFuzz", EnvelopeSeeds},
    };
    const auto seeder = seeders.find(argv[1]);
    if (seeder == seeders.end())
        return 0;
    fs::create_directories(argv[2]);
    int k = 0;
    for (const std::string& seed : seeder->second())
        WriteAll(fs::path(argv[2]) / ("seed-" + std::to_string(k++)), seed);
    return 0;
}
