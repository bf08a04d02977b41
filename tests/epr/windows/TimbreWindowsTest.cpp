// The Timbre Frame window and the timbre-database views with real widgets offscreen, over a copy of the
// demo singer: pixels of the layers and cells at their computed positions, playback through the null
// device with frame hand-over, the real-time waveform's close box, the write-back and the '.' deletion.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "app/WorkspaceFixture.h"
#include "core/Envelope.h"
#include "epr/TimbreFramePicture.h"
#include "epr/TimbreViewLayout.h"
#include "epr/windows/TimbreDBWnd.h"
#include "epr/windows/TimbreFrameWnd.h"
#include "epr/windows/TimbreModelWnd.h"
#include "gui/StackedPlotFrame.h"
#include "platform/qt/ComboList.h"
#include "platform/qt/Timer.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/Resources.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/TimbreDB.h"
#include "singerdb/TimbreFrame.h"
#include "singerdb/TimbreModel.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/NullDevices.h"
#include "support/PictureDump.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "synthesis/PlaySmsFrameThread.h"

namespace {

namespace fs = std::filesystem;
using platform::Colour;

// The manager's view factory for the timbre kinds.
class TimbreBuilder : public ViewBuilder {
public:
    // The kind picks the view class, and kinds 41 and 42 are also handed the singer's timbre
    // database. For another kind the caller's pointer stays as it was and the result is still
    // kWorkspaceOk.
    int BuildView(CWorkspaceManager& manager, int index, int kind, std::unique_ptr<CChildWnd>* view) override
    {
        CWorkspace* ws = manager.GetWorkspace(index);
        // The timbre database is looked up when the view is built, so the workspace needs its
        // SingerDB before kinds 41 and 42 are shown; without one, timbreDB is null.
        auto* timbre = ws && ws->SingerDB ? ws->SingerDB->GetTimbreDB() : nullptr;
        if (kind == 41) {
            auto w = std::make_unique<CTimbreDBWnd>(ws->MainFrame);
            w->timbreDB = timbre;
            *view = std::move(w);
        } else if (kind == 42) {
            auto w = std::make_unique<CTimbreModelWnd>(ws->MainFrame);
            w->timbreDB = timbre;
            *view = std::move(w);
        } else if (kind == 43) {
            *view = std::make_unique<CTimbreFrameWnd>(manager.Fonts.data(), ws->MainFrame);
        }
        // The workspace is attached after construction, so the constructors of these views cannot
        // rely on m_pWorkspace.
        if (*view)
            (*view)->m_pWorkspace = ws;
        return kWorkspaceOk;
    }
};

// Each test runs on a fresh fixture with its own directory copy of the demo singer, so a test that
// deletes or overwrites frames changes neither the original files nor what the next test sees.
class TimbreWindows : public WorkspaceFixture {
protected:
    // The order matters: the chunk types are registered before Open reads the database, and the
    // builder and SingerDB are in place before a test calls Show, because BuildView takes the
    // timbre database from the workspace.
    void SetUp() override
    {
        resources::RegisterBitmaps();
        RegisterSingerDBChunks();
        fs::copy(fs::path(LUMEROS_DEMO_SINGER), dir.path(), fs::copy_options::recursive);
        manager.SetViewBuilder(&builder);
        index = Create(kSmsFileWorkspace);
        Activate(index);
        ws = manager.GetWorkspace(index);
        ws->SingerDB = Open();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use ws->SingerDB
        // without checking it again.
        ASSERT_TRUE(ws->SingerDB);
    }
    // Every call reads the copied singer from disk into a separate object. Tests call it a second
    // time to see what was really saved, apart from the state held in ws->SingerDB.
    std::unique_ptr<CSingerDB> Open() { return CSingerDB::Open((dir.path() / "demo" / "singer.inf").string()); }
    // The unit is looked up in the dictionary of the same database, so this works for the
    // workspace's singer and for a reopened one. The returned model belongs to db and must not
    // outlive it.
    CTimbreModel* ModelOf(CSingerDB& db, const char* phoneme)
    {
        return db.GetTimbreDB()->GetModelForPhoneme(db.GetDictionary()->FindUnit(phoneme));
    }
    // Goes through the manager's command, as the program would, and pumps events so the new view
    // is laid out before its pane is measured. A failed ASSERT here leaves this helper alone,
    // which is why tests check the view pointer again.
    void Show(int kind)
    {
        ViewRequest request;
        request.Kind = static_cast<signed char>(kind);
        request.Show = 1;
        ASSERT_EQ(manager.WorkspaceCommand(index, kShowView, &request, kShowNormal), kWorkspaceOk);
        h.pump();
    }
    // Gives null both when the view is not open and when it has another class. The pointer does
    // not own the view and is dead once the view is closed.
    template <class W> W* View(int kind) { return dynamic_cast<W*>(ws->GetView(static_cast<signed char>(kind))); }
    // The pump between redraw and grab lets pending paint events finish; without it the image
    // could still show the state before the last change.
    platform::Image Grab(CChildWnd& w)
    {
        w.RedrawAll();
        h.pump();
        return w.Surface()->grab();
    }

