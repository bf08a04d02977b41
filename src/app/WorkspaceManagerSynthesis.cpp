// The synthesis operation per workspace type, the matched morph, and the replacement of a
// workspace's output (sounds and output generic) with the views let go of it first.
#include <mutex>

#include "app/WorkspaceManager.h"
#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "epr/EpRSynthesizer.h"
#include "gui/ChildWnd.h"
#include "platform/MessageSink.h"
#include "platform/WaitCursor.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerTemplate.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/StereoSmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

// Runs a synthesis for a workspace and replaces what the previous run left behind. A run prepares
// the workspace's parameter set, makes the views let go of the old output, frees it, lets a
// synthesizer fill the sound and, where asked, append a generic to the SMS file, and then hands
// the results to the views. That order matters because the views hold plain pointers to objects
// the workspace owns. The SMS-file synthesis and the EpR run hold this mutex throughout; it is not
// recursive, so neither may be started by code that already holds it.
std::mutex SynthesisMutex;

namespace {

constexpr int kOutputFftRightChannelCommand = 6050;

// The sound views among the output views (kinds 20 .. 27) and the right channel's spectrum.
bool ShowsOutputSound(int kind)
{
    return kind == 20 || kind == 21 || kind == 79;
}

// Compares by address, so the generic must still exist when this is called. A null generic gives
// false, which lets DetachOutputViews be used for the sound views alone.
bool TrackInGeneric(const CSmsTrack* track, const CSmsGeneric* generic)
{
    if (!track || !generic)
        return false;
    for (int i = 0; i < generic->GetHeldTrackCount(); ++i)
        if (generic->GetTrack(i) == track)
            return true;
    return false;
}

void SetConstant(CSynthesisParams& params, unsigned id, float value)
{
    params.SetParameter(id, value, CEnvelope::kWholeEnvelope);
}

// The workspace's synthesis set, created when absent (with rate, hop and window-size factor of
// fromTrack when given); time mode 2 and an empty output file name on every run.
CSynthesisParams& PrepareSynthesisParams(CWorkspace& ws, const CSmsTrack* fromTrack)
{
    // An existing set is kept, so a different track on a later run does not change its rate, hop
    // or window size. Settings a run depends on must be written again by the caller, as the cases
    // of SynthesizeWorkspace do.
    if (!ws.SynthesisParams)
        ws.SynthesisParams =
            fromTrack ? CWorkspaceManager::SynthesisParamsFor(*fromTrack) : std::make_unique<CSynthesisParams>();
    CSynthesisParams& params = *ws.SynthesisParams;
    params.TimeMode = 2;
    params.SetString(SynthesisParam::OutputSoundFile, "");
    return params;
}

bool PulseSynthesisOn(const CSynthesisParams& params)
{
    return params.GetValue(SynthesisParam::PulseSynthesis, 0.0) != 0.0;
}

// Plain or pulse synthesis of the track into the synthesiser's outputs.
void RunSynthesis(CSmsSynthesizer& synthesizer, const CSynthesisParams& params, CSmsTrack* track, bool pulsesAllowed)
{
    // Morph and voice synthesis call SynthesizeTrack directly, so the pulse setting has no effect
    // on them.
    if (pulsesAllowed && PulseSynthesisOn(params))
        synthesizer.SynthesizeTrackWithPulses(track, 0);
    else
        synthesizer.SynthesizeTrack(track, nullptr);
}

// After a synthesis that appends the output generic: OutputTrack names it with the input
// track's index. Null (OutputTrack untagged) when nothing was appended, so that an earlier
// generic is never taken for the output.
CSmsTrack* PointOutputTrackAtNewGeneric(CWorkspace& ws, int genericsBefore)
{
    CSmsFile* file = ws.SmsFile.get();
    // The count must be taken after the old output is removed. With three generics including the
    // old output, removal leaves 2 and the run brings it back to 3, so 3 > 2 shows a new one at
    // index 2. A count taken before the removal would be 3, and the new generic would go
    // unnoticed.
    if (!file || file->GetGenericCount() <= genericsBefore) {
        ws.OutputTrack.Tag = 0;
        return nullptr;
    }
    // Copying the input reference carries over its track index; the tag is then set explicitly, so
    // the result is valid even if the input reference was untagged.
    ws.OutputTrack = ws.InputTrack;
    ws.OutputTrack.Tag = TrackReference::kTrackTag;
    ws.OutputTrack.GenericIndex = file->GetGenericCount() - 1;
    return file->GetTrack(ws.OutputTrack.GenericIndex, ws.InputTrack.TrackIndex);
}

void Redraw(CChildWnd* view)
{
    if (view)
        view->RedrawAll();
}

// Says, once the synthesis is over and its locks are released, how many output samples were held
// at full scale.
struct ClipReport {
    long long samples = 0;
    ClipReport() = default;
    // A copy would run the destructor as well and show the message a second time.
    ClipReport(const ClipReport&) = delete;
    ClipReport& operator=(const ClipReport&) = delete;
    ~ClipReport()
    {
        if (samples > 0)
            platform::ShowFormattedMessage("The output sound clipped: %lld samples were held at full scale.", samples);
    }
};

} // namespace

