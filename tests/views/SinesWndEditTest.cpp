// The sinusoidal-track window's context menu, frame commands, mouse editing of pane 1, region EpR
// commands and files, driven offscreen through the window's own events and prompts.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>

#include "SinesTrackFixtures.h"
#include "app/DrawingResources.h"
#include "app/Workspace.h"
#include "gui/FakeViewManager.h"
#include "gui/SharedDrawing.h"
#include "platform/Keys.h"
#include "platform/qt/ComboList.h"
#include "platform/qt/Dialog.h"
#include "platform/qt/Harness.h"
#include "platform/qt/PopupMenu.h"
#include "resources/ResourceIds.h"
#include "resources/Resources.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerTemplate.h"
#include "smsmodel/ResonanceFile.h"
#include "smsmodel/SmsFile.h"
#include "support/Peers.h"
#include "support/TempDir.h"
#include "support/UnitDictionary.h"
#include "views/SinesWnd.h"

using platform::MenuItem;
using platform::Point;
namespace ui = platform::testing;

namespace {

constexpr double kPeriod = 0.01;
// This is also the full width of pane 1's frequency axis in At and HzPerPixel, and half the
// sampling rate expected of the saved sound.
constexpr float kNyquist = 1000.0f;

// `regions` regions of 10 frames over 0.1 s each, partials at 300 and 500 Hz, row 0 with an
// excitation and one resonance at 300 Hz, row 1 with one resonance at 600 Hz.
std::unique_ptr<CSmsTrack> EditTrack(int regions = 1)
{
    auto track = sinestest::MakeTrack(10, kPeriod, kNyquist, [](int k) {
        auto frame = sinestest::MakeFrame(k * kPeriod, 100.0f, {{300.0f, -30.0f}, {500.0f, -40.0f}});
        sinestest::AddEpR(frame.get(), 0, -30.0f, 10.0f, -0.002f, 300.0, -10.0, 100.0);
        sinestest::AddEpR(frame.get(), 1, -50.0f, 0.0f, 0.0f, 600.0, -5.0, 150.0);
        return frame;
    });
    // The added regions are simpler than the first: a 300 Hz partial and row 0 alone. A test that
    // needs row 1 or the 500 Hz partial has to use region 0. Each is built as a track of its own,
    // with frame times from 0, and its region is then moved over.
    for (int r = 1; r < regions; ++r) {
        auto more = sinestest::MakeTrack(10, kPeriod, kNyquist, [](int k) {
            auto frame = sinestest::MakeFrame(k * kPeriod, 100.0f, {{300.0f, -30.0f}});
            sinestest::AddEpR(frame.get(), 0, -30.0f, 10.0f, -0.002f, 300.0, -10.0, 100.0);
            return frame;
        });
        std::unique_ptr<CSmsRegion> region;
        more->DetachLastRegion(&region);
        track->AddRegion(std::move(region), -1);
    }
    return track;
}

// Flattens one menu level: a separator becomes "-", and a popup appears by its own text without
// its entries.
std::vector<std::string> Texts(const std::vector<MenuItem>& items)
{
    std::vector<std::string> texts;
    for (const MenuItem& item : items)
        texts.push_back(item.separator ? "-" : item.text);
    return texts;
}

// Finds a popup on this level by its text, passing over plain items with the same text, and gives
// null if there is none. The result points into the list, so the menu must outlive it.
const MenuItem* Popup(const std::vector<MenuItem>& items, const std::string& text)
{
    for (const MenuItem& item : items)
        if (item.isPopup() && item.text == text)
            return &item;
    return nullptr;
}

struct SinesEditFixture : ::testing::Test {
    SinesEditFixture()
    {
        resources::RegisterBitmaps();
        platform::KeyState::reset();
        // The workspace must be in place before Open, which creates the window and sends it its
        // first commands.
        manager.current = &workspace;
        for (int i = 0; i < 4; ++i)
            fonts[static_cast<std::size_t>(i)] = gui::SharedFont(i);
        Open(EditTrack());
    }
    ~SinesEditFixture() override
    {
        // The popup answerer is set globally and may refer to locals of a test that has ended by
        // now, so it is removed before the window is taken down.
        platform::setPopupAnswerer(nullptr);
        wnd.reset();
    }
    void Open(std::unique_ptr<CSmsTrack> t)
    {
        // The old window holds a raw pointer to the old track, so it has to go before the track is
        // replaced.
        wnd.reset();
        track = std::move(t);
        wnd = std::make_unique<CSinesWnd>(fonts.data(), levels.data(), kLevelColourCount, nullptr);
        wnd->SetViewKind(2);
        wnd->Create(&h.host());
        wnd->MoveWindow(platform::Rect{0, 0, 605, 405}, true);
        wnd->ShowWindow(true);
        // The track is given to a window that already has its size and is visible, and then the
        // spectrum button is pressed. The mouse tests depend on the pane layout this leaves.
        wnd->SetDataObject(track.get());
        wnd->OnToolButton(0, CSinesWnd::kSpectrumItem);
        h.pump();
    }
    // The current frame changes with the cursor, so a reference taken before OnLinkedValueChanged
    // still means the earlier frame; call this again after a move.
    CSmsFrame& Frame() { return *wnd->m_pCurrentFrame; }
    SmsEpRRow& Row(char r) { return Frame().GetEpRRow(r); }
    PlotPane& pane(int i) { return wnd->m_Panes[static_cast<std::size_t>(i)]; }
    // Pane 1: the pixel of frequency f and of level v (dB).
    Point At(double f, double v)
    {
        // Frequency runs from 0 at the left to the Nyquist frequency at the right, level from 0 dB
        // at the top to -140 dB at the bottom. In a pane 600 pixels wide and 200 high, 300 Hz lies
        // at column 180 and -35 dB at row 50.
        const platform::Rect& r = pane(1).PlotRect;
        return Point{r.left + static_cast<int>(std::lround(f / kNyquist * r.width())),
                     r.top + static_cast<int>(std::lround(v / -140.0 * r.height()))};
    }
    // The size of one pixel, used as tolerance because a click can hit a value no more closely
    // than that.
    double HzPerPixel() { return kNyquist / pane(1).PlotRect.width(); }
    double DbPerPixel() { return 140.0 / pane(1).PlotRect.height(); }
    void SetMode(int mode)
    {
        wnd->ModeCombo()->choose(mode);
        h.pump();
    }
    void Click(Point p, int keys = 0)
    {
        ui::press(*wnd->Surface(), platform::MouseButton::Left, p, keys);
        ui::release(*wnd->Surface(), platform::MouseButton::Left, p, keys);
    }
    void Drag(Point from, Point to, int keys)
    {
        // The pointer goes from start to end in a single move, so the result must depend on the
        // distance and not on steps in between.
        ui::press(*wnd->Surface(), platform::MouseButton::Left, from, keys);
        ui::move(*wnd->Surface(), to, keys, platform::MouseButton::Left);
        ui::release(*wnd->Surface(), platform::MouseButton::Left, to, keys);
    }
    // Answers the next "Get data" prompt with a value ("" presses Escape).
    void Answer(std::vector<std::string> values)
    {
        // One value is used up per prompt, in order, and a prompt after the last value is
        // cancelled. The handler is kept after this function returns and may be copied, so the
        // queue is shared and not captured by value.
        auto queue = std::make_shared<std::vector<std::string>>(std::move(values));
        h.onModal(resources::kGetDataDialog, [queue](platform::Dialog& d) {
            const std::string v = queue->empty() ? "" : queue->front();
            if (!queue->empty())
                queue->erase(queue->begin());
            if (v.empty()) {
                d.pressEscape();
                return;
            }
            d.setText(resources::kDataEdit, v);
            d.click(resources::kIdOk);
        });
    }
    platform::Image PaneImage(int i)
    {
        // Queued repaints have to run before the snapshot. Cutting out the plot area keeps changes
        // in the tool rows and the other pane out of the comparison.
        h.pump();
        return wnd->Surface()->snapshot().copy(pane(i).PlotRect);
    }
    std::vector<std::string> Messages() { return h.messages().texts(); }

