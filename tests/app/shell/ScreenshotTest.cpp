// The started program on a real (virtual) display: the frame's menu bar and status bar are
// on the screen, read back from a screenshot.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/Peers.h"
#include "support/TempDir.h"

namespace {

struct Pixels {
    int width = 0, height = 0;
    std::string rgb;
    int grey(int x, int y) const
    {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return (static_cast<unsigned char>(rgb[i]) + static_cast<unsigned char>(rgb[i + 1]) +
                static_cast<unsigned char>(rgb[i + 2])) / 3;
    }
};

Pixels ReadPpm(const std::string& path)
{
    Pixels p;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> p.width >> p.height >> maxValue;
    in.get();
    if (magic != "P6" || maxValue != 255)
        return Pixels{};
    p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
    in.read(p.rgb.data(), static_cast<std::streamsize>(p.rgb.size()));
    return p;
}

// Dark (text) and light (bar) pixels in a band of rows.
void CountBand(const Pixels& p, int x0, int x1, int y0, int y1, int* dark, int* light)
{
    *dark = *light = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const int g = p.grey(x, y);
            *dark += g < 90;
            *light += g > 200;
        }
}

}  // namespace

TEST(Screenshot, StartedFrameShowsMenuBarAndStatusBar)
{
    REQUIRE_PEER("xvfb-run");
    REQUIRE_PEER("import");
    REQUIRE_PEER("xdotool");
    testsupport::TempDir dir;
    const std::string shot = dir.file("shot.ppm");
    // A fresh configuration folder: the frame opens at its default place (40, 40), 1000 x 700.
    const std::string script = "unset QT_QPA_PLATFORM; export HOME='" + dir.path().string() + "' XDG_CONFIG_HOME='" + dir.path().string() +
                               "' ASAN_OPTIONS=detect_leaks=0; '" LUMEROS_PROGRAM "' --no-splash & pid=$!; "
                               // On a loaded machine the sanitised program takes a while to map its window.
                               "for i in $(seq 120); do xdotool search --onlyvisible --name . >/dev/null 2>&1 && break; "
                               "sleep 0.5; done; sleep 3; "
                               "import -window root -depth 8 '" + shot + "'; kill $pid; wait $pid; exit 0";
    const auto result = testsupport::runPeer(
        {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "sh", "-c", script});
    ASSERT_EQ(result.exitCode, 0);
    const Pixels p = ReadPpm(shot);
    if (const char* keep = std::getenv("LUMEROS_KEEP_SCREENSHOT"))
        std::filesystem::copy_file(shot, keep, std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(p.width, 1280);
    int dark = 0, light = 0;
    CountBand(p, 40, 300, 40, 58, &dark, &light);  // menu bar: "File(F)  Settings  Help(H)"
    EXPECT_GT(dark, 40);
    EXPECT_GT(light, 1000);
    CountBand(p, 40, 300, 40 + 700 - 20, 40 + 700, &dark, &light);  // status bar: "Ready"
    EXPECT_GT(dark, 10);
    EXPECT_GT(light, 1000);
    EXPECT_EQ(p.grey(500, 400), 171);  // the empty work area
}