// Must run before the sound or the generic is freed, since it reads the generic's tracks to find
// the views showing them. It looks through every view slot, not just the output kinds, because
// another view may have been given an output track. With a null generic, just the sound pointers
// are cleared and the views keep their tracks.
void CWorkspaceManager::DetachOutputViews(CWorkspace& workspace, const CSmsGeneric* outputGeneric)
{
    for (int kind = 0; kind < kViewKinds; ++kind) {
        CChildWnd* view = workspace.Views[kind].get();
        if (!view)
            continue;
        const bool sound = ShowsOutputSound(kind);
        const bool track = TrackInGeneric(view->m_pDataObject, outputGeneric);
        if (!sound && !track)
            continue;
        // Playback stops before the pointers are cleared, while the sound it may be using still
        // exists.
        view->StopPlayback();
        if (sound)
            view->SetSoundObject(nullptr, nullptr);
        if (track)
            view->SetDataObject(nullptr);
    }
}

// Takes the output away in a fixed order: views first, then the reference's tag, then the generic,
// and the sound last. When the output reference shares the input's generic, that generic stays in
// the file, because removing it would take the input with it.
void CWorkspaceManager::RemoveOutputData(CWorkspace& ws)
{
    platform::WaitCursor wait;
    CSmsGeneric* generic = nullptr;
    const bool named = ws.OutputTrack.IsValid() && ws.OutputTrack.GenericIndex >= 0 && ws.SmsFile;
    // A reference that names the input's generic is no output of its own: only its tag goes.
    const bool ownGeneric =
        named && !(ws.InputTrack.IsValid() && ws.InputTrack.GenericIndex == ws.OutputTrack.GenericIndex);
    if (ownGeneric)
        generic = ws.SmsFile->GetGeneric(ws.OutputTrack.GenericIndex);
    // The output views lose their track whatever it is; DetachOutputViews then catches views of
    // other kinds that show the output.
    for (int kind = 20; kind <= 27; ++kind)
        if (CChildWnd* view = ws.Views[kind].get()) {
            view->StopPlayback();
            view->SetDataObject(nullptr);
            if (kind == 20 || kind == 21)
                view->SetSoundObject(nullptr, nullptr);
        }
    DetachOutputViews(ws, generic);
    ws.OutputTrack.Tag = 0;
    // Clearing the tag left GenericIndex untouched, so it can still name the generic to remove.
    if (generic)
        RemoveGeneric(ws, *ws.SmsFile, ws.OutputTrack.GenericIndex);
    ws.OutputSound.reset();
}