    // Members are destroyed from last to first: the window goes first, then the track, colours,
    // fonts, manager and workspace it uses, and the harness last.
    ui::Harness h;
    FakeWorkspace workspace;
    FakeViewManager manager;
    std::array<platform::Font, 4> fonts;
    std::array<platform::Colour, kLevelColourCount> levels = BuildLevelColours();
    std::unique_ptr<CSmsTrack> track;
    std::unique_ptr<CSinesWnd> wnd;
};

// Counts the pixels that differ in the area both pictures share; a difference in size alone is not
// counted.
int CountDifferent(const platform::Image& a, const platform::Image& b)
{
    int n = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// ---- The menu -------------------------------------------------------------------------------------

TEST_F(SinesEditFixture, TheMenuFollowsTheModeTheFrameAndTheWorkspace)
{
    SetMode(0);
    // Texts copies the strings while the temporary menu still exists. Further down the menu is
    // kept in a variable because items and Popup refer into it.
    std::vector<std::string> top = Texts(wnd->BuildContextMenu().bar()[0].items);
    EXPECT_EQ(top, (std::vector<std::string>{"Reanalysis with given pitch envelope", "Smooth track sine data",
                                             "Spectral shape residual", "Select pitch table", "Selected frame", "Pitch",
                                             "Save sound...", "Save sms...", "-", "Save instrument..."}));
    SetMode(1);
    platform::MenuModel menu = wnd->BuildContextMenu();
    const std::vector<MenuItem>& items = menu.bar()[0].items;
    EXPECT_EQ(Texts(items)[2], "Excitation");
    EXPECT_EQ(Texts(items)[3], "Resonance");
    EXPECT_EQ(Texts(items)[4], "EpR Estimation");
    EXPECT_EQ(Texts(Popup(items, "Excitation")->items), std::vector<std::string>{"Set excitation"});
    EXPECT_EQ(Texts(Popup(items, "Resonance")->items),
              (std::vector<std::string>{"Select resonance", "Save resonances...", "Load resonances...",
                                        "Add average amplitude"}));
    const MenuItem* select = Popup(Popup(items, "Resonance")->items, "Select resonance");
    // Row 0 has one resonance, so there is one entry, and its command is the base number plus the
    // index of the resonance.
    ASSERT_EQ(select->items.size(), 1u);
    EXPECT_EQ(select->items[0].id, CSinesWnd::kSelectResonanceCommand);
    EXPECT_EQ(Texts(Popup(items, "EpR Estimation")->items),
              (std::vector<std::string>{
                  "OLD", "EpR --> Estimate EpR glotal model model", "EpR --> Estimate EpR model",
                  "EpR --> Delete EpR model", "EpR --> Smooth", "EpR --> Linear interpolation of Bw",
                  "EpR --> Estimate spectral shape residual", "EpR --> Estimate resonance amplitudes"}));
    // Without a dictionary there are no phonemes to offer, and the popup is left out altogether.
    EXPECT_EQ(Popup(items, "Estimate model from phoneme"), nullptr);

    wnd->SelectResonance(0, false);
    wnd->SelectExcitationResonance(-1, false);
    wnd->SelectResonance(0, false);
    CPhoneticDictionary dictionary;
    testsupport::AddUnits(dictionary, {{"a"}, {"s", 0, 1}});
    workspace.dictionary = &dictionary;
    // Row 0 loses its resonances while index 0 stays selected. The popup for selecting one goes,
    // but the item for the selected resonance's data is there.
    Frame().Clear(CSmsFrame::Resonances0, 0);
    // Replaces the menu that items and select point into, so neither may be used from here on.
    menu = wnd->BuildContextMenu();
    const std::vector<MenuItem>& again = menu.bar()[0].items;
    EXPECT_EQ(Texts(Popup(again, "Resonance")->items),
              (std::vector<std::string>{"Set selected resonance data", "Save resonances...", "Load resonances...",
                                        "Add average amplitude"}));
    const MenuItem* phonemes = Popup(again, "Estimate model from phoneme");
    ASSERT_NE(phonemes, nullptr);
    EXPECT_EQ(Texts(phonemes->items), (std::vector<std::string>{"a", "s"}));
    // The phoneme items overlap no other command of the window.
    EXPECT_EQ(phonemes->items[1].id, CSinesWnd::kPhonemeModelCommand + 1);
    // A row can have up to kMaxResonances selection commands counted up from their base, so the
    // phoneme commands must start behind that block.
    EXPECT_GE(CSinesWnd::kPhonemeModelCommand, CSinesWnd::kSelectResonanceCommand + SmsEpRRow::kMaxResonances);
    // The dictionary is a local of this test, so the workspace lets go of it before it is
    // destroyed. The command is then sent directly, since the menu would no longer offer it.
    workspace.dictionary = nullptr;
    wnd->onCommand(CSinesWnd::kPhonemeModelCommand + 1);
    EXPECT_EQ(Messages().back(), "Needed a phonetic model!");
}

TEST_F(SinesEditFixture, ARightDoubleClickGivesTheRegionMenuTheSelectionMenuOrTheEpRMenu)
{
    std::vector<std::string> shown;
    // Records the first entry of each popup, which is enough to tell the three menus apart.
    platform::setPopupAnswerer([&](const MenuItem& popup, Point) {
        shown.push_back(Texts(popup.items).empty() ? "" : Texts(popup.items).front());
        return 0;
    });
    const platform::Rect& tracks = pane(0).PlotRect;
    // Three pixels below the top edge gives the region menu, while 40 pixels below it falls among
    // the tracks.
    ui::doubleClick(*wnd->Surface(), platform::MouseButton::Right, Point{tracks.left + 20, tracks.top + 3});
    ui::doubleClick(*wnd->Surface(), platform::MouseButton::Right, Point{tracks.left + 20, tracks.top + 40});
    // The same point as before, but a selection now exists, and that decides which menu opens.
    wnd->m_SelectionPresent = 1;
    ui::doubleClick(*wnd->Surface(), platform::MouseButton::Right, Point{tracks.left + 20, tracks.top + 40});
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], "Region type");
    EXPECT_EQ(shown[1], "Reanalysis with given pitch envelope");
    EXPECT_EQ(shown[2], "Save sound...");
}

