// The demo singer database of the test build, opened for the singing tests, with a silence unit "Sil"
// added to its dictionary (the demo has none).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessageSink.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/UnitDictionary.h"

namespace singingtest {

// The texts the message sink has shown, in order.
inline std::vector<std::string> Messages()
{
    std::vector<std::string> texts;
    for (const auto& entry : platform::defaultMessageSink().entries())
        texts.push_back(entry.text);
    return texts;
}

// The samples of a sound file (empty when it cannot be read).
inline std::vector<short> Samples(const std::string& path)
{
    CSound sound(path.c_str());
    std::vector<short> samples;
    if (sound.Open(1) != 0)
        return samples;
    samples.resize(static_cast<size_t>(sound.GetSampleCount()));
    sound.GetSoundData(samples.data(), sound.GetSampleCount(), 0);
    return samples;
}

class DemoSinger : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        db_ = CSingerDB::Open((std::filesystem::path(LUMEROS_DEMO_SINGER) / "demo" / "singer.inf").string());
        ASSERT_TRUE(db_);
        testsupport::AddUnits(*db_->GetDictionary(), {{"Sil", 0, 1}});
        platform::defaultMessageSink().clear();
    }
    int Unit(const char* name) const { return static_cast<signed char>(db_->GetDictionary()->FindUnit(name)); }

    CStaticInit init_;
    std::unique_ptr<CSingerDB> db_;
};

} // namespace singingtest