    testsupport::TempDir dir;
    TimbreBuilder builder;
    int index = -1;
    CWorkspace* ws = nullptr;
};

// A 100 Hz frame: 10 harmonics, a shape at -50 dB with a level of -10 dB, row 0 with one resonance and
// an excitation.
std::unique_ptr<CSmsFrame> MakeFrame()
{
    auto frame = std::make_unique<CSmsFrame>();
    frame->AllocatePitch(0);
    frame->SetStoredPitch(100.0f);
    frame->AllocateSines(10, CSmsFrame::SineMagnitudes | CSmsFrame::SineFrequencies, 1);
    for (int k = 0; k < 10; ++k) {
        // Peak k sits at 1000 * (k + 1) Hz with -20 - 4k dB, so k = 3 gives 4000 Hz at -32 dB. The
        // wide spacing keeps the drawn squares apart, and the write-back test recognises the frame
        // by these values.
        frame->GetFrequencies()[k] = 1000.0f * (k + 1);
        frame->GetMagnitudes()[k] = -20.0f - 4.0f * k;
    }
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::SpectralShape | CSmsFrame::Level;
    frame->Allocate(request);
    frame->SetLevel(-10.0f);
    CEnvelope* shape = frame->GetSpectralShape();
    shape->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -400.0f, 400.0f,
                     0.0f, 1, 0, 0);
    // Eleven points run from x = 0 to 1, where 1 stands for 22050 Hz, and fall from -50 to -80 dB.
    // At 11025 Hz the shape is -65 dB, or -75 dB with the level added.
    for (int k = 0; k <= 10; ++k)
        shape->AddPoint(k / 10.0, -50.0f - 3.0f * k);
    frame->AllocateResonances(0, 1, 1);
    frame->GetEpRRow(0).resonances[0]->Set(5000.0, -6.0, 600.0);
    frame->AllocateExcitationResonances(0, 0, 1);
    frame->GetEpRRow(0).excitationGain = -30.0f;
    frame->GetEpRRow(0).excitationSlopeDepth = 10.0f;
    frame->GetEpRRow(0).excitationSlope = -0.0001f;
    return frame;
}

// Maps 0 dB to the top and -140 dB to the bottom of the pane. With bottom 320 and height 300, -32
// dB gives 320 - 231.43 = 88.57, so row 88; the whole result is truncated, not the offset.
int Row(const platform::Rect& r, double value)
{
    return static_cast<int>(std::trunc(r.bottom - (value + 140.0) * r.height() / 140.0));
}

// Maps 0 to 22050 Hz over the pane's width. At width 500, 1000 Hz gives 22.67, so column left +
// 22; here the offset is truncated before left is added.
int Column(const platform::Rect& r, double frequency)
{
    return r.left + static_cast<int>(std::trunc(frequency / 22050.0 * r.width()));
}

} // namespace

