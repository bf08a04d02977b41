// Test entry point: every test starts from the headless defaults (recording
// message and progress sinks and launcher, steady clock, rand seeded with 1).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Clock.h"
#include "platform/Launcher.h"
#include "platform/MessageSink.h"
#include "platform/ProgressSink.h"
#include "platform/Random.h"

namespace {

class ResetPlatform : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        platform::setMessageSink(nullptr);
        platform::setProgressSink(nullptr);
        platform::setClock(nullptr);
        platform::setLauncher(nullptr);
        platform::defaultLauncher().clear();
        platform::defaultMessageSink().clear();
        platform::defaultProgressSink().clear();
        platform::csrand(1);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // windows in tests never need a display
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new ResetPlatform);
    return RUN_ALL_TESTS();
}

// fontconfig keeps a cache of its own until the process ends; LeakSanitizer would count it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// Qt is not built with ThreadSanitizer: the threads of its own pools (the raster engine fills
// large areas in parallel) synchronise through code the sanitizer cannot see, so races inside
// Qt's modules are not the system's. The system's own accesses appear in its own frames.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6Widgets.so\n";
}