// ---- Check boxes, combos and prompts ----------------------------------------------------------------

TEST_F(SinesEditFixture, NormalizePitchTwiceReturnsPaneZeroToItsZoomAndTheModeBoxHidesTheRowBox)
{
    EXPECT_EQ(wnd->m_NormalizedYZoom, 8.0);
    // At zoom 8 an eighth of the range is visible, and 0.875 + 0.125 = 1, so this offset puts the
    // view at the very end of the range.
    EXPECT_EQ(wnd->m_NormalizedYOffset, 0.875);
    // Values unlike the normalised ones, so the checks can tell a restored zoom from one that was
    // left behind.
    pane(0).YZoom = 2.0;
    pane(0).YOffset = 0.25;
    // Two full rounds of on and off. The pane's own zoom has to be put aside and brought back both
    // times; a mix-up of the two sets in either round would show up here.
    for (int k = 0; k < 4; ++k)
        wnd->OnToggleButton(CSinesWnd::kNormalizePitchId);
    EXPECT_EQ(pane(0).YZoom, 2.0);
    EXPECT_EQ(pane(0).YOffset, 0.25);
    wnd->OnToggleButton(CSinesWnd::kNormalizePitchId);
    EXPECT_EQ(pane(0).YZoom, 8.0);

    // Row 1 is chosen before the box is hidden, to show that hiding it in mode 0 does not reset
    // the choice.
    wnd->RowCombo()->choose(1);
    SetMode(0);
    EXPECT_TRUE(wnd->m_ToolRows[0][CSinesWnd::kRowCombo].Hidden);
    EXPECT_TRUE(wnd->m_ToolRows[0][CSinesWnd::kSortItem].Hidden);
    SetMode(2);
    EXPECT_FALSE(wnd->m_ToolRows[0][CSinesWnd::kRowCombo].Hidden);
    EXPECT_EQ(wnd->RowCombo()->current(), 1);
    EXPECT_EQ(wnd->Row(), 1);
}

