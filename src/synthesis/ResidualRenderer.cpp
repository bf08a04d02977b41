/*
 * Renders a track's residual through a synthesiser that lives for one call, with a parameter set
 * filled from the caller's settings. The ending of the response path decides how an impulse
 * response gets there: an SMS file goes in by name, while a sound is first analysed into a
 * temporary SMS file whose track is passed by pointer. A sound that cannot be analysed, or a path
 * with another ending, switches the response off and the rendering goes on without it.
 */
#include "synthesis/ResidualRenderer.h"

#include <algorithm>
#include <cctype>

#include "analysis/AnalysisParamIds.h"
#include "analysis/SmsRegionClassifier.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "platform/MessageSink.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

constexpr double kConstant = 123456.0;

// The cast to unsigned char is needed because tolower is undefined for negative char values. A
// path shorter than four characters comes back whole, so it matches no ending.
std::string LowerEnding(const std::string& path)
{
    std::string end = path.size() >= 4 ? path.substr(path.size() - 4) : path;
    for (char& c : end)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end;
}

} // namespace

int ResidualRenderer::FrameSizeForHop(double hop)
{
    // Relies on the table running from largest to smallest: the first size that fits wins, so a
    // hop of 200 gives 128. The 1e-8 lets a hop that rounding left just short of 256 still give
    // 256.
    for (int size : kFrameSizes)
        if (size > 16 && hop > size - 1e-8)
            return size;
    return 16;
}

int ResidualRenderer::FrameSizeIndex(int frameSize)
{
    for (int i = 0; i < 10; ++i)
        if (kFrameSizes[i] == frameSize)
            return i;
    return -1;
}

int ResidualRenderer::ResponseKind(const std::string& path)
{
    const std::string end = LowerEnding(path);
    if (end == ".sms")
        return 1;
    return end == ".wav" || end == ".snd" ? 2 : 0;
}

std::unique_ptr<CSmsFile> ResidualRenderer::AnalyzeImpulseResponse(const std::string& path, const CSmsTrack& track)
{
    CSound sound(path.c_str());
    if (sound.Open(1) != 0 || sound.GetSampleCount() <= 0 || sound.GetSampleRate() <= 0) {
        platform::messages().show("Cannot read the impulse response " + path + ": rendering without it.");
        return nullptr;
    }
    CSmsAnalysisParams params;
    params.SetParameter(AnalysisParam::SineModel, 0.0f, static_cast<float>(kConstant));
    params.SetParameter(AnalysisParam::ResModel, 4.0f, static_cast<float>(kConstant));
    params.SetParameter(AnalysisParam::ResWindowSize, std::clamp(track.GetResidualModel(), 1.0f, 64.0f),
                        static_cast<float>(kConstant));
    // Without a positive period there is no rate to derive and the set keeps its own; 0.01 s gives
    // 100 frames per second.
    if (track.GetFramePeriod() > 0.0)
        params.SetParameter(AnalysisParam::FrameRate, static_cast<float>(1.0 / track.GetFramePeriod()),
                            static_cast<float>(kConstant));
    auto file = std::make_unique<CSmsFile>();
    CSmsRegionClassifier analyzer(sound.GetSampleRate(), &params);
    // A run that reports success but leaves no track counts as a failure too.
    if (!analyzer.IsUsable() || analyzer.AnalyzeSound(&sound, file.get(), 1, nullptr) != 0 ||
        !file->GetTrack(-1, -1)) {
        platform::messages().show("Cannot analyse the impulse response " + path + ": rendering without it.");
        return nullptr;
    }
    return file;
}

std::unique_ptr<CSound> ResidualRenderer::Render(CSmsTrack* track, const ResidualRenderSettings& settings)
{
    if (!track)
        return nullptr;
    using namespace SynthesisParam;
    CSynthesisParams params;
    params.SetParameter(Type, 6.0f, kConstant);
    params.SetParameter(SamplingRate, static_cast<float>(std::clamp(settings.samplingRate, 1.0, 44100.0)), kConstant);
    params.SynthesisOutput = CSmsSynthesizer::kSoundOutput;
    params.SetParameter(ResCombFilter, settings.combFilter ? 1.0f : 0.0f, kConstant);
    params.SetParameter(FrameSize, static_cast<float>(settings.frameSize), kConstant);
    params.SetParameter(WindowSize, std::clamp(track->GetResidualModel(), 1.0f, 64.0f), kConstant);
    int response = settings.impulseResponse ? 1 : 0;
    // Owns the track spectralTrack points to, so it must outlive the synthesiser below.
    std::unique_ptr<CSmsFile> responseFile;
    CSmsTrack* spectralTrack = nullptr;
    if (response) {
        switch (ResponseKind(settings.impulseResponseFile)) {
        case 1:
            params.SetString(ImpulseResponseFile, settings.impulseResponseFile.c_str());
            break;
        case 2:
            responseFile = AnalyzeImpulseResponse(settings.impulseResponseFile, *track);
            spectralTrack = responseFile ? responseFile->GetTrack(-1, -1) : nullptr;
            if (!spectralTrack)
                response = 0;
            break;
        default:
            response = 0;
        }
    }
    params.SetParameter(ImpulseResponse, static_cast<float>(response), kConstant);
    std::unique_ptr<CSound> sound;
    {
        // The constructor already reads the rate and window size, so the set must be complete by
        // now. The inner block destroys the synthesiser before the sound is returned.
        CSmsSynthesizer synthesizer(&params, nullptr, &sound, spectralTrack, nullptr, nullptr);
        synthesizer.SynthesizeTrack(track, nullptr);
    }
    return sound;
}
