#include <gtest/gtest.h>

#include <cmath>

#include "core/Units.h"

TEST(Units, WorkedValues)
{
    EXPECT_EQ(HzToCents(880.0f), 1200.0f);
    EXPECT_EQ(HzToCents(440.0f), 0.0f);
    EXPECT_EQ(CentsToHz(-1200.0f), 220.0f);
    EXPECT_EQ(AmplitudeToDb(32768.0f), 0.0f);
    EXPECT_FLOAT_EQ(DbToAmplitude(-20.0f), 3276.8f);
}

TEST(Units, NoValueAtTheEdges)
{
    EXPECT_EQ(kNoValue, -3.4028235e38f);
    EXPECT_EQ(HzToCents(0.0f), kNoValue);
    EXPECT_EQ(HzToCents(-5.0f), kNoValue);
    EXPECT_EQ(HzToCents(NAN), kNoValue);
    EXPECT_EQ(CentsToHz(kNoValue), 0.0f);
    EXPECT_EQ(DbToAmplitude(kNoValue), 0.0f);
    EXPECT_EQ(AmplitudeToDb(0.0f), kNoValue);
    EXPECT_EQ(AmplitudeToDb(-1.0f), kNoValue);
}

TEST(Units, ConversionsInvertEachOther)
{
    for (float hz : {27.5f, 100.0f, 261.6256f, 1000.0f, 11025.0f})
        EXPECT_NEAR(CentsToHz(HzToCents(hz)), hz, hz * 1e-6f);
    for (float db : {-96.0f, -40.0f, -6.0f, 0.0f, 3.0f})
        EXPECT_NEAR(AmplitudeToDb(DbToAmplitude(db)), db, 1e-4f);
}