TEST_F(SinesEditFixture, PromptsSetTheRowsValuesAndACancelledPromptKeepsItsValue)
{
    // The offset is added to row 0, the current one: -10 - 3 = -13. Row 1 keeps its -5.
    Answer({"-3"});
    wnd->onCommand(CSinesWnd::kAddAverageAmplitude);
    EXPECT_DOUBLE_EQ(Row(0).resonances[0]->GetAmplitudeDb(), -13.0);
    EXPECT_DOUBLE_EQ(Row(1).resonances[0]->GetAmplitudeDb(), -5.0);

    wnd->SelectResonance(0, false);
    // The prompts come as amplitude, frequency and bandwidth. Cancelling the first keeps -13 and
    // still leads on to the other two; a bandwidth of 5000 is limited to 1500.
    Answer({"", "320", "5000"});
    wnd->onCommand(CSinesWnd::kSetResonanceData);
    EXPECT_DOUBLE_EQ(Row(0).resonances[0]->GetAmplitudeDb(), -13.0);
    EXPECT_DOUBLE_EQ(Row(0).resonances[0]->GetFrequency(), 320.0);
    EXPECT_DOUBLE_EQ(Row(0).resonances[0]->GetBandwidth(), 1500.0);

    // Here the order is gain, slope and depth, and the cancelled slope stays at -0.002.
    Answer({"-20", "", "4"});
    wnd->onCommand(CSinesWnd::kSetExcitation);
    EXPECT_FLOAT_EQ(Row(0).excitationGain, -20.0f);
    EXPECT_FLOAT_EQ(Row(0).excitationSlope, -0.002f);
    EXPECT_FLOAT_EQ(Row(0).excitationSlopeDepth, 4.0f);

    // The pitch table commands are numbered from their base, so the third one selects table 2.
    wnd->onCommand(CSinesWnd::kPitchTable + 2);
    EXPECT_EQ(wnd->m_PitchTable, 2);
}

// ---- Mouse ------------------------------------------------------------------------------------------

TEST_F(SinesEditFixture, ShiftClicksAddResonancesInOrderUpToTwentyFiveAndChangeThePixels)
{
    const platform::Image before = PaneImage(1);
    // The new resonance at 150 Hz sorts in front of the one at 300 Hz, so it gets index 0 and the
    // selection must refer to that new place.
    Click(At(150.0, -40.0), platform::kModShift);
    ASSERT_EQ(Row(0).resonanceCount, 2);
    // Below the last one: sorted in and kept selected.
    EXPECT_NEAR(Row(0).resonances[0]->GetFrequency(), 150.0, HzPerPixel());
    EXPECT_EQ(wnd->SelectedResonance(), 0);
    EXPECT_GT(CountDifferent(before, PaneImage(1)), 20);
    // Adds 23 more, from 360 to 800 Hz in steps of 20, which brings the two present to 25. The
    // click at 900 Hz is then refused.
    for (int k = 2; k < 25; ++k)
        Click(At(320.0 + 20 * k, -40.0), platform::kModShift);
    EXPECT_EQ(Row(0).resonanceCount, 25);
    Click(At(900.0, -40.0), platform::kModShift);
    EXPECT_EQ(Row(0).resonanceCount, 25);
}