// Removes a generic and closes the gap in the workspace's references. Removing index 1 of four
// moves generics 2 and 3 down, so a reference to 2 becomes 1. A reference to the removed index
// itself is not altered and would then name its successor, so the caller has to untag it, as
// RemoveOutputData does beforehand.
void CWorkspaceManager::RemoveGeneric(CWorkspace& ws, CSmsFile& file, int index)
{
    // Index -1 would name the last generic, which no reference means here.
    if (index < 0 || !file.GetGeneric(index))
        return;
    file.RemoveGeneric(index);
    for (TrackReference* reference :
         {&ws.InputTrack, &ws.HybridTrack, &ws.OutputTrack, &ws.RightTrack, &ws.LinkedTrack, &ws.LinkedRightTrack})
        if (reference->GenericIndex > index)
            --reference->GenericIndex;
}

// The views borrow the sound and track; the workspace and its SMS file remain the owners. A null
// track is normal after a sound-only run and leaves the output views without one.
void CWorkspaceManager::HandOutputToViews(CWorkspace& ws, CSmsTrack* outputTrack)
{
    for (int kind = 20; kind <= 27; ++kind)
        if (CChildWnd* view = ws.Views[kind].get()) {
            view->SetDataObject(outputTrack);
            if (kind == 20 || kind == 21)
                view->SetSoundObject(ws.OutputSound.get(), nullptr);
        }
    // Redraws views of other kinds too, since detaching may have taken their track or sound away.
    for (auto& view : ws.Views)
        Redraw(view.get());
}

// Serves the runs that produce sound but no output track, so the track handed on is the one that
// was synthesized.
void CWorkspaceManager::HandSynthesisToViews(CWorkspace& ws, CSmsTrack* track)
{
    // Kind: the sound it gets (besides the track, for all but 20).
    const std::pair<int, CSound*> kinds[] = {{20, ws.OutputSound.get()},
                                             {1, nullptr},
                                             {21, ws.OutputSound.get()},
                                             {78, nullptr},
                                             {79, ws.OutputRightChannel.get()}};
    for (const auto& [kind, sound] : kinds) {
        CChildWnd* view = ws.GetView(kind);
        if (!view)
            continue;
        // Kind 20 takes both channels in one call. Kinds 21 and 79 are set even when their sound
        // is null, which clears an earlier pointer, while kinds 1 and 78 keep the sound they have.
        if (kind == 20)
            view->SetSoundObject(sound, ws.OutputRightChannel.get());
        else if (sound || kind == 21 || kind == 79)
            view->SetSoundObject(sound, nullptr);
        if (kind != 20)
            view->SetDataObject(track);
        Redraw(view);
    }
}

std::unique_ptr<CSynthesisParams> CWorkspaceManager::SynthesisParamsFor(const CSmsTrack& track)
{
    auto params = std::make_unique<CSynthesisParams>();
    // The sampling rate is twice the Nyquist frequency: 22050 gives 44100.
    const float rate = 2.0f * track.GetNyquistFrequency();
    SetConstant(*params, SynthesisParam::SamplingRate, rate);
    // Adding 0.5 before the cut to int rounds the hop to whole samples. At 44100 and a period of
    // 0.0058, 255.78 becomes 256.28 and then 256.
    SetConstant(*params, SynthesisParam::FrameSize, static_cast<float>(static_cast<int>(rate * track.GetFramePeriod() + 0.5)));
    SetConstant(*params, SynthesisParam::WindowSize, track.GetResidualModel());
    return params;
}

