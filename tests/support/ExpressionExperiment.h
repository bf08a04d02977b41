// Folders of expression experiments for the supervision tests: ".ttcfg" configurations naming a
// training and a test folder, and sung takes saved as SMS files with their first-format user score
// (".seg") beside them. Header-only: it needs the smsmodel and karaoke libraries.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsTrack.h"
#include "support/KaraokeTake.h"

namespace testsupport {

constexpr double kExperimentPeriod = 256.0 / 44100.0;
constexpr int kExperimentFrames = 120;

// A sung take: A4 and C5 with rests around them.
inline const std::vector<TakeNote>& ExperimentTake()
{
    static const std::vector<TakeNote> take = {{10, 49, 0.0f}, {60, 109, 300.0f}};
    return take;
}

inline CExpressionScore ExperimentReference()
{
    return MakeKaraokeReference(ExperimentTake(), kExperimentFrames, kExperimentPeriod);
}

// The take as an SMS file at sms, with its reference as "<name>.seg" beside it when withScore.
inline void WriteExperimentRecording(const std::filesystem::path& sms, bool withScore = true)
{
    std::filesystem::create_directories(sms.parent_path());
    std::unique_ptr<CSmsTrack> track = MakeKaraokeTake(ExperimentTake(), kExperimentFrames, kExperimentPeriod);
    CSmsFile file;
    ASSERT_EQ(file.SaveTrack(sms.string().c_str(), track.get(), 0xFFFFFFF, 0, nullptr), 0);
    if (withScore) {
        std::filesystem::path seg = sms;
        ASSERT_EQ(ExperimentReference().WriteUserScore(seg.replace_extension(".seg").string(), nullptr), 0);
    }
}

// A configuration of the taxonomy alone over the two folders.
inline void WriteExperimentConfiguration(const std::filesystem::path& path, const std::filesystem::path& train,
                                         const std::filesystem::path& test)
{
    std::filesystem::create_directories(path.parent_path());
    CExpressionModel model;
    model.TrainPath = train.string() + "/";
    model.TestPath = test.string() + "/";
    ASSERT_EQ(model.WriteConfiguration(path.string()), 0);
}

} // namespace testsupport