TEST_F(SinesEditFixture, PlainClicksSelectOnlyAmongTwoOrMoreWithinTenPixels)
{
    wnd->SelectResonance(-1, false);
    const CResonance& only = *Row(0).resonances[0];
    // The level at which the resonance is drawn: its amplitude on top of the excitation at 300 Hz.
    // That is -10 - 30 + 10 x (e^-0.6 - 1), about -44.5 dB.
    const double level = only.GetAmplitudeDb() + Row(0).excitationGain +
                         Row(0).excitationSlopeDepth * (std::exp(Row(0).excitationSlope * 300.0) - 1);
    // Exactly on the peak, yet nothing is selected, because the row has a single resonance.
    Click(At(300.0, level));
    EXPECT_EQ(wnd->SelectedResonance(), -1);
    Click(At(700.0, -40.0), platform::kModShift);
    // Adding a resonance selects it, so the selection is cleared before the distance is tried.
    wnd->SelectResonance(-1, false);
    // Eleven pixels to the side is just too far; three pixels, further down, is near enough.
    Click(At(300.0 + 11 * HzPerPixel(), level));
    EXPECT_EQ(wnd->SelectedResonance(), -1);
    Click(At(300.0 + 3 * HzPerPixel(), level));
    EXPECT_EQ(wnd->SelectedResonance(), 0);
}

TEST_F(SinesEditFixture, CtrlDragWidensTheSelectedResonanceAndStopsAtTwentyHertz)
{
    wnd->SelectResonance(0, false);
    const Point p = At(300.0, -50.0);
    // Upwards widens by 1 Hz per pixel, so 30 pixels turn 100 Hz into 130.
    Drag(p, Point{p.x, p.y - 30}, platform::kModControl);
    EXPECT_DOUBLE_EQ(Row(0).resonances[0]->GetBandwidth(), 130.0);
    EXPECT_EQ(wnd->m_MouseMode, 0);
    // Down 200 pixels would give 130 - 200 = -70 Hz; the bandwidth stops at 20 instead.
    Drag(p, Point{p.x, p.y + 200}, platform::kModControl);
    EXPECT_DOUBLE_EQ(Row(0).resonances[0]->GetBandwidth(), 20.0);
}

TEST_F(SinesEditFixture, AltDragMovesTheGainAndWithShiftTheResonancesKeepTheirLevels)
{
    SetMode(2);
    wnd->SelectExcitationResonance(-1, false);
    // Alt alone shifts the excitation by the 10 dB dragged. The resonance's amplitude is relative
    // to it and stays -10, so its drawn peak moves along.
    Drag(At(500.0, -30.0), At(500.0, -20.0), platform::kModAlt);
    EXPECT_NEAR(Row(0).excitationGain, -20.0, DbPerPixel());
    EXPECT_DOUBLE_EQ(Row(0).resonances[0]->GetAmplitudeDb(), -10.0);
    const platform::Image before = PaneImage(1);
    // The sum of amplitude and gain, about -30 dB, is what Shift must hold constant. When the gain
    // drops by 20 dB to -40, the amplitude has to rise by the same 20 dB.
    const double kept = Row(0).resonances[0]->GetAmplitudeDb() + Row(0).excitationGain;
    Drag(At(500.0, -20.0), At(500.0, -40.0), platform::kModAlt | platform::kModShift);
    EXPECT_NEAR(Row(0).excitationGain, -40.0, DbPerPixel());
    EXPECT_NEAR(Row(0).resonances[0]->GetAmplitudeDb() + Row(0).excitationGain, kept, 1e-4);
    EXPECT_GT(CountDifferent(before, PaneImage(1)), 20);

    // One excitation resonance at most; a plain click far from it clears its selection.
    Click(At(200.0, -40.0), platform::kModShift);
    // In this mode a Shift click adds to the excitation resonances and not to the ordinary ones.
    // The second Shift click below finds the one place taken and changes nothing.
    ASSERT_EQ(Row(0).excitationResonanceCount, 1);
    EXPECT_EQ(wnd->SelectedExcitationResonance(), 0);
    Click(At(600.0, -60.0), platform::kModShift);
    EXPECT_EQ(Row(0).excitationResonanceCount, 1);
    Click(At(900.0, -120.0));
    EXPECT_EQ(wnd->SelectedExcitationResonance(), -1);
}

TEST_F(SinesEditFixture, ShiftClicksInZonePointModeAddAndRemoveAZonePoint)
{
    SetMode(0);
    Click(At(400.0, -60.0), platform::kModShift);
    ASSERT_NE(Frame().GetZonePoints(), nullptr);
    const int added = Frame().GetZonePoints()->GetPointCount();
    // The second click lands on the point just added and takes it away. The frame may then have no
    // zone point envelope at all, so a null pointer is counted as zero points.
    Click(At(400.0, -60.0), platform::kModShift);
    EXPECT_LT(Frame().GetZonePoints() ? Frame().GetZonePoints()->GetPointCount() : 0, added);
}