// Goes through the window's states in turn: no frame, the spectral shape, the bare peaks, then the
// resonance model. Expected positions are computed here from the frame's data, independently of
// the drawing code, and compared by exact colour.
TEST_F(TimbreWindows, TheFrameWindowDrawsItsLayersAtTheirComputedPixels)
{
    Show(43);
    auto* wnd = View<CTimbreFrameWnd>(43);
    ASSERT_NE(wnd, nullptr);
    const platform::Rect r = wnd->GetPane(0)->PlotRect;
    ASSERT_GT(r.width(), 100);
    // Without a frame: the background only inside the pane.
    platform::Image empty = Grab(*wnd);
    // Counts the three layer colours rather than every pixel that is not black: green for the
    // shape, dark red for the peaks' edges and white for the model curve. Grid lines and labels in
    // other colours do not count.
    int nonBlack = 0;
    for (int y = r.top + 1; y < r.bottom - 1; ++y)
        for (int x = r.left + 1; x < r.right - 1; ++x) {
            const Colour c = empty.pixel(x, y);
            if (c == Colour::rgb(0, 255, 0) || c == Colour::rgb(200, 80, 80) || c == Colour::rgb(255, 255, 255))
                ++nonBlack;
        }
    EXPECT_EQ(nonBlack, 0);

    const std::unique_ptr<CSmsFrame> frame = MakeFrame();
    wnd->OpenFrame(*frame, 22050.0f, "PhU \"a\" Timbre frame - PITCH 0.00 cents, 440.00 Hz");
    // Zone points: the shape and the peaks, no EpR model.
    wnd->OnEditModeSelected(0);
    h.pump();
    platform::Image zones = Grab(*wnd);
    int shapeHits = 0, shapeColumns = 0;
    for (int x = r.left + 2; x < r.right - 2; x += 7) {
        // The inverse of Column: the frequency at this pixel column, from which the expected row
        // follows.
        const double f = (x - r.left) * 22050.0 / r.width();
        // The envelope is read at a fraction of 22050 Hz, and -10 is the level MakeFrame sets. At
        // 11025 Hz this is -65 - 10 = -75 dB.
        const int y = Row(r, frame->GetSpectralShape()->GetValue(f / 22050.0) - 10.0);
        ++shapeColumns;
        if (zones.pixel(x, y) == Colour::rgb(0, 255, 0))
            ++shapeHits;
    }
    EXPECT_GE(shapeHits, shapeColumns * 9 / 10);
    // Peaks of a frame without shape and level keep their own magnitudes.
    CSmsFrame bare;
    // The shape and level are cleared from a copy, because the untouched frame still supplies the
    // expected resonance further down.
    frame->CopyTo(&bare, CSmsFrame::kComponentBits, 1);
    bare.Clear(CSmsFrame::SpectralShape | CSmsFrame::Level, 0);
    wnd->OpenFrame(bare, 22050.0f, "bare");
    zones = Grab(*wnd);
    testsupport::DumpPicture(zones, "timbre-frame-peaks");
    // The axis labels may cover a few pixels: nearly all probes must hold.
    int peakHits = 0;
    // Four probes on the diagonal of each peak: the outer two, at -2 and +1, must have the dark
    // edge colour, and the inner two, at -1 and 0, the light core.
    for (int k = 0; k < 10; ++k) {
        const int x = Column(r, 1000.0 * (k + 1)), y = Row(r, -20.0 - 4.0 * k);
        peakHits += zones.pixel(x - 2, y - 2) == Colour::rgb(200, 80, 80);
        peakHits += zones.pixel(x + 1, y + 1) == Colour::rgb(200, 80, 80);
        peakHits += zones.pixel(x - 1, y - 1) == Colour::rgb(255, 120, 120);
        peakHits += zones.pixel(x, y) == Colour::rgb(255, 120, 120);
    }
    // Ten peaks with four probes each make 40, so up to four may be covered.
    EXPECT_GE(peakHits, 36);
    EXPECT_TRUE(wnd->m_ToolRows[0][CTimbreFrameWnd::kRowCombo].Hidden);
    EXPECT_TRUE(wnd->m_ToolRows[0][CTimbreFrameWnd::kSortItem].Hidden);

    // Resonances: the row-0 resonance on the excitation curve, computed here.
    wnd->OnEditModeSelected(1);
    h.pump();
    EXPECT_FALSE(wnd->m_ToolRows[0][CTimbreFrameWnd::kRowCombo].Hidden);
    platform::Image model = Grab(*wnd);
    testsupport::DumpPicture(model, "timbre-frame-model");
    const CResonance& res = *frame->GetEpRRow(0).resonances[0];
    int white = 0, columns = 0;
    // The range lies around the resonance at 5000 Hz, where the curve has its most distinct form.
    for (int x = Column(r, 3000.0); x < Column(r, 7000.0); ++x) {
        const double f = (x - r.left) * 22050.0 / r.width();
        // The resonance's response is added to the excitation, -30 + 10 * (exp(-0.0001 f) - 1),
        // with the gain, depth and slope from MakeFrame. At 5000 Hz the excitation is -30 - 3.93 =
        // -33.93 dB.
        const double value = res.GetResponseDb(f) - 30.0 + 10.0 * (std::exp(-0.0001 * f) - 1.0);
        const int y = Row(r, value);
        // Columns whose curve leaves the pane or touches its edge are left out of both counts.
        if (y <= r.top + 2 || y >= r.bottom - 2)
            continue;
        ++columns;
        // The computed pixel or its upper left neighbour may be white, since the stroke need not
        // lie exactly on the truncated position.
        if (model.pixel(x, y) == Colour::rgb(255, 255, 255) || model.pixel(x - 1, y - 1) == Colour::rgb(255, 255, 255))
            ++white;
    }
    // Without this check, a curve wholly outside the pane would pass the next line as 0 >= 0.
    ASSERT_GT(columns, 10);
    EXPECT_GE(white, columns * 9 / 10);
}

