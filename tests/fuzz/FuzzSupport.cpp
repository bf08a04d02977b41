#include "FuzzSupport.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <unistd.h>

#include "core/CoreChunks.h"
#include "core/KeyValueFile.h"
#include "platform/MessageSink.h"
#include "platform/ProgressSink.h"
#include "score/ScoreLog.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsModelChunks.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/audiofile/AudioFile.h"

namespace fuzzsupport {
namespace {

class QuietMessages : public platform::MessageSink {
public:
    int show(const std::string&, platform::Buttons, platform::Icon) override { return platform::kAnswerOk; }
};


std::string ProcessFile(const std::string& role, const std::string& extension)
{
    return (std::filesystem::temp_directory_path() /
            ("lumeros-fuzz-" + std::to_string(::getpid()) + "-" + role + extension))
        .string();
}

} // namespace

void Setup()
{
    static const bool done = [] {
        static QuietMessages messages;
        static platform::SilentProgressSink progress;
        platform::setMessageSink(&messages);
        platform::setProgressSink(&progress);
        afSetErrorHandler(nullptr);
        scorelog::SetSink([](scorelog::Stream, const std::string&) {});
        std::freopen("/dev/null", "r", stdin);
        RegisterCoreChunks();
        RegisterSmsModelChunks();
        RegisterSingerDBChunks();
        return true;
    }();
    (void)done;
}

// This process's file of a role and extension, made once and removed at exit.
const std::string& ProcessFileOf(const std::string& role, const std::string& extension)
{
    static std::map<std::string, std::string> paths;
    static const struct Cleanup {
        ~Cleanup()
        {
            for (const auto& [key, path] : paths)
                std::remove(path.c_str());
        }
    } cleanup;
    auto [entry, added] = paths.try_emplace(role + extension);
    if (added)
        entry->second = ProcessFile(role, extension);
    return entry->second;
}

const std::string& InputFile(const std::uint8_t* data, std::size_t size, const std::string& extension)
{
    const std::string& path = ProcessFileOf("input", extension);
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        if (size > 0)
            std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    return path;
}

const std::string& ScratchFile(const std::string& extension)
{
    return ProcessFileOf("scratch", extension);
}

void KeyValueFields::Register(CKeyValueFile& file)
{
    file.AddString("Name", &name, "");
    file.AddInt("SamplingRate", &rate, 44100);
    file.AddString("Language", &language, "English");
    file.AddFloat("Gain", &gain, 1.0f);
    file.AddBool("Enabled", &enabled, 0);
}

void ExerciseTrack(const CSmsTrack& track)
{
    const double duration = track.GetDuration();
    for (const double t : {-1.0, 0.0, 0.013, duration * 0.5, duration - 0.001, duration, duration + 1.0}) {
        int index = -1;
        track.GetRegionIndexAtTime(t, &index);
        CSmsFrame out;
        const unsigned denormalize = 0x3F;
        track.GetFrameAtTime(t, &out, CSmsFrame::kComponentBits, &denormalize, 128, 44100, 1.0f, nullptr, 1);
        std::unique_ptr<SmsFrameClassification> record;
        track.GetClassificationAtTime(t, &record);
        int first = -1;
        track.CountRegionsInRange(t, t + 0.05, &first);
    }
    CSmsTrack copy;
    track.CopyTimeRange(&copy, 1, -1, -1);
    CSmsTrack part;
    track.CopyTimeRange(&part, 1, 0.0, duration * 0.25);
    track.CopyRegionLayoutTo(&part);
}

float FactorOf(std::uint8_t byte)
{
    return static_cast<float>(std::exp2((byte - 128) / 32.0));
}

CSmsTrack* FirstTrack(const CSmsFile& file)
{
    for (int g = 0; g < file.GetGenericCount(); ++g) {
        const CSmsGeneric* generic = file.GetGeneric(g);
        for (int t = 0; t < generic->GetHeldTrackCount(); ++t)
            if (CSmsTrack* track = generic->GetTrack(t))
                return track;
    }
    return nullptr;
}

} // namespace fuzzsupport
