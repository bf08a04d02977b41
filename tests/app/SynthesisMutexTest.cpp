// Two EpR template runs started from two threads on one SMS-file workspace never overlap: each run
// removes the output of the run before it and adds its own, so after any number of runs the file holds
// the input and one output generic. Run under ThreadSanitizer with scripts/build.sh tsan, which reports
// any access of the workspace that the synthesis lock leaves unordered.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "WorkspaceFixture.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/SingerTemplate.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"

namespace {

const std::filesystem::path kDemo = LUMEROS_DEMO_SINGER;

struct SynthesisMutexTest : WorkspaceFixture {};

} // namespace

TEST_F(SynthesisMutexTest, TwoThreadsSingTheTemplateOneRunAtATime)
{
    CStaticInit init;
    RegisterSingerDBChunks();
    const std::string templates = (kDemo / "template.sms").string();
    const int index = Create(kSmsFileWorkspace);
    CWorkspace& ws = *manager.GetWorkspace(index);
    ASSERT_EQ(manager.LoadSmsFile(&ws, templates), kWorkspaceOk);
    ws.InputTrack = TrackReference::Of(0, 0);
    CSmsTrack* track = ws.FindTrack(ws.InputTrack);
    ASSERT_NE(track, nullptr);
    ws.SingerTemplate->SetPhonemeModel(new CPhonemeModel(templates.c_str()), /*owned=*/1);

    constexpr int kRuns = 3;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRuns; ++i)
                if (manager.SynthesizeWithEpRTemplate(&ws, track, 0) != kWorkspaceOk)
                    ++failures;
        });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(failures.load(), 0);
    ASSERT_NE(ws.SmsFile, nullptr);
    EXPECT_EQ(ws.SmsFile->GetGenericCount(), 2);
    ASSERT_NE(ws.OutputSound, nullptr);
    EXPECT_GT(ws.OutputSound->GetSampleCount(), 2048);
    EXPECT_TRUE(ws.OutputTrack.IsValid());
    EXPECT_EQ(ws.OutputTrack.GenericIndex, 1);
}