TEST_F(TimbreWindows, PlaybackHandsEditsToOnePlayerAndStopsWithTheWindowAndTheWaveformCloseBox)
{
    // Declared first and so destroyed last: the null devices must outlast the player, which runs
    // on its own thread until the window is closed below.
    testsupport::NullDevices devices;
    Show(43);
    auto* wnd = View<CTimbreFrameWnd>(43);
    ASSERT_NE(wnd, nullptr);
    const std::unique_ptr<CSmsFrame> frame = MakeFrame();
    wnd->OpenFrame(*frame, 22050.0f, "frame");
    wnd->OnToolButton(0, CTimbreFrameWnd::kPlayItem);
    ASSERT_TRUE(wnd->Playing());
    CPlaySmsFrameThread* player = wnd->Player();
    // The passes are counted by the player's thread, so the test waits for progress instead of
    // reading the counter once.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return player->GetPasses() > 5; }));
    // Each edit: one replacement, the player stays the same thread.
    for (int k = 0; k < 20; ++k)
        wnd->UpdatePlayingFrame();
    EXPECT_EQ(wnd->Player(), player);
    // Read after the twenty updates, so the growth awaited next proves that the thread still plays
    // after them.
    const int before = player->GetPasses();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return player->GetPasses() > before + 5; }));
    EXPECT_FALSE(devices.record->stream().empty());

    // The real-time waveform: its own close box acts as switching item 2 off.
    wnd->OnToolButton(0, CTimbreFrameWnd::kWaveItem);
    ASSERT_NE(wnd->WaveFrame(), nullptr);
    EXPECT_TRUE(wnd->ItemOn(CTimbreFrameWnd::kWaveItem));
    ASSERT_TRUE(wnd->Playing());
    wnd->WaveFrame()->Frame().onCloseRequest();
    h.pump();
    // The second round delivers whatever the first one may have queued, before the window's state
    // is checked.
    h.pump();
    EXPECT_FALSE(wnd->ItemOn(CTimbreFrameWnd::kWaveItem));
    EXPECT_EQ(wnd->WaveFrame(), nullptr);
    EXPECT_TRUE(wnd->Playing());
    // Fetched anew, because switching the waveform may have replaced the player; the earlier
    // pointer is not used from here on.
    CPlaySmsFrameThread* again = wnd->Player();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return again->GetPasses() > 3; }));

    // Closing the window while playing stops and joins its player.
    EXPECT_EQ(manager.CloseView(index, 43, 0), kWorkspaceOk);
    EXPECT_EQ(ws->GetView(43), nullptr);
}

