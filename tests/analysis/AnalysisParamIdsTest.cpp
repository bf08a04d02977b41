/*
 * Uses each listed parameter id as an index into the analysis keyword table and compares the
 * decoded entry with the keyword's plain spelling, so an id that drifts from its table row fails
 * here.
 */
#include "analysis/AnalysisParamIds.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/ParamKeywords.h"

TEST(AnalysisParamIdsTest, IdsNameTheirKeywordsInTheAnalysisTable)
{
    const std::pair<unsigned, const char*> ids[] = {
        {AnalysisParam::SineModel, "SineModel"},
        {AnalysisParam::nSines, "nSines"},
        {AnalysisParam::MaxDropOut, "MaxDropOut"},
        {AnalysisParam::HarmonicSPPAnalysis, "HarmonicSPPAnalysis"},
        {AnalysisParam::ResModel, "ResModel"},
        {AnalysisParam::ResSubstractOffset, "ResSubstractOffset"},
        {AnalysisParam::FrameRate, "FrameRate"},
        {AnalysisParam::ResAmpCorrec, "ResAmpCorrec"},
        {AnalysisParam::ResWindowType, "ResWindowType"},
        {AnalysisParam::RefinePitchWithHarmonics, "RefinePitchWithHarmonics"},
    };
    for (const auto& [id, keyword] : ids) {
        // This has to be an ASSERT: the next line indexes the table with the id, so one past the
        // end must stop the test before the read.
        ASSERT_LT(id, static_cast<unsigned>(kAnalysisKeywordCount));
        EXPECT_EQ(DecodeParamKeyword(AnalysisKeywords[id]), std::string(keyword));
    }
}
