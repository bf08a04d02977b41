// The voice-database operations of the singer-database workspace: splitting a fresh analysis into its EpR and
// residual tracks, writing the workspace's data back into the selected PhU, and the volume changes of the
// workspace data and of every PhU of a unit.
#include <cmath>
#include <memory>
#include <vector>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "platform/MessageSink.h"
#include "platform/WaitCursor.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TemplateUnit.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

namespace {

constexpr float kNoPeak = 10000.0f;
constexpr const char* kNoSoundBuffer = "Error while trying to get a pointer to the sound buffer!";

// Whether two tracks differ in region count, a region start time or a region's frame count.
bool LayoutsDiffer(const CSmsTrack& a, const CSmsTrack& b)
{
    if (a.GetRegionCount() != b.GetRegionCount())
        return true;
    for (int r = 0; r < a.GetRegionCount(); ++r)
        if (a.GetRegionStart(r) != b.GetRegionStart(r) ||
            a.GetRegion(r)->GetFrameCount() != b.GetRegion(r)->GetFrameCount())
            return true;
    return false;
}

// Adds gain dB to every decibel value of every frame of the track.
void AddGainToTrack(CSmsTrack* track, float gain)
{
    for (int r = 0; track && r < track->GetRegionCount(); ++r) {
        CSmsRegion* region = track->GetRegion(r);
        for (int f = 0; f < region->GetFrameCount(); ++f)
            CWorkspaceManager::AddGainToFrame(region->GetFrame(f), gain);
    }
}

// Samples times factor, truncated toward zero into 16 bits (values outside wrap). False when the samples
// cannot be read or written.
bool ScaleSound(CSound* sound, double factor)
{
    const int count = sound->GetSampleCount();
    std::vector<short> samples(static_cast<size_t>(count));
    if (count > 0 && sound->GetSoundData(samples.data(), count, 0) != 0)
        return false;
    for (short& s : samples)
        s = static_cast<short>(static_cast<int>(s * factor));
    return count == 0 || sound->WriteSamples(samples.data(), count, 0) == 0;
}

} // namespace

void CWorkspaceManager::AddGainToFrame(CSmsFrame* frame, float gain)
{
    if (!frame)
        return;
    if (frame->HasExcitation(0))
        frame->GetEpRRow(0).excitationGain += gain;
    frame->SetLevel(frame->GetLevel() + gain);
    frame->SetResidualLevel(frame->GetResidualLevel() + gain);
    if (float* mags = frame->GetMagnitudes())
        for (int i = 0; i < frame->GetSineCount(); ++i)
            if (mags[i] != kNoPeak)
                mags[i] += gain;
    if (float* mags = frame->GetResidualMagnitudes())
        for (int i = 0; i < frame->GetResidualSize(); ++i)
            if (mags[i] != kNoPeak)
                mags[i] += gain;
    if (SmsFrameFeatures* features = frame->GetFeatures())
        features->value[6] += gain;
}

void CWorkspaceManager::SplitResidualTrack()
{
    CWorkspace* ws = GetCurrentWorkspace();
    if (!ws || !ws->SmsFile || !(ws->OutputTrack == ws->LinkedTrack))
        return;
    CSmsTrack* output = ws->FindTrack(ws->OutputTrack);
    if (!output)
        return;
    std::unique_ptr<CSmsTrack> residual;
    CSingerDB::SplitResidualTrack(output, &residual);
    if (!residual)
        return;
    CSmsGeneric* generic = ws->SmsFile->AddNewGeneric(-1);
    if (!generic)
        return;
    generic->SetLayoutCode(1);
    generic->AppendTrack(std::move(residual));
    ws->LinkedTrack.GenericIndex = ws->SmsFile->GetGenericCount() - 1;
    ws->LinkedTrack.TrackIndex = 0;
}