// MakeFrame holds both sines and resonances, so whatever is absent from PlayedCopy is due to the
// edit mode: mode 0 keeps the sines, modes 1 and 2 the resonances of row 0.
TEST_F(TimbreWindows, ModeChangesReachTheNextHandOver)
{
    Show(43);
    auto* wnd = View<CTimbreFrameWnd>(43);
    const std::unique_ptr<CSmsFrame> frame = MakeFrame();
    wnd->OpenFrame(*frame, 22050.0f, "frame");
    wnd->OnEditModeSelected(0);
    std::unique_ptr<CSmsFrame> played = wnd->PlayedCopy();
    EXPECT_NE(played->GetMagnitudes(), nullptr);
    EXPECT_FALSE(played->HasResonances(0));
    for (int mode : {1, 2}) {
        wnd->OnEditModeSelected(mode);
        played = wnd->PlayedCopy();
        EXPECT_EQ(played->GetMagnitudes(), nullptr);
        EXPECT_TRUE(played->HasResonances(0));
    }
    // The slider: SliderPosition and a redraw.
    wnd->OnSliderMoved(1000);
    EXPECT_EQ(wnd->SliderPosition, 1000);
}

TEST_F(TimbreWindows, TheStripShowsCountsAndCrossesAndChoosesModels)
{
    Show(41);
    Show(42);
    auto* strip = View<CTimbreDBWnd>(41);
    auto* rows = View<CTimbreModelWnd>(42);
    ASSERT_TRUE(strip && rows);
    const int models = strip->ModelCount();
    ASSERT_GT(models, 1);
    platform::Image image = Grab(*strip);
    const platform::Rect r = strip->GetPane(0)->PlotRect;
    const Colour cross = strip->DrawingColour(9);
    // Stops at the last cell that fits wholly in the pane. With cells 18 wide and a pane of 100, i
    // = 4 ends at 90 and is checked, while i = 5 would end at 108.
    for (int i = 0; i < models && (i + 1) * strip->cellWidth < r.width(); ++i) {
        CTimbreModel* model = strip->ModelAt(i);
        // True when at least one of the model's three lists has a frame; the cross is then
        // expected to be absent, otherwise present.
        bool any = false;
        for (int j = 0; j < 3; ++j)
            any = any || model->GetFrameCountByList(j) > 0;
        const int left = r.left + i * strip->cellWidth;
        // The cell's fill: white for the selected model, light grey for the others.
        EXPECT_EQ(image.pixel(left + 3, r.top + 12), i == 0 ? Colour::rgb(255, 255, 255) : Colour::rgb(220, 220, 220))
            << i;
        // A cross in a cell whose lists are all empty: its first stroke starts at (left + 1, 15).
        EXPECT_EQ(image.pixel(left + 1, r.top + 15) == cross, !any) << i;
    }
    // A click right of the last cell selects nothing and leaves the model view.
    rows->SetTimbreModel(strip->ModelAt(1));
    // The model view was given model 1 while the strip has 0 selected, so a click that wrongly
    // passed on the strip's selection would show up as a changed model.
    strip->OnLButtonDown(0, r.left + models * strip->cellWidth + 3, 20);
    EXPECT_EQ(strip->selectedModel, 0);
    EXPECT_EQ(rows->model, strip->ModelAt(1));
    // A click on cell 2 shows that model.
    strip->OnLButtonDown(0, r.left + 2 * strip->cellWidth + 5, 20);
    EXPECT_EQ(strip->selectedModel, 2);
    EXPECT_EQ(rows->model, strip->ModelAt(2));
    EXPECT_EQ(ws->CurrentTimbreModel, strip->ModelAt(2));
}

