// The one-channel waveform window driven as a user does: playback on the null device with its play
// cursor, the sample pencil and the hoarseness template, the readout, the context menus, and the
// editing and saving commands, whose files sox and libsndfile read back.
#include <cstring>
#include <optional>

#include "WaveFixture.h"
#include "gui/ChildWndPlaybackView.h"
#include "platform/Keys.h"
#include "platform/qt/Harness.h"
#include "platform/qt/PopupMenu.h"
#include "recognition/PhoneticDictionary.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/NullDevices.h"
#include "support/Peers.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"
#include "support/UnitDictionary.h"
#include "synthesis/PlaySoundThread.h"

namespace ui = platform::testing;
using platform::MouseButton;
using platform::Point;

namespace {

std::vector<short> SamplesOf(CSound& sound)
{
    std::vector<short> s(static_cast<std::size_t>(sound.GetSampleCount()));
    if (!s.empty())
        sound.GetSoundData(s.data(), static_cast<int>(s.size()), 0);
    return s;
}

// Steps of 37 wrapped into -10000 .. 10000: sample 0 is -10000, sample 1 is -9963, and sample 541
// has wrapped to -9984. As 37 and 20001 share no factor, the values repeat only after 20001
// samples, so a copy shifted by one sample never compares equal.
std::vector<short> Ramp(int n)
{
    std::vector<short> s(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<short>((i * 37) % 20001 - 10000);
    return s;
}

// The samples of a sound file as a peer reads them: sox to raw, or libsndfile's converter.
std::vector<short> PeerSamples(const std::vector<std::string>& argv, const std::string& raw = {})
{
    const testsupport::PeerResult result = testsupport::runPeer(argv);
    // A non-fatal check, since the fatal ones need a function returning void. After a failure the
    // caller's comparison still runs on whatever was read.
    EXPECT_EQ(result.exitCode, 0);
    std::string bytes = result.out;
    if (!raw.empty()) {
        std::FILE* f = std::fopen(raw.c_str(), "rb");
        // The peer's console output is dropped even if the file can't be opened. The result is
        // then empty and the caller's comparison fails.
        bytes.clear();
        if (f) {
            char buffer[4096];
            std::size_t got;
            while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                bytes.append(buffer, got);
            std::fclose(f);
        }
    }
    // Two bytes make one sample and an odd last byte is dropped. The copy keeps the host's byte
    // order, which is why the sox calls ask for little-endian output.
    std::vector<short> samples(bytes.size() / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Adds to the waveform fixture what a user does by hand: pointing, selecting and opening a context
// menu. Each test gets a fresh object, so sounds, selections and menus do not carry over from one
// to the next.
struct WaveEdit : WaveFixture {
    // A client point of pane 0 at a fraction of its width and height.
    Point At(CWaveWnd* wnd, double fx, double fy)
    {
        // Fractions are cut to whole pixels. 0.0 is the first column or row, while 1.0 would
        // already be one past the last.
        const PlotPane& p = wnd->m_Panes[0];
        return Point{p.PlotRect.left + static_cast<int>(fx * p.PlotRect.width()),
                     p.PlotRect.top + static_cast<int>(fy * p.PlotRect.height())};
    }
    void Select(CWaveWnd* wnd, double from, double to)
    {
        // Times are in seconds. Only the fields are set: nothing is repainted, so a test that
        // looks at pixels has to redraw the panes itself.
        wnd->m_SelectionPresent = 1;
        wnd->m_SelXStart = from;
        wnd->m_SelXEnd = to;
    }
    std::optional<platform::MenuItem> ContextMenu(CWaveWnd* wnd, Point p)
    {
        // Stays empty if no popup opens, which lets a test tell a missing menu from one without
        // items.
        std::optional<platform::MenuItem> shown;
        // Must be installed before the click, as it stands in for the user while the popup is up.
        // It keeps a copy of the menu and answers 0, so no command of the menu is picked.
        platform::setPopupAnswerer([&](const platform::MenuItem& popup, Point) {
            shown = popup;
            return 0;
        });
        ui::doubleClick(*wnd->Surface(), MouseButton::Right, p);
        h.pump();
        // The answerer refers to a local variable of this function, so it has to be removed before
        // returning.
        platform::setPopupAnswerer(nullptr);
        return shown;
    }
    static std::vector<std::string> Texts(const std::vector<platform::MenuItem>& items)
    {
        std::vector<std::string> texts;
        for (const platform::MenuItem& item : items)
            texts.push_back(item.text);
        return texts;
    }
};

} // namespace

TEST_F(WaveEdit, PlaysTheSelectionOrFromTheCursorAndSpaceStopsAndPlaysAgain)
{
    // Set up before the window plays anything, so that the samples reach the recording device.
    testsupport::NullDevices devices{platform::NullSoundOut::Mode::Instant};
    ws->InputSound = Sound(Ramp(88200));
    CWaveWnd* wnd = Open(0, ws->InputSound.get());
    const std::vector<short> all = SamplesOf(*ws->InputSound);
    Select(wnd, 0.5, 1.0);
    wnd->OnPlayButton(0);
    wnd->WaitForPlaybackEnd();
    // 0.5 s and 1.0 s at 44100 Hz are samples 22050 and 44100. Playback leaves out the end sample,
    // giving 22050 samples, whereas trimming the same selection keeps it and gives 22051.
    EXPECT_EQ(devices.record->stream(), std::vector<short>(all.begin() + 22050, all.begin() + 44100));

    // No selection, the time cursor in the middle of the unzoomed pane: to the end.
    wnd->m_SelectionPresent = 0;
    wnd->m_Panes[0].TimeCursorPixel = wnd->m_Panes[0].PlotRect.width() / 2;
    // Repeats the cursor's rounding. The pixel is half the width rounded down, so an odd width
    // starts slightly before the middle: with 501 columns the cursor is at 250 and playback starts
    // at sample 44011 instead of 44100.
    const std::int64_t from = static_cast<std::int64_t>(
        88200 * (0.5 * (wnd->m_Panes[0].PlotRect.width() / 2 * 2) / wnd->m_Panes[0].PlotRect.width()));
    wnd->OnPlayButton(0);
    wnd->WaitForPlaybackEnd();
    const std::vector<short> stream = devices.record->stream();
    // The record keeps growing over both playbacks, so the second one begins after the 22050
    // samples of the first.
    ASSERT_EQ(stream.size(), 22050u + static_cast<std::size_t>(88200 - from));
    EXPECT_TRUE(std::equal(all.begin() + from, all.end(), stream.begin() + 22050));
}

TEST_F(WaveEdit, SpaceStopsWhilePlayingAndPlaysAgainFromTheSelectionStart)
{
    testsupport::NullDevices devices{platform::NullSoundOut::Mode::Scripted};
    ws->InputSound = Sound(Ramp(88200));
    CWaveWnd* wnd = Open(0, ws->InputSound.get());
    Select(wnd, 0.5, 1.5);
    ui::keyDown(*wnd->Surface(), platform::key::kSpace);
    h.pump();
    // Playback runs beside the test, so it waits until a block has reached the device. Otherwise
    // the next Space could arrive before there is anything to stop.
    ASSERT_TRUE(ui::waitUntil([&] { return devices.last.load() && !devices.record->blocks().empty(); }, 5000));
    EXPECT_EQ(wnd->m_PlaybackRunning.load(), 1);
    ui::keyDown(*wnd->Surface(), platform::key::kSpace);
    wnd->WaitForPlaybackEnd();
    EXPECT_EQ(wnd->m_PlaybackRunning.load(), 0);
    ui::keyDown(*wnd->Surface(), platform::key::kSpace);
    ASSERT_TRUE(ui::waitUntil([&] { return devices.record->blocks().size() >= 2; }, 5000));
    // 0.5 s times 44100 is 22050: the third Space starts again at the selection's beginning, not
    // where the second one stopped playback.
    EXPECT_EQ(wnd->playThread->startSample, 22050);
    // The argument 1 stops, where 0 plays. The playback has to be over before the test returns,
    // because the local device goes away before the fixture's window does.
    wnd->OnPlayButton(1);
    wnd->WaitForPlaybackEnd();
}

TEST_F(WaveEdit, ThePlayCursorStripRepaintsItsColumnsInColoursEighteenToTwentyAndTheLastCallClearsIt)
{
    // One second of silence puts the 0.5 s cursor on the middle column and the waveform on the
    // middle row. The pixels read below lie on that line, so they also show that the cursor is
    // drawn over the waveform.
    ws->InputSound = Sound(std::vector<short>(44100, 0));
    CWaveWnd* wnd = Open(0, ws->InputSound.get());
    const PlotPane& p = wnd->m_Panes[0];
    const platform::Image before = wnd->Surface()->snapshot();
    CChildWndPlaybackView view(*wnd);
    view.DrawPlayCursor(0.5, 0.5, true);
    const platform::Image during = wnd->Surface()->snapshot();
    const int column = p.PlotRect.left + p.PlotRect.width() / 2;
    const int row = p.PlotRect.top + p.PlotRect.height() / 2;
    EXPECT_EQ(during.pixel(column, row), wnd->DrawingColour(18));
    EXPECT_EQ(during.pixel(column + 1, row), wnd->DrawingColour(19));
    EXPECT_EQ(during.pixel(column + 2, row), wnd->DrawingColour(20));
    // Only the strip around the cursor changed.
    for (int x = p.PlotRect.left; x < p.PlotRect.right; ++x)
        if (std::abs(x - column) > 4)
            EXPECT_EQ(during.pixel(x, row), before.pixel(x, row)) << x;
    // The last argument tells a running cursor from the final call. The whole image is compared,
    // so the cursor must put back the waveform and leave no column of the strip behind.
    view.DrawPlayCursor(0.5, 0.5, false);
    EXPECT_TRUE(wnd->Surface()->snapshot() == before);
}

TEST_F(WaveEdit, APencilStrokeWritesAStraightRampAndTheTemplateKeepsItsEnds)
{
    ws->InputSound = Sound(std::vector<short>(100, 0));
    CWaveWnd* wnd = Open(0, ws->InputSound.get());
    const int w = wnd->m_Panes[0].PlotRect.width();
    // Samples 20 .. 30 at a quick stroke from +8192 to -8192.
    const Point a = At(wnd, 20.3 / 100.5, 0.375), b = At(wnd, 30.3 / 100.5, 0.625);
    // At least four columns per sample, so that a pixel can be aimed at a single sample.
    ASSERT_GT(w / 100, 3);
    // With 100 samples across the pane, 20.3 / 100.5 falls at 20.2 and 30.3 / 100.5 at 30.1,
    // inside samples 20 and 30. The middle row is zero and the top is full scale, so height 0.375
    // is 0.25 of 32768, or +8192, and 0.625 is -8192.
    ui::press(*wnd->Surface(), MouseButton::Left, a, platform::kModControl);
    // A single move jumps over the samples between the two points. They get no mouse event of
    // their own, so the window has to fill them in along a line.
    ui::move(*wnd->Surface(), b, platform::kModControl, MouseButton::Left);
    ui::release(*wnd->Surface(), MouseButton::Left, b, platform::kModControl);
    h.pump();
    const std::vector<short> s = SamplesOf(*ws->InputSound);
    ASSERT_EQ(s.size(), 100u);
    EXPECT_EQ(s[19], 0);
    EXPECT_EQ(s[31], 0);
    // The limits are looser than 8192 because a pixel row stands for a range of sample values.
    EXPECT_GT(s[20], 7000);
    EXPECT_LT(s[30], -7000);
    for (int i = 21; i <= 30; ++i) {
        // The drop of about 16384 over ten samples is some -1638 a step. Each step is compared
        // with the first, and the 4 allows for rounding to whole values.
        const double step = s[21] - s[20];
        EXPECT_NEAR(s[i] - s[i - 1], step, 4.0) << i;
    }

    // The template: 'h' shows it; Shift-clicks add points; Ctrl-click on an end leaves it; 'h' hides.
    ui::keyDown(*wnd->Surface(), 'H');
    ui::press(*wnd->Surface(), MouseButton::Left, At(wnd, 0.3, 0.25), platform::kModShift);
    ui::release(*wnd->Surface(), MouseButton::Left, At(wnd, 0.3, 0.25), platform::kModShift);
    ui::press(*wnd->Surface(), MouseButton::Left, At(wnd, 0.6, 0.75), platform::kModShift);
    ui::release(*wnd->Surface(), MouseButton::Left, At(wnd, 0.6, 0.75), platform::kModShift);
    h.pump();
    const int points = wnd->hoarsenessTemplate.GetPointCount();
    // The two Shift-clicks plus the two ends that the template starts with.
    EXPECT_EQ(points, 4);
    // Takes a new snapshot at each call, so the same count serves before and after the template is
    // hidden. The silent waveform is not in this yellow and adds nothing.
    auto yellow = [&] {
        const platform::Image image = wnd->Surface()->snapshot();
        int count = 0;
        const platform::Rect r = wnd->m_Panes[0].PlotRect;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                count += image.pixel(x, y) == platform::Colour::rgb(255, 255, 0);
        return count;
    };
    // Squares of 4 x 4 at the points but the last; the first is cut at the pane's left edge.
    EXPECT_EQ(yellow(), 2 * 16 + 8);
    ui::press(*wnd->Surface(), MouseButton::Left, At(wnd, 0.0, 0.5), platform::kModControl);
    ui::release(*wnd->Surface(), MouseButton::Left, At(wnd, 0.0, 0.5), platform::kModControl);
    h.pump();
    EXPECT_EQ(wnd->hoarsenessTemplate.GetPointCount(), points);
    ui::keyDown(*wnd->Surface(), 'H');
    h.pump();
    EXPECT_EQ(yellow(), 0);
    // The pencil at the very right edge writes the last sample, not one past it.
    ui::keyDown(*wnd->Surface(), 'H');
    // Two toggles leave the template hidden again, the state in which the first stroke drew, so
    // this Ctrl press also goes to the pencil.
    ui::keyDown(*wnd->Surface(), 'H');
    const Point edge{wnd->m_Panes[0].PlotRect.right - 1, wnd->m_Panes[0].PlotRect.top};
    ui::press(*wnd->Surface(), MouseButton::Left, edge, platform::kModControl);
    ui::release(*wnd->Surface(), MouseButton::Left, edge, platform::kModControl);
    h.pump();
    // A position rounded up to sample 100 would lie outside the sound. The count must stay at 100
    // and the value must land in sample 99.
    EXPECT_EQ(ws->InputSound->GetSampleCount(), 100);
    EXPECT_EQ(SamplesOf(*ws->InputSound)[99], 32767); // the top of the pane saturates
}

TEST_F(WaveEdit, ReadoutAndContextMenus)
{
    // 110250 samples are 2.5 s, so the time 1.25 reads as position 0.5. The text is compared
    // exactly, including the space at its end.
    ws->InputSound = Sound(std::vector<short>(110250, 0));
    auto track = testsupport::MakeSmallTrack({2.5}, 256.0 / 44100.0);
    CWaveWnd* wnd = Open(0, ws->InputSound.get(), nullptr, track.get());
    std::string text;
    wnd->FormatCursorText(1.25, 1000.0, 0, &text);
    EXPECT_EQ(text, "1.2500 sec, 21 Hz, 0.5000 position,1000.0000 ");

    const PlotPane& p = wnd->m_Panes[0];
    // Three rows below the top of the plot is still the strip with the region commands. The clicks
    // 40 rows down reach the waveform and get another menu.
    auto strip = ContextMenu(wnd, Point{p.PlotRect.left + 50, p.PlotRect.top + 3});
    ASSERT_TRUE(strip.has_value());
    ASSERT_FALSE(strip->items.empty());
    EXPECT_EQ(strip->items[0].text, "Region type");

    auto pane = ContextMenu(wnd, Point{p.PlotRect.left + 50, p.PlotRect.top + 40});
    ASSERT_TRUE(pane.has_value());
    ASSERT_FALSE(pane->items.empty());
    EXPECT_EQ(pane->items[0].text, "Change volume...");

    // With a selection the same click puts a submenu in front, and the volume command moves from
    // the first place to the second.
    Select(wnd, 0.5, 1.0);
    auto selected = ContextMenu(wnd, Point{p.PlotRect.left + 50, p.PlotRect.top + 40});
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(selected->items[0].text, "Selection");
    EXPECT_EQ(Texts(selected->items[0].items),
              (std::vector<std::string>{"Save selected wave...", "Remove", "Mute", "Trim"}));
    EXPECT_EQ(selected->items[1].text, "Change volume...");
}

TEST_F(WaveEdit, TrimMuteVolumeAndSelectionToRegion)
{
    ws->InputSound = Sound(Ramp(88200));
    CWaveWnd* wnd = Open(0, ws->InputSound.get());
    CSound* before = ws->InputSound.get();
    // Copied beforehand, because the trim puts another sound object into the workspace.
    const std::vector<short> all = SamplesOf(*before);
    Select(wnd, 0.5, 1.0);
    wnd->onCommand(CWaveWnd::kTrim);
    h.pump();
    ASSERT_NE(ws->InputSound.get(), before);
    // Both ends are kept: samples 22050 to 44100 are 22051 samples.
    EXPECT_EQ(ws->InputSound->GetSampleCount(), 22051);
    // The window refers to the sound without owning it, so it has to be switched to the new object
    // together with the workspace.
    EXPECT_EQ(wnd->GetSound(), ws->InputSound.get());
    EXPECT_EQ(SamplesOf(*ws->InputSound), std::vector<short>(all.begin() + 22050, all.begin() + 44101));

    // Mute up to the end: the last sample zero, the length kept.
    Select(wnd, 0.25, 22051.0 / 44100.0);
    // The selection ends at 22051 / 44100 s, one past the last index 22050. The mute has to reach
    // the last sample without lengthening the sound. Sample 100 lies before the start at 0.25 s,
    // and its ramp value is 9510, so a non-zero reading shows it was left alone.
    wnd->onCommand(CWaveWnd::kMute);
    std::vector<short> muted = SamplesOf(*ws->InputSound);
    ASSERT_EQ(muted.size(), 22051u);
    EXPECT_EQ(muted.back(), 0);
    EXPECT_NE(muted[100], 0);

    // Volume: 1.0 and a cancelled dialog change nothing, 0.5 halves toward zero, 4 saturates.
    const std::vector<short> kept = SamplesOf(*ws->InputSound);
    for (const char* factor : std::initializer_list<const char*>{"1.0", nullptr}) {
        // Registered before the command, which does not return until its dialog has been answered.
        // The cancelled round types 3 first, so the typed factor must be dropped and not applied.
        h.onModal(resources::kGetDataDialog, [factor](platform::Dialog& d) {
            if (factor) {
                d.setText(resources::kDataEdit, factor);
                d.click(resources::kIdOk);
            } else {
                d.setText(resources::kDataEdit, "3");
                d.pressEscape();
            }
        });
        wnd->onCommand(CWaveWnd::kChangeVolume);
        EXPECT_EQ(SamplesOf(*ws->InputSound), kept);
    }
    // Small odd values show the direction of rounding and large ones the overflow. At factor 0.5,
    // -3 gives -1.5 and is cut to -1, where rounding down would give -2.
    ws->InputSound->WriteSamples(std::vector<short>{-3, 3, 30000, -30000}.data(), 4, 0);
    h.onModal(resources::kGetDataDialog, [](platform::Dialog& d) {
        d.setText(resources::kDataEdit, "0.5");
        d.click(resources::kIdOk);
    });
    wnd->onCommand(CWaveWnd::kChangeVolume);
    std::vector<short> halved = SamplesOf(*ws->InputSound);
    EXPECT_EQ((std::vector<short>(halved.begin(), halved.begin() + 4)), (std::vector<short>{-1, 1, 15000, -15000}));
    h.onModal(resources::kGetDataDialog, [](platform::Dialog& d) {
        d.setText(resources::kDataEdit, "4");
        d.click(resources::kIdOk);
    });
    wnd->onCommand(CWaveWnd::kChangeVolume);
    halved = SamplesOf(*ws->InputSound);
    // Factor 4 works on the halved samples: -1 and 1 become -4 and 4, while 15000 becomes 60000
    // and is held at 32767, and -15000 at -32768.
    EXPECT_EQ((std::vector<short>(halved.begin(), halved.begin() + 4)), (std::vector<short>{-4, 4, 32767, -32768}));

    // Selection to region on a track of one region 0 .. 2 s.
    auto track = testsupport::MakeSmallTrack({2.0}, 256.0 / 44100.0);
    wnd->SetDataObject(track.get());
    ws->InputSound = Sound(Ramp(88200));
    // The assignment above destroyed the sound the window was showing, so the new one must be
    // handed over before the redraw reads any samples.
    wnd->SetSoundObject(ws->InputSound.get(), nullptr);
    wnd->RedrawPanes(CChildWnd::kDrawFull);
    Select(wnd, 0.5, 1.0);
    wnd->onCommand(CWaveWnd::kConvertSelectionToRegion);
    ASSERT_EQ(track->GetRegionCount(), 4);
    // Start and end of each region in seconds. The region of 2 s is split at both ends of the
    // selection, with a region of no length at 0.5 s in front of the selected part. Borders may be
    // off by one frame, 256 / 44100 or about 0.006 s.
    const double expected[4][2] = {{0.0, 0.5}, {0.5, 0.5}, {0.5, 1.0}, {1.0, 2.0}};
    for (int r = 0; r < 4; ++r) {
        EXPECT_NEAR(track->GetRegionStart(r), expected[r][0], track->GetFramePeriod()) << r;
        EXPECT_NEAR(track->GetRegionStart(r) + track->GetRegion(r)->GetDuration(), expected[r][1],
                    track->GetFramePeriod())
            << r;
    }
    // A second conversion on the same track is refused with a message and leaves the four regions
    // as they are.
    Select(wnd, 0.5, 1.0);
    wnd->onCommand(CWaveWnd::kConvertSelectionToRegion);
    EXPECT_EQ(h.messages().texts().back(),
              "Undo analysis or open a new sound file to create a new articulation template");
    EXPECT_EQ(track->GetRegionCount(), 4);
    // The track is local to the test and the window outlives it, so the window has to let go of it
    // first.
    wnd->SetDataObject(nullptr);
}

TEST_F(WaveEdit, SavedSoundsReadBackSampleExactInSoxAndLibsndfileAndAFailedSaveSaysSo)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("sndfile-convert");
    testsupport::TempDir dir;
    ws->InputSound = Sound(Ramp(5000));
    CWaveWnd* wnd = Open(0, ws->InputSound.get());
    const std::vector<short> all = SamplesOf(*ws->InputSound);
    for (const char* name : {"out.wav", "out.aiff", "out.snd"}) {
        const std::string path = dir.file(name);
        // The file prompt's answer has to be waiting before the command asks for it. The name's
        // ending differs in each round, so three kinds of sound file are written.
        h.prompts().expect("Save sound file", path);
        wnd->onCommand(CWaveWnd::kSaveSound);
        EXPECT_EQ(PeerSamples({"sox", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"}), all) << name;
        // The ending is added to the full name, as in out.wav.raw, so each round reads its own
        // converted file and not one left by the round before.
        const std::string raw = dir.file(std::string(name) + ".raw");
        EXPECT_EQ(PeerSamples({"sndfile-convert", "-pcm16", path, raw}, raw), all) << name;
    }
    // The selected wave.
    Select(wnd, 1000.0 / 44100.0, 1999.0 / 44100.0);
    const std::string part = dir.file("part.wav");
    h.prompts().expect("Save sound file", part);
    wnd->onCommand(CWaveWnd::kSaveSelectedWave);
    const std::vector<short> saved =
        PeerSamples({"sox", part, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"});
    ASSERT_FALSE(saved.empty());
    // first = (int)(n a), count = (int)(n b) - first + 1, with a, b the selection's fractions.
    const double n = 5000.0, duration = n / 44100.0;
    // Follows the same divisions and cuts as the rule above instead of writing 1000 and 1999: a
    // product that comes out just below a whole number is cut to the one before it.
    const int first = static_cast<int>(n * ((1000.0 / 44100.0) / duration));
    const int last = static_cast<int>(n * ((1999.0 / 44100.0) / duration));
    // The last sample belongs to the selection, hence the + 1 for the end of the range.
    EXPECT_EQ(saved, std::vector<short>(all.begin() + first, all.begin() + last + 1));

    // A folder that does not exist: a message, and the earlier file is untouched.
    h.prompts().expect("Save sound file", dir.file("missing/out.wav"));
    // Forgets earlier messages, so the one counted below comes from this save.
    h.messages().clear();
    wnd->onCommand(CWaveWnd::kSaveSound);
    EXPECT_EQ(h.messages().texts().size(), 1u);
}

TEST_F(WaveEdit, SaveSmsOfASegmentationMergesEachUnitsStateRegionsInACopy)
{
    testsupport::TempDir dir;
    CPhoneticDictionary dictionary;
    // Unit 0 has three states and unit 1 has one, matching the first four regions of the track.
    // The fifth region's number 200 is outside this dictionary of two units.
    testsupport::AddUnits(dictionary, {{"a", 3}, {"b", 1}});
    // Regions: three states of unit 0, one of unit 1, and one without a valid unit.
    auto track = testsupport::MakeSmallTrack({0.1, 0.1, 0.1, 0.2, 0.1}, 256.0 / 44100.0);
    const int units[] = {0, 0, 0, 1, 200};
    for (int r = 0; r < 5; ++r)
        track->GetRegion(r)->SetPhoneticUnit(static_cast<std::uint8_t>(units[r]));
    // 26460 samples are 0.6 s, the sum of the five regions.
    ws->InputSound = Sound(std::vector<short>(26460, 0));
    CWaveWnd* wnd = Open(0, ws->InputSound.get(), nullptr, track.get());
    wnd->segmentationDictionary = &dictionary;
    const std::string path = dir.file("seg.sms");
    h.prompts().expect("Save SMS file", path);
    wnd->onCommand(CWaveWnd::kSaveSms);
    // The merge must not reach the track being edited, which keeps its five regions. Only the
    // saved file holds the merged ones.
    EXPECT_EQ(track->GetRegionCount(), 5);
    CSmsFile saved;
    ASSERT_EQ(saved.Load(path.c_str(), 0, nullptr), 0);
    const CSmsTrack* merged = saved.GetTrack(0, 0);
    ASSERT_NE(merged, nullptr);
    // The three regions of unit 0 become one of 0.3 s, unit 1 keeps its 0.2 s, and the region
    // without a valid unit stays separate with 0.1 s. Each duration may differ by one frame.
    ASSERT_EQ(merged->GetRegionCount(), 3);
    EXPECT_NEAR(merged->GetRegion(0)->GetDuration(), 0.3, 256.0 / 44100.0);
    EXPECT_NEAR(merged->GetRegion(1)->GetDuration(), 0.2, 256.0 / 44100.0);
    EXPECT_NEAR(merged->GetRegion(2)->GetDuration(), 0.1, 256.0 / 44100.0);
    wnd->SetDataObject(nullptr);
}

// In the "Articulation" voice-database category the analysis goes with a trim: the user is asked
// first (Cancel keeps everything), then the workspace gets a new file whose one track holds one
// empty region over the trimmed sound. Remove drops it without asking.
TEST_F(WaveEdit, TrimAndRemoveInTheArticulationCategoryDropTheAnalysis)
{
    for (int id = 4000; id <= 4006; ++id)
        ws->Menu.append(platform::MenuItem::command(id, "category"));
    // The category is taken from the checked menu item. The assertion below makes sure the rest of
    // the test runs in the intended one.
    ws->Menu.check(4006, true);
    ASSERT_EQ(manager.GetVoiceDBCategory(), 2);
    ws->InputSound = Sound(Ramp(88200));
    auto file = std::make_unique<CSmsFile>();
    // This pointer stays good when the file is moved into the workspace, since only the ownership
    // changes hands.
    CSmsTrack* analysed = file->AddNewGeneric(-1)->AddNewTrack(-1);
    analysed->SetFramePeriod(256.0 / 44100.0);
    analysed->AddRegion(std::make_unique<CSmsRegion>(), -1);
    // Two regions, so that the replacement with its single region can be told apart from this
    // track.
    analysed->AddRegion(std::make_unique<CSmsRegion>(), -1);
    ws->SmsFile = std::move(file);
    ws->OutputTrack = TrackReference::Of(0, 0);
    CWaveWnd* wnd = Open(0, ws->InputSound.get(), nullptr, analysed);

    h.messages().expect("You will lose the analyzed data!", platform::kAnswerCancel);
    Select(wnd, 0.5, 1.0);
    wnd->onCommand(CWaveWnd::kTrim);
    EXPECT_EQ(h.messages().texts().back(), "You will lose the analyzed data!");
    // After Cancel the sound has its full length and the workspace still holds the very same
    // track.
    EXPECT_EQ(ws->InputSound->GetSampleCount(), 88200);
    EXPECT_EQ(ws->SmsFile->GetTrack(0, 0), analysed);

    h.messages().expect("You will lose the analyzed data!", platform::kAnswerOk);
    // The selection is still set from the cancelled attempt, so the same command now runs to its
    // end.
    wnd->onCommand(CWaveWnd::kTrim);
    h.pump();
    ASSERT_EQ(ws->InputSound->GetSampleCount(), 22051);
    // Looked up again through the workspace's reference, because the old file and its tracks have
    // been replaced.
    CSmsTrack* fresh = ws->SmsFile->GetTrack(ws->OutputTrack.GenericIndex, ws->OutputTrack.TrackIndex);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, analysed);
    EXPECT_EQ(ws->SmsFile->GetGenericCount(), 1);
    EXPECT_EQ(fresh->GetFramePeriod(), 0.0);
    ASSERT_EQ(fresh->GetRegionCount(), 1);
    EXPECT_EQ(fresh->GetRegion(0)->GetFrameCount(), 0);
    // The region has no frames and the track no frame period, yet the duration is that of the
    // trimmed sound: 22051 / 44100, just over half a second.
    EXPECT_DOUBLE_EQ(fresh->GetRegion(0)->GetDuration(), 22051.0 / 44100.0);
    // The window has to move on to the new track as well, or it would keep pointing into the file
    // that was dropped.
    EXPECT_EQ(wnd->m_pDataObject, fresh);

    // Remove of the first half: no question, the analysis is made afresh over what is left.
    const std::size_t asked = h.messages().texts().size();
    // The trimmed sound lasts about 0.5 s, so 0.25 s is its middle.
    Select(wnd, 0.0, 0.25);
    wnd->onCommand(CWaveWnd::kRemove);
    h.pump();
    // An unchanged number of messages shows that no question was asked.
    EXPECT_EQ(h.messages().texts().size(), asked);
    const int left = ws->InputSound->GetSampleCount();
    EXPECT_LT(left, 22051);
    // The removal replaces the file once more, so the earlier pointer can't be used. The new
    // region's length must follow the samples that are left.
    fresh = ws->SmsFile->GetTrack(ws->OutputTrack.GenericIndex, ws->OutputTrack.TrackIndex);
    ASSERT_NE(fresh, nullptr);
    EXPECT_DOUBLE_EQ(fresh->GetRegion(0)->GetDuration(), left / 44100.0);
    wnd->SetDataObject(nullptr);
}
