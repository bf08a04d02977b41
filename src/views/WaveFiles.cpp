/*
 * Asks for save paths and writes sounds through a temporary name: WriteSound gets it from
 * PartialPath, fills and closes that file, and only then puts it in place of the chosen path.
 */
#include "views/WaveFiles.h"

#include <cstdio>

#include "core/FileUtils.h"
#include "platform/FileWrites.h"
#include "platform/MessageSink.h"
#include "platform/PromptSink.h"
#include "smsmodel/Sound.h"

std::string CWaveFiles::ChooseSaveFile(const char* title, const char* filter)
{
    std::string path = platform::prompts().saveFile(title, platform::Filter::fromLegacy(filter), "");
    if (path.size() >= kMaxPathLength) {
        platform::messages().show("The path is too long (250 characters or more): " + path);
        return {};
    }
    return path;
}

std::string CWaveFiles::PartialPath(const std::string& path)
{
    const std::size_t dot = FindExtension(path);
    if (dot == std::string::npos || dot >= path.size())
        return path + ".partial";
    // For take.wav this gives take.partial.wav, so the extension that selects the format survives.
    return path.substr(0, dot) + ".partial" + path.substr(dot);
}

bool CWaveFiles::WriteSound(const std::string& path, const short* samples, int frames, int rate, int channels)
{
    const std::string partial = PartialPath(path);
    bool written = false;
    {
        // The block ends the sound's life before the file is moved or removed.
        CSound sound(partial.c_str());
        sound.SetSampleRate(rate);
        sound.SetChannels(static_cast<short>(channels));
        if (sound.OpenForWriting() == 0) {
            const bool appended = frames <= 0 || sound.AppendSamples(samples, frames * channels) == 0;
            // CloseFile runs even after a failed append, hence its place before the &&.
            written = sound.CloseFile() == 0 && appended;
        }
    }
    if (!written || !platform::files::PutInPlace(partial, path)) {
        platform::files::Remove(partial);
        platform::ShowFormattedMessage("Cannot write the sound file %s", path.c_str());
        return false;
    }
    return true;
}