TEST(TimbreViewLayout, ScrollRangeIsTheStripWidthCappedAt30000)
{
    // 100 models of 18 pixels make 1800; 2000 models would make 36000 and are cut to 30000.
    EXPECT_EQ(CTimbreViewLayout::ScrollRange(100, 18), 1800);
    EXPECT_EQ(CTimbreViewLayout::ScrollRange(2000, 18), 30000);
    // The strip ends at 1800, so x = 1802 lies past the last cell and gives -1. Below, a scroll
    // position of 0.5 shifts the strip by 900 pixels, and 900 / 18 is cell 50.
    EXPECT_EQ(CTimbreViewLayout::ModelAtX(100, 18, 0.0, 18 * 100 + 2), -1);
    EXPECT_EQ(CTimbreViewLayout::ModelAtX(100, 18, 0.5, 0), 50);
}

TEST_F(TimbreWindows, TheModelViewPlacesTipsAndOpensAndDeletesFrames)
{
    Show(41);
    Show(42);
    auto* rows = View<CTimbreModelWnd>(42);
    ASSERT_NE(rows, nullptr);
    CTimbreModel* a = ModelOf(*ws->SingerDB, "a");
    ASSERT_NE(a, nullptr);
    ASSERT_GE(a->GetFrameCountByList(0), 3);
    rows->SetTimbreModel(a);
    EXPECT_EQ(rows->m_CaptionText, "PhU \"a\"");
    const platform::Rect r = rows->GetPane(0)->PlotRect;

    // The pixels of the pitch row: each frame's 3 x 3 square at its computed point.
    platform::Image image = Grab(*rows);
    // RowPoints works in coordinates relative to the pane, so the pane's corner is added before
    // the image is read.
    for (const auto& p : CTimbreViewLayout::RowPoints(*a, 0, r.width(), r.height())) {
        const Colour inner = CTimbreDBWnd::ScaleColour(rows->DrawingColour(10), 0.8);
        EXPECT_EQ(image.pixel(r.left + p.x, r.top + p.y), inner);
    }

    // A tip names the row and the frame.
    CTimbreModel* loose = a;
    int list = -1, frame = -1;
    // The three rows share the pane's height equally, so half the height falls in the middle row,
    // list 1.
    rows->HitTestFrame(r.left + 1, r.top + r.height() / 2, &list, &frame);
    EXPECT_EQ(list, 1);
    EXPECT_EQ(CTimbreViewLayout::FrameTip(loose, 0, 2), "Pitch frame 2");

    // A click on pitch frame 1 opens it into the workspace and the Timbre Frame window.
    const int n = a->GetFrameCountByList(0);
    // Aims at the middle of the second of n equal columns: with n = 5 and a width of 500 the
    // offset is 150, inside frame 1's span of 100 to 200.
    const int x = r.left + static_cast<int>((1.5 * r.width()) / n);
    rows->OnLButtonDown(0, x, r.top + 3);
    h.pump();
    EXPECT_EQ(rows->selectedList, 0);
    EXPECT_EQ(rows->selectedFrame, 1);
    auto* wnd = View<CTimbreFrameWnd>(43);
    ASSERT_NE(wnd, nullptr);
    ASSERT_NE(wnd->Frame, nullptr);
    EXPECT_FLOAT_EQ(wnd->Nyquist, ws->SingerDB->samplingRate / 2.0f);
    // rfind with position 0 tests the beginning of the caption; the pitch figures after it depend
    // on the singer's data.
    EXPECT_EQ(wnd->m_CaptionText.rfind("PhU \"a\" Timbre frame - PITCH ", 0), 0u) << wnd->m_CaptionText;
    EXPECT_NE(ws->InputSound, nullptr);
    ASSERT_NE(ws->SmsFile, nullptr);
    EXPECT_NE(ws->FindTrack(ws->InputTrack), nullptr);

    // '.' deletes the selected frame, saves, and drops the selection.
    rows->OnChar('.');
    EXPECT_EQ(a->GetFrameCountByList(0), n - 1);
    EXPECT_EQ(rows->selectedList, -1);
    EXPECT_EQ(rows->selectedFrame, -1);
    // The count above was read from memory; reopening the singer shows that the deletion also
    // reached the disk.
    std::unique_ptr<CSingerDB> again = Open();
    ASSERT_TRUE(again);
    EXPECT_EQ(ModelOf(*again, "a")->GetFrameCountByList(0), n - 1);
}

