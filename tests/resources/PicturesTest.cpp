// The system's pictures, drawn offscreen: every registered bitmap has its resource size and
// pictures of its own (not a flat stand-in); the splash carries the program's name and
// version.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "platform/ImageBook.h"
#include "platform/qt/Harness.h"
#include "platform/qt/ImagePainter.h"
#include "resources/Pictures.h"
#include "resources/Resources.h"
#include "support/PictureDump.h"

using platform::Colour;
using platform::Image;
using platform::ImageBook;

namespace {

int DistinctColours(const Image& image, const platform::Rect& r)
{
    std::set<std::uint32_t> colours;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            colours.insert(image.pixel(x, y).word);
    return static_cast<int>(colours.size());
}

} // namespace

TEST(Pictures, EveryBitmapIsDrawnInItsSizeWithPixelsOfItsOwn)
{
    platform::testing::Harness h;
    resources::RegisterBitmaps();
    const std::vector<int> ids = ImageBook::ids();
    for (int id : {resources::kSplashBitmap, resources::kProgressPicture, resources::kCloseBoxBitmap,
                   resources::kUnzoomBitmap, resources::kXZoomBitmap, resources::kYZoomBitmap, resources::kPlayBitmap,
                   resources::kStopBitmap, resources::kRegionStripBitmap, resources::kCaptionIcon347})
        EXPECT_TRUE(ImageBook::has(id)) << id;
    for (int id : ids) {
        SCOPED_TRACE(id);
        const Image picture = ImageBook::get(id);
        ASSERT_FALSE(picture.isNull());
        EXPECT_GE(DistinctColours(picture, picture.rect()), 3);
        EXPECT_NE(picture, Image(picture.width(), picture.height(), ImageBook::kStandInGrey));
        testsupport::DumpPicture(picture, std::to_string(id));
    }
    EXPECT_EQ(ImageBook::get(resources::kSplashBitmap).rect(), (platform::Rect{0, 0, 522, 319}));
    EXPECT_EQ(ImageBook::get(resources::kXZoomBitmap).rect(), (platform::Rect{0, 0, 58, 12}));
}

// The name and the version stand in white on the splash, as the text painter draws them.
TEST(Pictures, TheSplashShowsTheProgramsNameAndVersion)
{
    platform::testing::Harness h;
    resources::RegisterBitmaps();
    const Image splash = ImageBook::get(resources::kSplashBitmap);
    const std::string name = resources::ProgramName(), version = resources::ProgramVersion();
    EXPECT_EQ(name, "Lumeros2");
    EXPECT_EQ(version, "Version 2.0");
    // The same texts drawn on their own land on white pixels of the splash.
    for (const auto& [text, tenths, top] : {std::tuple{name, 400, 28}, std::tuple{version, 120, 96}}) {
        SCOPED_TRACE(text);
        const platform::Font font{"Tahoma", tenths};
        const platform::Point size = platform::measureText(font, text);
        Image alone(522, 319, Colour::rgb(0, 0, 0));
        platform::ImagePainter p(alone);
        p.setFont(font);
        p.setTextColour(Colour::rgb(255, 255, 255));
        p.text(261, top, text, platform::Align::Centre);
        int glyphPixels = 0, matching = 0;
        for (int y = top; y < top + size.y; ++y)
            for (int x = 261 - size.x / 2 - 1; x < 261 + size.x / 2 + 1; ++x)
                if (alone.pixel(x, y) == Colour::rgb(255, 255, 255)) {
                    ++glyphPixels;
                    matching += splash.pixel(x, y) == Colour::rgb(255, 255, 255);
                }
        EXPECT_GT(glyphPixels, 20);
        EXPECT_EQ(matching, glyphPixels);
    }
}

// A lettered button ("Ramp", "+Mel", "INFO" ...) shows its whole text in each of its looks: no letter runs
// into the edges of the face, where a text too wide for the button would be cut.
TEST(Pictures, LetteredButtonsShowTheirWholeText)
{
    platform::testing::Harness h;
    resources::RegisterBitmaps();
    const Colour ink = Colour::rgb(16, 16, 96);
    for (int first : {9265, 9257, 9250, 9247,  9277,  9267,  9270,  9243, 9237, 9240, 9214,
                      9219, 9222, 9225, 11009, 11015, 11012, 11006, 383,  397,  487,  343})
        for (int id : {first, first + 1, first + 2}) {
            if (!ImageBook::has(id))
                continue;
            SCOPED_TRACE(id);
            const Image picture = ImageBook::get(id);
            int left = picture.width(), right = -1;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    if (picture.pixel(x, y) == ink) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            ASSERT_GE(right, 0);
            EXPECT_GT(left, 1);
            EXPECT_LT(right, picture.width() - 2);
        }
}