void CWorkspaceManager::UpdateVoiceDB(CWorkspace* ws, CPhU* phu, bool keepAmplitudes)
{
    const int category = GetVoiceDBCategory();
    if (!ws || !ws->SingerDB || category < 1 || !phu)
        return;
    platform::WaitCursor wait;
    CSmsTrack* output = ws->FindTrack(ws->OutputTrack);
    CSmsTrack* linked = ws->FindTrack(ws->LinkedTrack);
    phu->SetSound(ws->InputSound.get());
    if (!keepAmplitudes && category != 3 && output)
        for (int r = 0; r < output->GetRegionCount(); ++r) {
            CSmsRegion* region = output->GetRegion(r);
            for (int f = 0; f < region->GetFrameCount(); ++f) {
                CSmsFrame* frame = region->GetFrame(f);
                const float* freqs = frame->GetFrequencies();
                if (frame->GetSineCount() > 0 && freqs && freqs[0] > 0.0f && frame->GetPitch() > 0.0f)
                    CSingerDB::ForceFramePitchToFundamental(frame);
            }
        }
    if (output && category == 2) {
        // The levels of the sound being stored, under every frame of regions 1 and 2.
        phu->SetEpRTrack(output, 0, 0);
        if (!keepAmplitudes && ws->InputSound)
            CTemplateDataNode::StoreSoundLevelsOfRegionsOneAndTwo(output, ws->InputSound.get());
    } else if (output) {
        phu->SetEpRTrack(output, keepAmplitudes ? 0 : 1, 0);
    }
    if (linked && linked != output) {
        if (!keepAmplitudes && output && LayoutsDiffer(*output, *linked))
            output->CopyRegionLayoutTo(linked);
        phu->SetResidualTrack(linked, keepAmplitudes ? 0 : 1);
    }
    phu->SetModified(1);
    if (CChunk* unit = phu->GetParent())
        unit->SetModified(1);
    // After a failed save (said by the database) the PhU keeps what is stored, not the workspace's objects.
    if (ws->SingerDB->SaveFile(0) != 0)
        phu->RestoreStoredChildren();
}

int CWorkspaceManager::ChangeWorkspaceVolume(CWorkspace* ws, double factor)
{
    if (!ws || GetVoiceDBCategory() == 0 || factor == 1.0 || !(factor > 0.0))
        return 0;
    platform::WaitCursor wait;
    if (ws->InputSound && !ScaleSound(ws->InputSound.get(), factor)) {
        platform::messages().show(kNoSoundBuffer);
        return 1;
    }
    // Half the gain for each reference: a track both name gets it twice.
    const float half = static_cast<float>(10.0 * std::log10(factor));
    AddGainToTrack(ws->FindTrack(ws->OutputTrack), half);
    AddGainToTrack(ws->FindTrack(ws->LinkedTrack), half);
    RedrawAllViews(false);
    return 0;
}

int CWorkspaceManager::ChangeVoiceDBVolume(CWorkspace* ws, CTemplateUnit* unit, double factor)
{
    if (!ws || !ws->SingerDB || GetVoiceDBCategory() < 1 || factor == 1.0 || !(factor > 0.0))
        return 0;
    platform::WaitCursor wait;
    const float gain = static_cast<float>(20.0 * std::log10(factor));
    for (int i = 0; unit && i < unit->GetChildCount(); ++i) {
        CPhU* phu = unit->GetPhU(i);
        if (!phu)
            continue;
        std::unique_ptr<CSmsTrack> epr = phu->LoadEpRTrack(1);
        std::unique_ptr<CSmsTrack> residual = phu->LoadResidualTrack(1);
        std::unique_ptr<CSound> sound = phu->LoadSound();
        // A stored sound is read-only: its writable copy is scaled and stored.
        if (sound && !sound->IsWritable()) {
            auto copy = std::make_unique<CSound>("");
            if (sound->CopyTo(copy.get()) == 0)
                sound = std::move(copy);
        }
        if (sound && !ScaleSound(sound.get(), factor)) {
            platform::messages().show(kNoSoundBuffer);
            return 1;
        }
        AddGainToTrack(epr.get(), gain);
        AddGainToTrack(residual.get(), gain);
        if (sound)
            phu->SetSound(sound.get());
        if (epr)
            phu->SetEpRTrack(epr.get(), 1, 0);
        if (epr && residual) {
            if (LayoutsDiffer(*epr, *residual))
                epr->CopyRegionLayoutTo(residual.get());
            phu->SetResidualTrack(residual.get(), 1);
        }
        phu->SetModified(1);
        unit->SetModified(1);
        // The loaded objects stay attached (and alive) when the save fails.
        if (!ws->SingerDB->SaveAfterChange(sound, epr, residual))
            return 1;
    }
    return 0;
}