TEST_F(TimbreWindows, WriteBackStoresTheEditedFrameOnlyWhereTheModelViewPoints)
{
    // With manual timers the tip animation does not advance by itself, so its running state can be
    // checked and then ended by FinishTipAnimation. The switch is global and has to be turned back
    // for the tests that follow.
    platform::Timer::setManual(true);
    Show(43);
    auto* wnd = View<CTimbreFrameWnd>(43);
    const std::unique_ptr<CSmsFrame> edited = MakeFrame();
    wnd->OpenFrame(*edited, 11025.0f, "frame");
    // Without a timbre-model view: nothing, no animation.
    wnd->onCommand(CTimbreFrameWnd::kUpdateFrameId);
    EXPECT_FALSE(wnd->TipAnimationRunning());

    Show(42);
    auto* rows = View<CTimbreModelWnd>(42);
    CTimbreModel* a = ModelOf(*ws->SingerDB, "a");
    rows->SetTimbreModel(a);
    // A list position that does not exist: the animation runs, no frame changes.
    rows->selectedList = 0;
    rows->selectedFrame = 99;
    wnd->onCommand(CTimbreFrameWnd::kUpdateFrameId);
    EXPECT_TRUE(wnd->TipAnimationRunning());
    wnd->FinishTipAnimation();
    EXPECT_FALSE(wnd->TipAnimationRunning());

    rows->selectedFrame = 2;
    wnd->onCommand(CTimbreFrameWnd::kUpdateFrameId);
    wnd->FinishTipAnimation();
    platform::Timer::setManual(false);
    std::unique_ptr<CSingerDB> again = Open();
    ASSERT_TRUE(again);
    // List 0 is the pitch list and frame 2 the one selected before the second command.
    const CSmsFrame* stored = ModelOf(*again, "a")->GetFrameByList(0, 2)->GetFrame();
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->GetSineCount(), 10);
    EXPECT_FLOAT_EQ(stored->GetFrequencies()[3], 4000.0f);
    ASSERT_TRUE(stored->HasResonances(0));
    EXPECT_NEAR(stored->GetEpRRow(0).resonances[0]->GetFrequency(), 5000.0, 1e-3);
    // The neighbouring frame must not have taken the edited frame's ten sines, which shows that
    // the write hit the selected position alone.
    EXPECT_NE(ModelOf(*again, "a")->GetFrameByList(0, 1)->GetFrame()->GetSineCount(), 10);
}