TEST_F(SinesEditFixture, TheReadoutNamesTheNearResonanceAndTheExcitation)
{
    const double level = Row(0).resonances[0]->GetAmplitudeDb() + Row(0).excitationGain +
                         Row(0).excitationSlopeDepth * (std::exp(Row(0).excitationSlope * 300.0) - 1);
    // The pointer has to be at the drawn level, excitation included, although the readout gives
    // the amplitude relative to the excitation, -10.00.
    ui::move(*wnd->Surface(), At(300.0, level));
    EXPECT_NE(wnd->m_ReadoutText.find("/nNear Resonance (A,F,Bw)=(-10.00,300,100)"), std::string::npos)
        << wnd->m_ReadoutText;
    std::string text;
    wnd->FormatCursorText(300.0, -12.5, 1, &text);
    // A search from the end limited to position 0 finds the text only at the start, so whatever
    // follows it is left open.
    EXPECT_EQ(text.rfind("Frequency 300.00 Khz, Gain -12.5 dB", 0), 0u);
}

// ---- Region commands -------------------------------------------------------------------------------

TEST_F(SinesEditFixture, RegionCommandsPickTheirRegionAndRefreshTheEpRViews)
{
    // Three regions, because the commands below remove or alter EpR data and so are tried on
    // different ones.
    Open(EditTrack(3));
    wnd->m_CurrentRegion = -1;
    // Without a selected region this command still runs, refreshes views 53 and 54 and leaves the
    // selection at -1. The next one insists on a selected region.
    wnd->onCommand(CSinesWnd::kEstimateAmplitudes);
    EXPECT_EQ(manager.invalidated, (std::vector<int>{53, 54}));
    EXPECT_EQ(wnd->m_CurrentRegion, -1);
    wnd->onCommand(CSinesWnd::kEstimateShapeResidual);
    EXPECT_EQ(Messages().back(), "You have to select the region you want to estimate!");

    // 901 on an unmodelled first frame: the message and the cursors at the region's start.
    wnd->m_CurrentRegion = 1;
    // The first frame loses its row 0 resonances, which makes it count as unmodelled, while the
    // frames after it keep theirs.
    track->GetRegion(1)->GetFrame(0)->Clear(CSmsFrame::Resonances0, 0);
    wnd->onCommand(CSinesWnd::kEstimateStationary);
    EXPECT_EQ(Messages().back(), "The first frame of the region has to be already modeled");
    ASSERT_FALSE(manager.cursorCalls.empty());
    EXPECT_NEAR(manager.cursorCalls.back().value, track->GetRegionStart(1), 1e-9);

    // 635 clears only the current row.
    wnd->m_CurrentRegion = 0;
    // Region 0 is used because it is the one whose frames have a row 1, which must survive.
    wnd->onCommand(CSinesWnd::kDeleteEpRModel);
    EXPECT_FALSE(track->GetRegion(0)->GetFrame(3)->HasResonances(0));
    EXPECT_TRUE(track->GetRegion(0)->GetFrame(3)->HasResonances(1));

    // 872: a negative index is refused; the region operation keeps `index` resonances (at least 2).
    wnd->m_CurrentRegion = 2;
    Answer({"-1"});
    wnd->onCommand(CSinesWnd::kDeleteResonancesFrom);
    EXPECT_EQ(Messages().back(), "Invalid index!");
    CSmsFrame* full = track->GetRegion(2)->GetFrame(4);
    // Gives a single frame four resonances, at 200, 300, 400 and 500 Hz; the other frames keep
    // their one. Answering 2 leaves the first two.
    full->AllocateResonances(0, 4, 1);
    for (int k = 0; k < 4; ++k)
        full->GetEpRRow(0).resonances[k]->Set(200.0 + 100 * k, -10.0, 100.0);
    Answer({"2"});
    wnd->onCommand(CSinesWnd::kDeleteResonancesFrom);
    EXPECT_EQ(full->GetEpRRow(0).resonanceCount, 2);

    // 636 without a region selects region 0.
    wnd->m_CurrentRegion = -1;
    wnd->onCommand(CSinesWnd::kEstimateGlottalModel);
    EXPECT_EQ(wnd->m_CurrentRegion, 0);
}

