#include "platform/SoundOut.h"

#include <cstdio>
#include <mutex>

#include "platform/Installable.h"
#include "platform/NullSoundOut.h"

namespace platform {

namespace {

Installable<SoundOutFactory>& installedFactory()
{
    static Installable<SoundOutFactory> factory;
    return factory;
}

}  // namespace

void setSoundOutFactory(SoundOutFactory factory)
{
    installedFactory().install(std::move(factory));
}

std::unique_ptr<SoundOut> SoundOut::create()
{
    const SoundOutFactory factory = installedFactory().get();
    if (factory)
        if (std::unique_ptr<SoundOut> device = factory())
            return device;
    if (std::unique_ptr<SoundOut> card = createPortAudioSoundOut())
        return card;
    // Without a card the null device plays at the real rate, so real-time output is paced as on one.
    static std::once_flag told;
    std::call_once(told, [] {
        std::fputs("No sound output device was found: sound output goes to the null device and is not heard.\n",
                   stderr);
    });
    return std::make_unique<NullSoundOut>(NullSoundOut::Mode::RealTime);
}

}  // namespace platform
