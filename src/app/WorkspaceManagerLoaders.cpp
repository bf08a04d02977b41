// The workspace loaders: sounds and the SMS file object are read when a view or an operation
// first needs them; the split of a two-channel input sound.
#include <vector>

#include "app/WorkspaceManager.h"
#include "platform/MessageSink.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/Sound.h"

int CWorkspaceManager::LoadSound(CWorkspace* workspace, SoundSlot slot, const std::string& path)
{
    if (!workspace || path.empty())
        return kWorkspaceNoData;
    auto sound = std::make_unique<CSound>(path.c_str());
    if (sound->Open(/*loadAll=*/1) != 0) {
        platform::ShowFormattedMessage("Cannot load the sound file %s", path.c_str());
        return kWorkspaceNoData;
    }
    // The samples stay in memory; a failing close changes nothing for them.
    sound->CloseFile();
    std::unique_ptr<CSound>& held = workspace->*slot;
    if (held)
        Retire(*workspace, std::move(held));
    held = std::move(sound);
    return kWorkspaceOk;
}

int CWorkspaceManager::LoadInputSound(CWorkspace* workspace, std::string path)
{
    return LoadSound(workspace, &CWorkspace::InputSound, path);
}

int CWorkspaceManager::LoadHybridSound(CWorkspace* workspace, std::string path)
{
    return LoadSound(workspace, &CWorkspace::HybridSound, path);
}

int CWorkspaceManager::LoadLeftSound(CWorkspace* workspace, std::string path)
{
    return LoadSound(workspace, &CWorkspace::LeftSound, path);
}

int CWorkspaceManager::LoadRightSound(CWorkspace* workspace, std::string path)
{
    return LoadSound(workspace, &CWorkspace::RightSound, path);
}

int CWorkspaceManager::LoadKaraokeUserSound(CWorkspace* workspace, std::string path)
{
    return LoadSound(workspace, &CWorkspace::KaraokeUserSound, path);
}

int CWorkspaceManager::LoadKaraokeReferenceSound(CWorkspace* workspace, std::string path)
{
    return LoadSound(workspace, &CWorkspace::KaraokeReferenceSound, path);
}

int CWorkspaceManager::LoadKaraokeBackgroundSound(CWorkspace* workspace, std::string path)
{
    return LoadSound(workspace, &CWorkspace::KaraokeBackgroundSound, path);
}

int CWorkspaceManager::LoadOutputSound(CWorkspace* workspace, std::string path)
{
    return LoadSound(workspace, &CWorkspace::OutputSound, path);
}

int CWorkspaceManager::LoadSmsFile(CWorkspace* workspace, std::string path)
{
    if (!workspace || path.empty())
        return kWorkspaceNoData;
    const bool made = !workspace->SmsFile;
    if (made)
        workspace->SmsFile = std::make_unique<CSmsFile>();
    // A failed read leaves the object's generics as they were.
    if (workspace->SmsFile->Load(path.c_str(), /*diskCache=*/0, nullptr) != 0) {
        if (made)
            workspace->SmsFile.reset();
        platform::ShowFormattedMessage("Cannot load the SMS file %s", path.c_str());
        return kWorkspaceNoData;
    }
    return kWorkspaceOk;
}

int CWorkspaceManager::SplitStereoInput(CWorkspace* workspace)
{
    if (!workspace || !workspace->InputSound || workspace->InputSound->GetChannels() != 2)
        return kWorkspaceNoData;
    // Split once: the left channel keeps the channel count 2, so a second split would halve it again.
    if (workspace->InputRightChannel)
        return kWorkspaceOk;
    if (workspace->InputSound->GetMode() != CSound::kInMemory) {
        // The split works in memory: a file-backed sound is replaced by an in-memory copy.
        auto copy = std::make_unique<CSound>(nullptr);
        if (workspace->InputSound->CopyTo(copy.get()) != 0)
            return kWorkspaceNoData;
        Retire(*workspace, std::move(workspace->InputSound));
        workspace->InputSound = std::move(copy);
    }
    CSound& input = *workspace->InputSound;
    const int total = input.GetSampleCount();
    std::vector<short> interleaved(static_cast<std::size_t>(total));
    if (total > 0 && input.GetSoundData(interleaved.data(), total, 0) != 0)
        return kWorkspaceNoData;
    const int count = total / 2;
    std::vector<short> left(static_cast<std::size_t>(count)), right(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        left[i] = interleaved[2 * static_cast<std::size_t>(i)];
        right[i] = interleaved[2 * static_cast<std::size_t>(i) + 1];
    }

    auto rightChannel = std::make_unique<CSound>(nullptr);
    rightChannel->SetSampleRate(input.GetSampleRate());
    rightChannel->SetChannels(1);
    // Mixing into an empty sound writes the samples and sets its end marker.
    rightChannel->MixSamples(right.data(), count, 0);
    input.Reset();
    input.MixSamples(left.data(), count, 0);
    workspace->InputRightChannel = std::move(rightChannel);
    return kWorkspaceOk;
}