TEST_F(SinesEditFixture, TheArticulationRuleSmoothsAcrossBothUnitsOrRefuses)
{
    Open(EditTrack(3));
    CPhoneticDictionary dictionary;
    testsupport::AddUnits(dictionary, {{"a"}, {"e"}, {"s", 0, 1}, {"t", 0, 1}});
    workspace.dictionary = &dictionary;
    manager.category = 2;
    // Noted before smoothing, which must leave both the number of regions and this boundary as
    // they were.
    const double boundary = track->GetRegionStart(2);
    // Units 0 and 1 are "a" and "e". With no region selected they are assigned to regions 1 and 2,
    // and region 1 becomes the current one.
    workspace.articulation[0] = 0;
    workspace.articulation[1] = 1;
    wnd->m_CurrentRegion = -1;
    wnd->onCommand(CSinesWnd::kSmoothEpR);
    ASSERT_EQ(track->GetRegionCount(), 3);
    EXPECT_NEAR(track->GetRegionStart(2), boundary, 1e-9);
    EXPECT_EQ(track->GetRegion(1)->GetPhoneticUnit(), 0);
    EXPECT_EQ(track->GetRegion(2)->GetPhoneticUnit(), 1);
    EXPECT_EQ(wnd->m_CurrentRegion, 1);

    // Units 2 and 3, "s" and "t", carry the flag that marks them unvoiced, so the same command now
    // refuses. The other two commands have refusals in their own words.
    workspace.articulation[0] = 2;
    workspace.articulation[1] = 3;
    wnd->m_CurrentRegion = -1;
    wnd->onCommand(CSinesWnd::kSmoothEpR);
    EXPECT_EQ(Messages().back(), "You cannot smooth unvoiced regions!");
    wnd->m_CurrentRegion = 0;
    wnd->onCommand(CSinesWnd::kSmoothResonances);
    EXPECT_EQ(Messages().back(), "You are trying to smooth an invalid region!");
    wnd->m_CurrentRegion = 2;
    wnd->onCommand(CSinesWnd::kInterpolateBandwidths);
    EXPECT_EQ(Messages().back(), "You cannot smooth estimate an unvoiced region!");
    workspace.dictionary = nullptr;
}

// ---- Estimate model from phoneme ----------------------------------------------------------------------

// A phoneme model with a row-0 template for unit 1 only: two resonances and an excitation.
class FakePhonemeModel : public CPhonemeModel {
public:
    // Fills in the same two resonances whichever phoneme is asked for; only the return value, 0
    // for unit 1 and 1 otherwise, says whether they count. The key is recorded on each call, so
    // the test sees how often it was asked and with what pitch.
    int GetFrame(CSmsFrame* out, int phoneme, float gainOffset, float, float key, int, int) override
    {
        keys.push_back(key);
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::Resonances0 | CSmsFrame::Excitation0;
        request.resonanceCount[0] = 2;
        out->Allocate(request);
        SmsEpRRow& row = out->GetEpRRow(0);
        row.resonances[0]->Set(400.0, -8.0, 90.0);
        row.resonances[1]->Set(800.0, -12.0, 110.0);
        row.excitationGain = gainOffset;
        return phoneme == 1 ? 0 : 1;
    }
    // Must agree with GetFrame: the model has row 0 of unit 1 and nothing else.
    int HasTemplate(int row, int phoneme) const override { return row == 0 && phoneme == 1; }
    int GetTemplateTiming(float*, double*) const override { return 4; }
    std::vector<float> keys;
};

TEST_F(SinesEditFixture, EstimateModelFromPhonemeAsksTheSingerTemplatesModel)
{
    CWorkspace real;
    FakePhonemeModel model;
    manager.current = &real;
    // Opened again so that the window is created with the real workspace as the current one.
    Open(EditTrack());
    wnd->onCommand(CSinesWnd::kPhonemeModelCommand + 1);
    // The refusals are worked through one by one: no singer template, no model for unit 0, and
    // then a frame without pitch.
    EXPECT_EQ(Messages().back(), "Needed a phonetic model!");
    real.SingerTemplate = std::make_unique<CSingerTemplate>();
    real.SingerTemplate->SetPhonemeModel(&model, 0);
    wnd->onCommand(CSinesWnd::kPhonemeModelCommand + 0);
    EXPECT_EQ(Messages().back(), "There is no model for this phoneme!");
    Frame().SetStoredPitch(0.0f);
    wnd->onCommand(CSinesWnd::kPhonemeModelCommand + 1);
    EXPECT_EQ(Messages().back(), "The selected frame has no pitch!");
    Frame().SetStoredPitch(100.0f);
    wnd->onCommand(CSinesWnd::kPhonemeModelCommand + 1);
    // A single key means that the refused commands did not get as far as asking the model for a
    // frame, and 100 is the pitch just given back to the frame.
    ASSERT_EQ(model.keys, std::vector<float>{100.0f});
    ASSERT_EQ(Row(0).resonanceCount, 2);
    // The tolerance is wide because the estimate may shift the template's resonances to suit the
    // frame; their number and rough place are what is checked.
    EXPECT_NEAR(Row(0).resonances[0]->GetFrequency(), 400.0, 300.0);
    EXPECT_NEAR(Row(0).resonances[1]->GetFrequency(), 800.0, 300.0);
    EXPECT_TRUE(Frame().HasExcitation(0));
    // The model is declared after the workspace and so is destroyed before it. The window and the
    // template pointing at the model are therefore dropped here, while all of them still exist.
    wnd.reset();
    real.SingerTemplate.reset();
    manager.current = &workspace;
}

// ---- Files ------------------------------------------------------------------------------------------