// Chooses the run by workspace type; a type without a case returns success and does nothing. The
// second track matters just to the morph, and soundOnly just to the SMS-file case.
int CWorkspaceManager::SynthesizeWorkspace(CWorkspace* workspace, CSmsTrack* track, CSmsTrack* secondTrack,
                                           int soundOnly)
{
    if (!workspace || !track)
        return kWorkspaceBadArgument;
    CWorkspace& ws = *workspace;
    // Declared outside the switch so that it is destroyed after the lock taken inside a case. The
    // message therefore appears with the mutex free, and also when a run returns early with an
    // error after clipping.
    ClipReport clipped;
    switch (ws.WorkspaceType) {
    case kSoundAnalysisWorkspace: {
        CSynthesisParams& params = PrepareSynthesisParams(ws, track);
        SetConstant(params, SynthesisParam::SynthesisOutput, CSmsSynthesizer::kSoundOutput);
        SetConstant(params, SynthesisParam::ImpulseResponse, 0.0f);
        // The views must drop their sound pointers before the two resets below destroy the sounds.
        DetachOutputViews(ws, nullptr);
        ws.OutputSound.reset();
        ws.OutputRightChannel.reset();
        // The presence of a right input channel selects the stereo run. Its right track may still
        // be null when that reference is untagged.
        if (ws.InputRightChannel) {
            CSmsTrack* rightTrack = ws.RightTrack.IsValid() ? ws.FindTrack(ws.RightTrack) : nullptr;
            CStereoSmsSynthesizer stereo(&params, ws.SmsFile.get(), &ws.OutputSound, &ws.OutputRightChannel, nullptr,
                                         nullptr);
            stereo.SynthesizeTracks(track, rightTrack);
            // Adds the clipped samples of both channels, counting a channel that is absent as
            // zero.
            for (const CSmsSynthesizer* channel : {stereo.GetLeft(), stereo.GetRight()})
                clipped.samples += channel ? channel->GetClippedSamples() : 0;
        } else {
            CSmsSynthesizer synthesizer(&params, ws.SmsFile.get(), &ws.OutputSound, nullptr, nullptr,
                                        &ws.OutputRightChannel);
            RunSynthesis(synthesizer, params, track, /*pulsesAllowed=*/true);
            clipped.samples = synthesizer.GetClippedSamples();
        }
        if (ws.OutputRightChannel)
            ws.Menu.enable(kOutputFftRightChannelCommand, true);
        HandSynthesisToViews(ws, track);
        return kWorkspaceOk;
    }
    case kSmsFileWorkspace: {
        std::scoped_lock lock(SynthesisMutex);
        CSynthesisParams& params = PrepareSynthesisParams(ws, track);
        // The output flags decide whether a generic is appended. They are written on each run
        // because the parameter set outlives it.
        SetConstant(params, SynthesisParam::SynthesisOutput,
                    soundOnly ? CSmsSynthesizer::kSoundOutput
                              : CSmsSynthesizer::kSoundOutput | CSmsSynthesizer::kTrackOutput);
        SetConstant(params, SynthesisParam::Hybridize, 0.0f);
        if (ws.OutputSound || ws.OutputTrack.IsValid())
            RemoveOutputData(ws);
        // Counted after RemoveOutputData, which may have lowered the number.
        const int before = ws.SmsFile ? ws.SmsFile->GetGenericCount() : 0;
        {
            CSmsSynthesizer synthesizer(&params, ws.SmsFile.get(), &ws.OutputSound, nullptr, nullptr, nullptr);
            RunSynthesis(synthesizer, params, track, /*pulsesAllowed=*/true);
            clipped.samples = synthesizer.GetClippedSamples();
        }
        CSmsTrack* output = nullptr;
        if (!soundOnly) {
            output = PointOutputTrackAtNewGeneric(ws, before);
            // Without a new generic the run counts as failed, and the views stay detached.
            if (!output)
                return kWorkspaceNoData;
        }
        HandOutputToViews(ws, output);
        return kWorkspaceOk;
    }
    case kMorphWorkspace: {
        if (!secondTrack)
            return kWorkspaceBadArgument;
        // No track is passed, so a newly made set starts from its defaults and not from either
        // track's rate and hop.
        CSynthesisParams& params = PrepareSynthesisParams(ws, nullptr);
        SetConstant(params, SynthesisParam::SynthesisOutput,
                    CSmsSynthesizer::kSoundOutput | CSmsSynthesizer::kTrackOutput);
        SetConstant(params, SynthesisParam::Hybridize, 1.0f);
        DetachOutputViews(ws, nullptr);
        // Just the sound is dropped here. An earlier output generic stays in the file, and
        // OutputTrack moves on to the one appended after it.
        ws.OutputSound.reset();
        const int before = ws.SmsFile ? ws.SmsFile->GetGenericCount() : 0;
        {
            CSmsSynthesizer synthesizer(&params, ws.SmsFile.get(), &ws.OutputSound, nullptr, nullptr, nullptr);
            synthesizer.SynthesizeTrack(track, secondTrack);
            clipped.samples = synthesizer.GetClippedSamples();
        }
        CSmsTrack* output = PointOutputTrackAtNewGeneric(ws, before);
        if (!output)
            return kWorkspaceNoData;
        HandOutputToViews(ws, output);
        return kWorkspaceOk;
    }
    case kVoiceSynthesisWorkspace: {
        CSynthesisParams& params = PrepareSynthesisParams(ws, track);
        SetConstant(params, SynthesisParam::SynthesisOutput, CSmsSynthesizer::kSoundOutput);
        SetConstant(params, SynthesisParam::ImpulseResponse, 0.0f);
        DetachOutputViews(ws, nullptr);
        ws.OutputSound.reset();
        {
            // No SMS file is passed, in keeping with the sound-only output flag.
            CSmsSynthesizer synthesizer(&params, nullptr, &ws.OutputSound, nullptr, nullptr, nullptr);
            synthesizer.SynthesizeTrack(track, nullptr);
            clipped.samples = synthesizer.GetClippedSamples();
        }
        HandSynthesisToViews(ws, track);
        return kWorkspaceOk;
    }
    default:
        return kWorkspaceOk;
    }
}

