// The painted controls of the codebook generation: the distortion curve and the codeword scatter plot,
// drawn into images by the platform's image painter (the painter of their windows).
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Image.h"
#include "platform/qt/ImagePainter.h"
#include "recognition/CodebookTrainer.h"
#include "recognition/windows/CodewordDisplayCtrl.h"
#include "recognition/windows/DistortionGraphCtrl.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "support/SmallTrack.h"

using platform::Colour;

namespace {

const Colour kBlack = Colour::rgb(0, 0, 0);
const Colour kGreen = Colour::rgb(0, 255, 0);
const Colour kWhite = Colour::rgb(255, 255, 255);
const Colour kRed = Colour::rgb(255, 0, 0);

int Count(const platform::Image& image, Colour c)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == c;
    return n;
}

TEST(DistortionGraphCtrlTest, CurveStartsAtTheSecondValueAndNeedsTwo)
{
    CDistortionGraphCtrl graph;
    platform::Image image(100, 50, kWhite);
    platform::ImagePainter painter(image);
    graph.Append(100.0);
    graph.Draw(painter, 100, 50);
    EXPECT_EQ(Count(image, kBlack), 100 * 50); // one pass: nothing drawn

    for (double v : {80.0, 40.0, 20.0})
        graph.Append(v);
    graph.Draw(painter, 100, 50);
    // Points (0, 0), (25, 25), (50, 37), then level to the right edge.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {25, 25}, {50, 37}, {75, 37}, {99, 37}})
        EXPECT_EQ(image.pixel(x, y), kGreen) << x << "," << y;
    EXPECT_EQ(image.pixel(10, 40), kBlack);
    EXPECT_EQ(image.pixel(30, 10), kBlack);
}

// A one-generic collection whose frames carry energies (word 91) and mel values (words 92 on).
std::unique_ptr<CSmsFile> Collection(const std::vector<float>& energies)
{
    auto file = std::make_unique<CSmsFile>();
    auto generic = std::make_unique<CSmsGeneric>();
    generic->SetLayoutCode(1);
    std::unique_ptr<CSmsTrack> track =
        testsupport::MakeSmallTrack({0.005 * static_cast<double>(energies.size())}, 0.005);
    CSmsRegion* region = track->GetRegion(0);
    for (int i = 0; i < region->GetFrameCount(); ++i) {
        CSmsFrame* frame = region->GetFrame(i);
        frame->CreateFeatures(1);
        frame->GetFeatures()->mask = 1 << 12;
        frame->GetFeatures()->value[91] = energies[static_cast<size_t>(i)];
        frame->GetFeatures()->value[92] = energies[static_cast<size_t>(i)] / 10.0f;
    }
    generic->AppendTrack(std::move(track));
    file->AppendGeneric(std::move(generic));
    return file;
}

TEST(CodewordDisplayCtrlTest, OneDimensionalStreamPlotsADiagonalAndCodewordsAsDots)
{
    std::vector<float> energies;
    for (int k = 0; k < 40; ++k)
        energies.push_back(-500.0f + 60.0f * static_cast<float>(k));
    const std::unique_ptr<CSmsFile> collection = Collection(energies);
    CCodebookTrainer trainer(1, 1, 0.01f, 0);
    const double mean = 700.0;
    trainer.AddMeanSample(&mean);
    trainer.InitFromMean();

    CCodewordDisplayCtrl display;
    display.m_pCollection = collection.get();
    display.m_pTrainer = &trainer;
    display.m_Selector = 5; // Energy
    display.m_DimensionA = 0;
    platform::Image image(130, 130, kWhite);
    platform::ImagePainter painter(image);
    display.Draw(painter, 130, 130);
    EXPECT_TRUE(display.IsBackgroundReady());
    int white = 0;
    for (int y = 0; y < 130; ++y)
        for (int x = 0; x < 130; ++x)
            if (image.pixel(x, y) == kWhite && (x < 60 || x > 80)) { // away from the codeword's squares
                ++white;
                EXPECT_EQ(x, y);
            }
    EXPECT_GT(white, 20);
    // The codeword 700 at (2600 - 2000 + ... ): x = y = trunc(1300 / 2600 * 130) = 65.
    EXPECT_EQ(image.pixel(65, 65), kRed);
    EXPECT_EQ(image.pixel(63, 63), Colour::rgb(255, 100, 100));

    // A mel display of a dimension pair beyond the trained coefficients draws nothing.
    CCodebookTrainer mel(4, 2, 0.01f, 0);
    display.m_pTrainer = &mel;
    display.m_Selector = 1;
    display.m_DimensionA = 10;
    display.m_DimensionB = 11;
    display.InvalidateBackground();
    display.Draw(painter, 130, 130);
    EXPECT_EQ(Count(image, kBlack), 130 * 130);
}

} // namespace
