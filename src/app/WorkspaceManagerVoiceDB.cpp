// The voice-database operations of the singer-database workspace: splitting a fresh analysis into its EpR and
// residual tracks, writing the workspace's data back into the selected PhU, and the volume changes of the
// workspace data and of every PhU of a unit.
#include <algorithm>
#include <cmath>
#include <string>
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

// Samples times factor, truncated toward zero and saturated to 16 bits. False when the samples cannot be
// read or written.
bool ScaleSound(CSound* sound, double factor)
{
    const int count = sound->GetSampleCount();
    std::vector<short> samples(static_cast<size_t>(count));
    if (count > 0 && sound->GetSoundData(samples.data(), count, 0) != 0)
        return false;
    for (short& s : samples)
        s = static_cast<short>(std::clamp(std::trunc(s * factor), -32768.0, 32767.0));
    return count == 0 || sound->WriteSamples(samples.data(), count, 0) == 0;
}

// A factor of 0 or below has no decibel equivalent: refused with a message.
bool RefusedFactor(double factor)
{
    if (factor > 0.0)
        return false;
    platform::messages().show(CWorkspaceManager::kBadVolumeFactorText);
    return true;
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

void CWorkspaceManager::SetPitchFromPartials(CSmsFrame* frame)
{
    const int count = frame ? frame->GetSineCount() : 0;
    float* values = frame ? frame->GetFrequencies() : nullptr;
    const float pitch = frame ? frame->GetPitch() : 0.0f;
    if (count < 1 || !values || !(pitch > 0.0f))
        return;
    // Partial k over k, averaged over the first 15 partials above 0: the pitch in Hz, or for partials stored
    // as multiples of the pitch the factor by which the pitch must grow.
    const bool relative = frame->FrequenciesRelativeToPitch(pitch);
    double sum = 0.0;
    int used = 0;
    for (int k = 0; k < std::min(count, 15); ++k)
        if (values[k] > 0.0f) {
            sum += static_cast<double>(values[k]) / (k + 1);
            ++used;
        }
    if (used == 0)
        return;
    const double mean = sum / used;
    const double hz = relative ? pitch * mean : mean;
    if (!(hz > 0.0))
        return;
    // Multiples of the pitch are divided by the common factor so that they stay multiples of the new pitch;
    // frequencies in Hz already agree with the pitch they give (common factor 1).
    if (relative)
        for (int i = 0; i < count; ++i)
            if (values[i] > 0.0f)
                values[i] = static_cast<float>(values[i] / mean);
    frame->SetStoredPitch(static_cast<float>(1731.2340490668694 * std::log(hz / 440.0)));
    frame->SetFlags(frame->GetFlags() | CSmsFrame::PitchInCents);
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
                    CWorkspaceManager::SetPitchFromPartials(frame);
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
    if (!ws || GetVoiceDBCategory() == 0 || factor == 1.0 || RefusedFactor(factor))
        return 0;
    platform::WaitCursor wait;
    if (ws->InputSound && !ScaleSound(ws->InputSound.get(), factor)) {
        platform::messages().show(kNoSoundBuffer);
        return 1;
    }
    // The whole gain once to every frame, like the sound: a track both references name gets it once.
    const float gain = static_cast<float>(20.0 * std::log10(factor));
    CSmsTrack* output = ws->FindTrack(ws->OutputTrack);
    CSmsTrack* linked = ws->FindTrack(ws->LinkedTrack);
    AddGainToTrack(output, gain);
    if (linked != output)
        AddGainToTrack(linked, gain);
    RedrawAllViews(false);
    return 0;
}

std::string CWorkspaceManager::VolumeStoppedText(int done, int count)
{
    const std::string changed =
        done == 0 ? "no PhU has" : done == 1 ? "PhU 1 has" : "PhUs 1 to " + std::to_string(done) + " have";
    return "The volume change stopped at PhU " + std::to_string(done + 1) + " of " + std::to_string(count) +
           ", which could not be saved: " + changed + " the new volume, the others the old one.";
}

int CWorkspaceManager::ChangeVoiceDBVolume(CWorkspace* ws, CTemplateUnit* unit, double factor)
{
    if (!ws || !ws->SingerDB || GetVoiceDBCategory() < 1 || factor == 1.0 || RefusedFactor(factor))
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
        // After a failed save (said by the database) the loaded objects stay attached and alive, and the run
        // stops saying which PhUs have the new volume.
        if (ws->SingerDB->SaveFile(0) != 0) {
            ws->SingerDB->KeepAttached(std::unique_ptr<CChunk>(sound.release()));
            ws->SingerDB->KeepAttached(std::unique_ptr<CChunk>(epr.release()));
            ws->SingerDB->KeepAttached(std::unique_ptr<CChunk>(residual.release()));
            platform::messages().show(VolumeStoppedText(i, unit->GetChildCount()));
            return 1;
        }
    }
    return 0;
}