// Runs the morph with the match envelope standing in for the time synchronization envelope, then
// puts the former envelope back, so the substitution lasts for this run alone.
int CWorkspaceManager::SynthesizeMatchedMorph(CWorkspace* workspace, CSmsTrack* userTrack, CSmsTrack* referenceTrack)
{
    if (!workspace || !userTrack || !referenceTrack)
        return kWorkspaceBadArgument;
    CWorkspace& ws = *workspace;
    if (ws.WorkspaceType != kMorphWorkspace)
        return kWorkspaceBadCode;
    // The set is needed before SynthesizeWorkspace would create it, because the envelope is
    // swapped inside it first.
    if (!ws.SynthesisParams)
        ws.SynthesisParams = std::make_unique<CSynthesisParams>();
    // An envelope already present is reused without matching the tracks again, even if other
    // tracks are passed.
    if (!ws.MatchEnvelope)
        MatchTracks(&ws, userTrack, referenceTrack);
    if (!ws.MatchEnvelope)
        return kWorkspaceNoCurrent;

    CEnvelope* synchronize = nullptr;
    ws.SynthesisParams->GetEnvelope(SynthesisParam::HybSynchronizeTime, &synchronize);
    CEnvelope saved;
    // The contents are saved before the next line overwrites them.
    synchronize->CopyTo(&saved);
    ws.MatchEnvelope->CopyTo(synchronize);
    SynthesizeWorkspace(&ws, userTrack, referenceTrack, 0);
    // The set may have been made anew meanwhile: restore into the one that is there now.
    if (ws.SynthesisParams && ws.SynthesisParams->GetEnvelope(SynthesisParam::HybSynchronizeTime, &synchronize) == 0)
        saved.CopyTo(synchronize);
    return kWorkspaceOk;
}

namespace {

// A singer template the EpR engine can sing with: it has a phoneme model (else the message).
bool TemplateReady(const CWorkspace& ws)
{
    if (ws.SingerTemplate && ws.SingerTemplate->GetPhonemeModel())
        return true;
    platform::messages().show("Phonetic Model not loaded!");
    return false;
}

} // namespace

