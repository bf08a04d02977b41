// Installs null sound devices of one mode for a test's lifetime, all recording into one record; the
// device made last stays reachable (for Scripted advances) while its writer keeps it.
#pragma once

#include <atomic>
#include <memory>

#include "platform/NullSoundOut.h"

namespace testsupport {

class NullDevices {
public:
    explicit NullDevices(platform::NullSoundOut::Mode mode = platform::NullSoundOut::Mode::Instant)
        : record(std::make_shared<platform::NullSoundRecord>())
    {
        platform::setSoundOutFactory([this, mode] {
            auto device = std::make_unique<platform::NullSoundOut>(mode, record);
            last.store(device.get());
            return device;
        });
    }
    ~NullDevices() { platform::setSoundOutFactory(nullptr); }
    NullDevices(const NullDevices&) = delete;
    NullDevices& operator=(const NullDevices&) = delete;

    std::shared_ptr<platform::NullSoundRecord> record;
    std::atomic<platform::NullSoundOut*> last{nullptr};
};

} // namespace testsupport