TEST_F(SinesEditFixture, ResonancesSavedFromOneFrameLoadIntoAnother)
{
    testsupport::TempDir dir;
    h.prompts().expect("Save resonances", dir.file("r.sms"));
    wnd->onCommand(CSinesWnd::kSaveResonances);
    ASSERT_TRUE(std::filesystem::exists(dir.file("r.sms")));
    // The encoded form serves as a fingerprint of the frame's resonances, compared again after
    // each load.
    const std::string saved = resonancefile::Encode(Frame());
    // Moves the cursor to 0.05 s, which is frame 5. Its resonance is then changed, so that a load
    // without effect would be noticed.
    wnd->OnLinkedValueChanged(0.05, 0);
    Row(0).resonances[0]->Set(800.0, -1.0, 50.0);
    // A copy with the extension in capitals, which has to be accepted just like the small one.
    std::filesystem::copy_file(dir.file("r.sms"), dir.file("R.SMS"));
    h.prompts().expect("Open resonance file", dir.file("R.SMS"));
    wnd->onCommand(CSinesWnd::kLoadResonances);
    EXPECT_EQ(resonancefile::Encode(Frame()), saved);
    // Looks at frame 5 through the track: the load has changed the frame in the track itself, from
    // 800 back to 300 Hz.
    EXPECT_DOUBLE_EQ(track->GetRegion(0)->GetFrame(5)->GetEpRRow(0).resonances[0]->GetFrequency(), 300.0);

    // The same valid bytes under another extension are refused because of the name alone.
    testsupport::writeFileBytes(dir.file("x.res"), testsupport::readFileBytes(dir.file("r.sms")));
    h.prompts().expect("Open resonance file", dir.file("x.res"));
    wnd->onCommand(CSinesWnd::kLoadResonances);
    EXPECT_EQ(Messages().back(), "Bad extension");
    // The right extension, but cut off after 30 bytes. The error must be reported without a
    // partial result, so the frame still has its saved resonances at the end.
    testsupport::writeFileBytes(dir.file("cut.sms"), testsupport::readFileBytes(dir.file("r.sms")).substr(0, 30));
    h.prompts().expect("Open resonance file", dir.file("cut.sms"));
    wnd->onCommand(CSinesWnd::kLoadResonances);
    EXPECT_NE(Messages().back().find("resonance file"), std::string::npos);
    EXPECT_EQ(resonancefile::Encode(Frame()), saved);
}

TEST_F(SinesEditFixture, TheSelectedFrameKeepsItsTimeAndTheTrackExportsReadBack)
{
    testsupport::TempDir dir;
    wnd->OnLinkedValueChanged(0.03, 0);
    h.prompts().expect("Save selected frame", dir.file("f.sms"));
    wnd->onCommand(CSinesWnd::kSaveSelectedFrame);
    wnd->OnLinkedValueChanged(0.07, 0);
    // The file holds the frame from 0.03 s, but loading it must not carry that time over to the
    // frame at 0.07 s.
    const double time = Frame().GetTime();
    h.prompts().expect("Load selected frame", dir.file("f.sms"));
    wnd->onCommand(CSinesWnd::kLoadSelectedFrame);
    EXPECT_EQ(Frame().GetTime(), time);

    h.prompts().expect("Save text pitch file", dir.file("p.txt"));
    wnd->onCommand(CSinesWnd::kSavePitchChanges);
    // Eleven characters: nine for the number, the comma and the line end.
    EXPECT_EQ(testsupport::readFileBytes(dir.file("p.txt")).substr(0, 11), "1.0000000,\n");

    h.prompts().expect("Save SMS file", dir.file("t.sms"));
    wnd->onCommand(CSinesWnd::kSaveSms);
    CSmsFile file;
    ASSERT_EQ(file.Load(dir.file("t.sms").c_str(), 0, nullptr), 0);
    ASSERT_NE(file.GetTrack(-1, -1), nullptr);
    // The saved file is read back with a fresh object and has the ten frames of the one region.
    EXPECT_EQ(file.GetTrack(-1, -1)->GetTotalFrameCount(), 10);

    // With two regions the command writes no instrument file, even though a path was given.
    Open(EditTrack(2));
    h.prompts().expect("Save instrument analsysis file", dir.file("i.bin"));
    wnd->onCommand(CSinesWnd::kSaveInstrument);
    EXPECT_FALSE(std::filesystem::exists(dir.file("i.bin")));
}

TEST_F(SinesEditFixture, SaveSoundWritesAFileSoxReadsAtTwiceTheNyquistFrequency)
{
    REQUIRE_PEER("sox");
    testsupport::TempDir dir;
    h.prompts().expect("Save sound file", dir.file("s.wav"));
    wnd->onCommand(CSinesWnd::kSaveSound);
    // The message is read only if the expectation fails, and then the list has an entry to read.
    EXPECT_TRUE(Messages().empty()) << Messages().back();
    ASSERT_TRUE(std::filesystem::exists(dir.file("s.wav")));
    const testsupport::PeerResult peer = testsupport::runPeer({"soxi", "-r", dir.file("s.wav")});
    ASSERT_EQ(peer.exitCode, 0);
    // Twice the Nyquist frequency of 1000 Hz.
    EXPECT_EQ(std::stoi(peer.out), 2000);
}

} // namespace
