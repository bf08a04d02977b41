// The EpR player: 200 starts and stops with random tempo changes end cleanly (every thread joined, no
// run left behind); run under ThreadSanitizer with scripts/build.sh tsan.
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "EpRDemoSinger.h"
#include "epr/EpRControlValues.h"
#include "epr/EpRSynthesizer.h"
#include "epr/PlayEpRThread.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/StaticInit.h"
#include "support/NullDevices.h"
#include "support/WaitUntil.h"

namespace {

TEST(PlayEpRThreadTest, StartsAndStopsWithRandomTempoChangesEndCleanly)
{
    CStaticInit init;
    RegisterSingerDBChunks();
    testsupport::NullDevices devices;
    eprtest::DemoSinger demo;
    ASSERT_TRUE(demo.Load(LUMEROS_DEMO_SINGER));
    CEpRControlValues control;
    // The fixed seed repeats the same draws of tempos and pauses from run to run; the thread
    // timing still varies.
    std::mt19937 random(47);
    std::uniform_real_distribution<double> tempo(0.1, 4.0);
    // A pause of 0 stops the player straight after its start, with no sleep; 3 publishes three new
    // tempos and waits at least 3 ms.
    std::uniform_int_distribution<int> pause(0, 3);
    int running = 0;
    for (int i = 0; i < 200; ++i) {
        CEpRControlValues::Values values = {0, 0, 1, 1, 1, 0.14, 1, 1, tempo(random), 0};
        control.Publish(values);
        // The player gets the demo's data and the control by address. It lives for one pass of the
        // loop, so it is gone before either of them.
        CPlayEpRThread player;
        player.phoneticTrack = demo.phoneticTrack;
        player.singerTemplate = &demo.singerTemplate;
        player.dictionary = demo.dictionary.get();
        player.control = &control;
        CEpRControlValues::Apply(values, &player.params, nullptr);
        ASSERT_TRUE(player.Start());
        EXPECT_FALSE(player.Start()); // one thread per player
        for (int k = pause(random); k > 0; --k) {
            values[CEpRControlValues::kTempo] = tempo(random);
            control.Publish(values);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Whether a player still runs at this point depends on timing, so the passes are summed
        // and one hit is enough. With no hit, the stops would have met only finished runs.
        running += player.IsRunning() ? 1 : 0;
        player.StopAndJoin();
        EXPECT_FALSE(player.IsRunning());
        player.StopAndJoin(); // twice: harmless
    }
    EXPECT_GT(running, 0);
}

} // namespace