int CWorkspaceManager::SynthesizeWithEpRTemplate(CWorkspace* workspace, CSmsTrack* track, int soundOnly)
{
    // The null checks come first, so the workspace is dereferenced only when present and the
    // message appears only for a missing template or model.
    if (!workspace || !track || !TemplateReady(*workspace))
        return kWorkspaceBadArgument;
    return RunEpRTemplate(*workspace, track, soundOnly, /*phonetic=*/false);
}

int CWorkspaceManager::SynthesizeWithEpRTemplateNamed(CWorkspace* workspace, CSmsTrack* track, int soundOnly,
                                                      const char* name)
{
    // The engine cannot run without a phoneme model, so this run checks it too.
    if (!workspace || !track || !name || !TemplateReady(*workspace))
        return kWorkspaceBadArgument;
    return RunEpRTemplate(*workspace, track, soundOnly, /*phonetic=*/false);
}

int CWorkspaceManager::SynthesizeWithEpRTemplatePhonetic(CWorkspace* workspace, CSmsTrack* track, int soundOnly)
{
    if (!workspace || !track || !TemplateReady(*workspace))
        return kWorkspaceBadArgument;
    return RunEpRTemplate(*workspace, track, soundOnly, /*phonetic=*/true);
}

int CWorkspaceManager::ApplyTimeScale(CWorkspace*)
{
    return kWorkspaceOk;
}

// Expects a singer template with a phoneme model, which the callers check through TemplateReady;
// voice is used here without another test. Workspaces that are not of the SMS-file type return
// success with nothing synthesized.
int CWorkspaceManager::RunEpRTemplate(CWorkspace& ws, CSmsTrack* track, int soundOnly, bool phonetic)
{
    if (ws.WorkspaceType != kSmsFileWorkspace)
        return kWorkspaceOk;
    CSingerTemplate* voice = ws.SingerTemplate.get();
    std::scoped_lock lock(SynthesisMutex);
    // Has to be read before PrepareSynthesisParams, which creates the set and would make this
    // false on every run.
    const bool fresh = !ws.SynthesisParams;
    CSynthesisParams& params = PrepareSynthesisParams(ws, track);
    // The phoneme templates' window size replaces the track's in a newly made set; an existing set
    // keeps its own value.
    if (fresh && phonetic && voice->GetPhonemeModel()->GetTemplates())
        SetConstant(params, SynthesisParam::WindowSize, voice->GetPhonemeModel()->GetTemplates()->GetResidualModel());
    SetConstant(params, SynthesisParam::SynthesisOutput,
                soundOnly ? CSmsSynthesizer::kSoundOutput
                          : CSmsSynthesizer::kSoundOutput | CSmsSynthesizer::kTrackOutput);
    SetConstant(params, SynthesisParam::Hybridize, 0.0f);
    if (ws.OutputSound || ws.OutputTrack.IsValid())
        RemoveOutputData(ws);
    // The file is created before the count, so a first run starts from 0 and its appended generic
    // is found at index 0.
    if (!soundOnly && !ws.SmsFile)
        ws.SmsFile = std::make_unique<CSmsFile>();
    const int before = ws.SmsFile ? ws.SmsFile->GetGenericCount() : 0;
    {
        platform::WaitCursor wait;
        CEpRSynthesizer engine;
        // The engine borrows the template, which stays owned by the workspace after the engine is
        // gone.
        engine.SetSingerTemplate(voice, /*owned=*/0);
        if (phonetic)
            engine.SetDictionary(ws.Dictionary);
        // A sound-only run passes no file, so no generic is expected and the output track stays
        // null below.
        engine.Synthesize(track, &params, soundOnly ? nullptr : ws.SmsFile.get(), &ws.OutputSound, nullptr, nullptr);
    }
    CSmsTrack* output = nullptr;
    if (!soundOnly) {
        output = PointOutputTrackAtNewGeneric(ws, before);
        if (!output)
            return kWorkspaceNoData;
    }
    HandOutputToViews(ws, output);
    return kWorkspaceOk;
}