TEST(TimbreViewLayout, RowsPlaceOneFrameInTheMiddleAndTipsNameTheFrameUnderThePointer)
{
    CTimbreModel model;
    for (int k = 0; k < 5; ++k) {
        auto frame = std::make_unique<CSmsFrame>();
        frame->CreateFeatures(1);
        frame->GetFeatures()->value[135] = static_cast<float>(k);
        // The model takes ownership of the frame, and the name decides its list: "dynamics" fills
        // list 1, "pitch" list 0. List 2 stays empty for the check further down.
        model.AddFrame(std::make_unique<CTimbreFrame>(std::move(frame)), "dynamics");
    }
    auto one = std::make_unique<CSmsFrame>();
    one->AllocatePitch(0);
    one->SetStoredPitch(220.0f);
    model.AddFrame(std::make_unique<CTimbreFrame>(std::move(one)), "pitch");
    // The pane is 500 by 300 with its corner at (10, 20), so each of the three rows is 100 high.
    const platform::Rect pane{10, 20, 510, 320};
    // The dynamics row at the third of five frames.
    int list = -1, frame = -1;
    // Offset 150 falls in row 150 / 100 = 1, and offset 250 in column 250 / (500 / 5) = 2.
    CTimbreViewLayout::HitTestFrame(&model, pane, 10 + 250, 20 + 150, &list, &frame);
    EXPECT_EQ(list, 1);
    EXPECT_EQ(frame, 2);
    EXPECT_EQ(CTimbreViewLayout::FrameTip(&model, list, frame), "Dynamics frame 2");
    // Offset 250 is in row 2, whose list is empty: the row is still reported, the frame is -1, and
    // the tip falls back to the row's name.
    CTimbreViewLayout::HitTestFrame(&model, pane, 10 + 250, 20 + 250, &list, &frame);
    EXPECT_EQ(list, 2);
    EXPECT_EQ(frame, -1);
    EXPECT_EQ(CTimbreViewLayout::FrameTip(&model, list, frame), "opening frames");
    // One pitch frame: the middle of the row, labelled with its value.
    const auto points = CTimbreViewLayout::RowPoints(model, 0, 500, 300);
    ASSERT_EQ(points.size(), 1u);
    // The expected point is 0.5 * 490 + 4 = 249 across and 95 - 46.5 = 48.5, truncated to 48,
    // down.
    EXPECT_EQ(points[0].x, static_cast<int>(0.5 * 490 + 4));
    EXPECT_EQ(points[0].y, static_cast<int>(95 - 0.5 * 93));
    EXPECT_FALSE(points[0].label.empty());
    // Above the pane: no row.
    CTimbreViewLayout::HitTestFrame(&model, pane, 100, 5, &list, &frame);
    EXPECT_EQ(list, -1);
}

TEST_F(TimbreWindows, UpdateTimbreSourceStoresTheWorkspacesSoundAndTrack)
{
    platform::Timer::setManual(true);
    Show(41);
    Show(42);
    auto* rows = View<CTimbreModelWnd>(42);
    CTimbreModel* a = ModelOf(*ws->SingerDB, "a");
    rows->SetTimbreModel(a);
    const platform::Rect r = rows->GetPane(0)->PlotRect;
    // Opening frame 0 puts its sound and track in the workspace; frame 3 takes them.
    rows->OnLButtonDown(0, r.left + 1, r.top + 3);
    h.pump();
    ASSERT_NE(ws->InputSound, nullptr);
    // Noted before the update, as the length that frame 3's sound must have afterwards.
    const int samples = ws->InputSound->GetSampleCount();
    auto* wnd = View<CTimbreFrameWnd>(43);
    ASSERT_NE(wnd, nullptr);
    // Set directly instead of by a click, because a click would open frame 3 and replace the
    // workspace's sound and track with its own.
    rows->selectedFrame = 3;
    wnd->onCommand(CTimbreFrameWnd::kUpdateSourceId);
    wnd->FinishTipAnimation();
    platform::Timer::setManual(false);
    std::unique_ptr<CSingerDB> again = Open();
    ASSERT_TRUE(again);
    CTimbreFrame* stored = ModelOf(*again, "a")->GetFrameByList(0, 3);
    // Loaded through the reopened singer, so the sound and the track below come from what was
    // saved.
    std::unique_ptr<CSound> sound = stored->LoadSound();
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetSampleCount(), samples);
    EXPECT_NE(stored->LoadEpRTrack(1), nullptr);
}
