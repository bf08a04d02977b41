#include "platform/SoundOut.h"

#include <mutex>

#include "platform/NullSoundOut.h"

namespace platform {

namespace {

std::mutex factoryMutex;

SoundOutFactory& installedFactory()
{
    static SoundOutFactory factory;
    return factory;
}

}  // namespace

void setSoundOutFactory(SoundOutFactory factory)
{
    std::lock_guard lock(factoryMutex);
    installedFactory() = std::move(factory);
}

std::unique_ptr<SoundOut> SoundOut::create()
{
    SoundOutFactory factory;
    {
        std::lock_guard lock(factoryMutex);
        factory = installedFactory();
    }
    if (factory)
        if (std::unique_ptr<SoundOut> device = factory())
            return device;
    if (std::unique_ptr<SoundOut> card = createPortAudioSoundOut())
        return card;
    return std::make_unique<NullSoundOut>();
}

}  // namespace platform
