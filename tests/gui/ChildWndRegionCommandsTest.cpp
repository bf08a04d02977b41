// The region and selection commands of a plot window on real tracks, chosen from the real
// context menus by right double-clicks, their dialogs answered through the prompt and message
// sinks and the modal-dialog scripts; the keys that edit regions, markers and the time map.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CommandFixture.h"
#include "analysis/AnalysisParamIds.h"
#include "core/ChunkFile.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "platform/Keys.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/ResourceIds.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/Sound.h"
#include "support/SyntheticVoice.h"
#include "support/TempDir.h"
#include "support/UnitDictionary.h"

using platform::Point;

// Region 1 gets its own frame values back in the opposite order, while slot j keeps its time.
// Frame times count from the start of their region, so they run 0, 0.01, 0.02, 0.03 although the
// region begins at 0.1.
TEST_F(CommandFixture, ReverseRegionKeepsTheTimesAndReversesTheFrames)
{
    // At a hop of 0.01 the middle region of 0.04 s holds four frames, track frames 10 to 13. Their
    // stored pitches are 110 to 113, so each pitch tells which frame it came from. The click at
    // 0.12 falls inside that region.
    Show(testsupport::MakeSmallTrack({0.1, 0.04, 0.1}, 0.01));
    RegionCommand(0.12, 506);
    const CSmsRegion& r = *track->GetRegion(1);
    EXPECT_EQ(Pitches(r), (std::vector<float>{113, 112, 111, 110}));
    const std::vector<double> times = Times(r);
    ASSERT_EQ(times.size(), 4u);
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(times[j], 0.01 * j, 1e-12);
}

// The reversal treats the selection as one run of ten slots and ignores the region boundary in its
// middle. Frames trade places between regions, but each region keeps its frame count and each slot
// its time.
TEST_F(CommandFixture, ReverseSelectionMovesFramesAcrossTheBoundaryIntoTheSlotTimes)
{
    // Frames 25 .. 29 of region 0 and 0 .. 4 of region 1 (track frames 25 .. 34).
    SelectionCommand(0.25, 0.34, 6014);
    EXPECT_EQ(track->GetRegion(0)->GetFrameCount(), 30);
    EXPECT_EQ(track->GetRegion(1)->GetFrameCount(), 40);
    for (int j = 0; j < 5; ++j) {
        // The selected frames had pitches 125 to 134. Slot j of the run now holds 134 - j, so
        // region 0 ends with 134 to 130 and region 1 starts with 129 to 125.
        EXPECT_EQ(track->GetRegion(0)->GetFrame(25 + j)->GetStoredPitch(), 134 - j);
        EXPECT_NEAR(track->GetRegion(0)->GetFrame(25 + j)->GetTime(), 0.25 + 0.01 * j, 1e-9);
        EXPECT_EQ(track->GetRegion(1)->GetFrame(j)->GetStoredPitch(), 129 - j);
        EXPECT_NEAR(track->GetRegion(1)->GetFrame(j)->GetTime(), 0.01 * j, 1e-9);
    }
    // The neighbours just outside the selection, track frames 24 and 35, keep their pitches. This
    // catches a range that is one frame too wide at either end.
    EXPECT_EQ(track->GetRegion(0)->GetFrame(24)->GetStoredPitch(), 124);
    EXPECT_EQ(track->GetRegion(1)->GetFrame(5)->GetStoredPitch(), 135);
}

TEST_F(CommandFixture, DivideAndDeleteRegionGoThroughTheManagerAndKeepTheLinkedTrackInStep)
{
    // A region of one frame only redraws; one of 0 frames divides.
    Show(testsupport::MakeSmallTrack({0.3, 0.01, 0.3}, 0.01));
    // The linked track must have the same regions as the shown one, or the counts and starts
    // compared below would differ from the outset. The workspace holds only a plain pointer, so it
    // has to be set again after linked takes a new track.
    linked = testsupport::MakeSmallTrack({0.3, 0.01, 0.3}, 0.01);
    manager.workspace.linked = linked.get();
    // Taken after the setup, so that redraws made before the command do not count towards the
    // check.
    const int redraws = manager.redrawAllCalls;
    RegionCommand(0.305, 501);
    EXPECT_EQ(track->GetRegionCount(), 3);
    EXPECT_GT(manager.redrawAllCalls, redraws);
    // The region now has no frames but can still be clicked at 0.305. The same command, which left
    // the one-frame region whole, now divides it, and the linked track follows although its own
    // region 1 still has its frame.
    track->GetRegion(1)->RemoveAll();
    RegionCommand(0.305, 501);
    EXPECT_EQ(track->GetRegionCount(), 4);
    EXPECT_EQ(linked->GetRegionCount(), 4);

    // The time 0.5 lies in the last region, which starts at 0.31. Equal counts alone would not
    // show that both tracks lost the same boundary, so the starts are compared too.
    RegionCommand(0.5, 500);
    EXPECT_EQ(track->GetRegionCount(), 3);
    EXPECT_EQ(linked->GetRegionCount(), 3);
    EXPECT_EQ(Starts(*track), Starts(*linked));
}

// Removing a region takes its time out of the track, while merging keeps all remaining frames. The
// two commands run one after the other on the same track, so the merge works on what the removal
// left.
TEST_F(CommandFixture, RemoveMergeAllAndPerfectHarmonics)
{
    // Region 1 covers 0.3 to 0.7. With its 0.4 s gone the last region moves from 0.7 to 0.3, and
    // the track shrinks from 1.0 to 0.6 s.
    RegionCommand(0.5, 505);
    EXPECT_EQ(Starts(*track), (std::vector<double>{0.0, 0.3}));
    EXPECT_NEAR(track->GetDuration(), 0.6, 1e-9);
    RegionCommand(0.1, 507);
    ASSERT_EQ(track->GetRegionCount(), 1);
    EXPECT_EQ(track->GetRegion(0)->GetKind(), CSmsRegion::kNoKind);
    // The two regions left have 30 frames each, and the merged one has all 60.
    EXPECT_EQ(track->GetRegion(0)->GetFrameCount(), 60);

    Show(testsupport::MakeSmallTrack({0.05}, 0.01, 4));
    CSmsFrame* f = track->GetRegion(0)->GetFrame(2);
    // Moves the second partial off its harmonic, so that the command has something to correct.
    // Afterwards partial i must lie at (i + 1) times the pitch of the frame.
    f->GetFrequencies()[1] = 250.0f;
    RegionCommand(0.02, 504);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(f->GetFrequencies()[i], (i + 1) * f->GetPitch());
}

// The selection becomes one region with the unit of the workspace. Cuts are made only where the
// selection does not already start or end on a region boundary, so the number of regions
// afterwards depends on where its ends lie.
TEST_F(CommandFixture, SelectionToRegionCutsBeforeAndAfterAndMergesSpannedRegions)
{
    manager.workspace.unit = 7;
    // Frames 3 .. 7 inside region 0.
    SelectionCommand(0.03, 0.07, 427);
    // Both ends fall inside region 0, which becomes three pieces: 0 to 0.03, 0.03 to 0.07 and 0.07
    // to 0.3. The end is exclusive, so frame 7 opens the third piece.
    ASSERT_EQ(track->GetRegionCount(), 5);
    EXPECT_EQ(Starts(*track), (std::vector<double>{0.0, 0.03, 0.07, 0.3, 0.7}));
    // The pieces before and after the selection stay at 255; only the middle one takes unit 7.
    EXPECT_EQ(track->GetRegion(0)->GetPhoneticUnit(), 255);
    EXPECT_EQ(track->GetRegion(1)->GetPhoneticUnit(), 7);
    EXPECT_TRUE(track->GetRegion(1)->GetRegionFlags() & CSmsRegion::kHasPhoneticUnit);
    EXPECT_EQ(track->GetRegion(2)->GetPhoneticUnit(), 255);

    // Starting at frame 0 of a region: nothing before it.
    Show(testsupport::MakeSmallTrack({0.3, 0.4, 0.3}, 0.01));
    // The start 0.3 is already the boundary of region 1, so only the cut at 0.35 is new and three
    // regions become four.
    SelectionCommand(0.3, 0.35, 427);
    EXPECT_EQ(Starts(*track), (std::vector<double>{0.0, 0.3, 0.35, 0.7}));

    // Ending at frame 0 of r1: r0 .. r1 - 1 merge, r1 stays.
    Show(testsupport::MakeSmallTrack({0.3, 0.4, 0.3}, 0.01));
    // The cut at 0.1 splits region 0, and its tail from 0.1 to 0.3 merges with region 1. The old
    // boundary at 0.3 disappears, and the last region keeps its 30 frames.
    SelectionCommand(0.1, 0.7, 427);
    EXPECT_EQ(Starts(*track), (std::vector<double>{0.0, 0.1, 0.7}));
    EXPECT_EQ(track->GetRegion(1)->GetPhoneticUnit(), 7);
    EXPECT_EQ(track->GetRegion(2)->GetFrameCount(), 30);
}

// With this workspace type and category, the start of the new region moves past the unvoiced
// frames. The region also becomes the current one, the selection is cleared and the time cursor
// goes to the new start.
TEST_F(CommandFixture, SelectionToRegionInAVoiceSynthesisWorkspaceMovesTheAttackAndEstimatesEpR)
{
    manager.workspace.type = 7;
    manager.category = 4; // note attack
    Show(testsupport::MakeSmallTrack({0.3, 0.4, 0.3}, 0.01, 8));
    // Frames 0 .. 4 of region 1 unvoiced: the attack starts at the first voiced frame.
    for (int j = 0; j < 5; ++j)
        track->GetRegion(1)->GetFrame(j)->SetStoredPitch(0.0f);
    SelectionCommand(0.3, 0.5, 427);
    // Five unvoiced frames of 0.01 s move the start from 0.3 to 0.35. No region starts at 0.3 any
    // more: the unvoiced frames now belong to the region before.
    EXPECT_EQ(Starts(*track), (std::vector<double>{0.0, 0.35, 0.5, 0.7}));
    EXPECT_EQ(wnd->m_CurrentRegion, 1);
    EXPECT_FALSE(wnd->m_SelectionPresent);
    EXPECT_TRUE(track->GetRegion(1)->GetFrame(0)->GetFlags() & CSmsFrame::Resonances0);
    ASSERT_FALSE(manager.cursorCalls.empty());
    EXPECT_NEAR(manager.cursorCalls.back().value, 0.35, 1e-9);
}

TEST_F(CommandFixture, LoadSineShapeAsksForTheFrameAndReportsEachRefusal)
{
    // A file whose frame 2 has a shape.
    auto source = testsupport::MakeSmallTrack({0.05}, 0.01, 4);
    // Each frame gets a shape with a different value, -10 - j at x = 0.5. The value found later in
    // the track therefore tells which frame was loaded: -12 can only be frame 2.
    for (int j = 0; j < 5; ++j) {
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::SpectralShape;
        CSmsFrame* f = source->GetRegion(0)->GetFrame(j);
        f->Allocate(request);
        f->GetSpectralShape()->AddPoint(0.5, -10.0f - j);
    }
    const std::string path = dir.file("shape.sms");
    CSmsFile writer;
    ASSERT_EQ(writer.SaveTrack(path.c_str(), source.get(), CSmsFrame::kComponentBits, 0, nullptr), 0);
    // Queues the answers to the number dialog and the file prompt before it gives the command,
    // because both are asked while the command runs. The script captures the typed text by value,
    // since it is called only later.
    auto frameNumber = [&](const char* typed) {
        h.onModal(resources::kGetDataDialog, [typed](platform::Dialog& d) {
            EXPECT_EQ(d.text(resources::kDataLabel), "Frame number");
            if (std::string(typed) == "escape")
                d.pressEscape();
            else {
                d.setText(resources::kDataEdit, typed);
                d.click(resources::kIdOk);
            }
        });
        h.prompts().expect("Open sms files", path);
        RegionCommand(0.5, 503);
    };
    struct Case {
        const char* typed;
        float value; // of every frame of region 1 at x = 0.5; 0: no shape
        const char* message;
    };
    // The typed number is cut towards zero: 2.4 loads frame 2, and -0.6 loads frame 0, where
    // rounding would give -1. An entry of -1 ends as quietly as Escape, while -2 is reported as a
    // bad number.
    for (const Case& c : {Case{"2.4", -12.0f, ""}, Case{"-0.6", -10.0f, ""}, Case{"-2", 0.0f, "Bad frame number!"},
                          Case{"-1", 0.0f, ""}, Case{"escape", 0.0f, ""}}) {
        SCOPED_TRACE(c.typed);
        // A new track for each case, so that a shape loaded by an earlier case cannot be taken for
        // the result of a refused one.
        Show(testsupport::MakeSmallTrack({0.3, 0.4, 0.3}, 0.01));
        h.messages().clear();
        frameNumber(c.typed);
        const CEnvelope* shape = track->GetRegion(1)->GetFrame(3)->GetSpectralShape();
        if (c.value != 0.0f) {
            ASSERT_TRUE(shape);
            EXPECT_FLOAT_EQ(shape->GetValue(0.5), c.value);
        } else {
            EXPECT_FALSE(shape);
        }
        EXPECT_EQ(h.messages().texts(),
                  c.message[0] ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }

    // A frame without a shape.
    const std::string bare = dir.file("bare.sms");
    // The frames of the linked track have no shapes, so a valid frame number reaches the last
    // refusal.
    ASSERT_EQ(writer.SaveTrack(bare.c_str(), linked.get(), CSmsFrame::kComponentBits, 0, nullptr), 0);
    h.messages().clear();
    h.onModal(resources::kGetDataDialog, [](platform::Dialog& d) {
        d.setText(resources::kDataEdit, "1");
        d.click(resources::kIdOk);
    });
    h.prompts().expect("Open sms files", bare);
    RegionCommand(0.5, 503);
    EXPECT_EQ(h.messages().texts(),
              std::vector<std::string>{"The frame has no sine spectral shape envelope extracted!"});
}

// The checks come in a fixed order: dictionary, codebook, then transcription. Each step here
// supplies just what the previous message asked for, so the next check is reached.
TEST_F(CommandFixture, SegmentationReportsMissingDictionaryCodebookAndBadTranscriptions)
{
    SelectionCommand(0.1, 0.2, 6015);
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"Need a phonetic dictionary!"});
    CPhoneticDictionary dictionary;
    testsupport::AddUnits(dictionary, {{"a", 3}, {"s", 3, 1}, {"o", 3}});
    manager.workspace.dictionary = &dictionary;
    h.messages().clear();
    SelectionCommand(0.1, 0.2, 6015);
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"Need a phonetic dictionary with a codebook inside!"});
    // An empty codebook is enough to get past this check and to the transcription dialog. Both
    // texts below are refused there for their units.
    dictionary.SetCodebook(std::make_unique<CCodebook>());

    struct Case {
        const char* text;
        const char* message;
    };
    // Lines that start with a slash give no units, so the first text counts as empty. Unit names
    // are case-sensitive: the dictionary has "s", yet "S" is not found.
    for (const Case& c : {Case{"/ a s\n/o\n", "Not found any phonetic unit in the transcription"},
                          Case{"a S o", "Phonetic unit (S) not found in the dictionary"}}) {
        h.messages().clear();
        const std::vector<double> before = Starts(*track);
        h.onModal(resources::kGetStringDialog, [&c](platform::Dialog& d) {
            d.setText(resources::kDataEdit, c.text);
            d.click(resources::kIdOk);
        });
        SelectionCommand(0.1, 0.2, 6015);
        EXPECT_EQ(h.messages().texts(), std::vector<std::string>{c.message});
        // A refused transcription leaves the regions exactly as they were.
        EXPECT_EQ(Starts(*track), before);
    }
}

// The models and the frame symbols are made to agree on one answer: unit a fits the frames before
// 0.5 s and unit b those after. The selection should be cut there and at its own two ends.
TEST_F(CommandFixture, SegmentationCutsTheSelectionAtTheTrainerUnitBoundaries)
{
    // Units a (3 states) and b (2) whose Mel outputs favour symbols 0 and 1.
    CPhoneticDictionary dictionary;
    auto codebook = std::make_unique<CCodebook>();
    codebook->AllocateStream(CCodebook::Mel, 1, 2);
    // The models need the codebook's address, so it is taken before the move. Moving the
    // unique_ptr changes the owner but not the object, and the pointer stays valid while the
    // dictionary keeps the codebook.
    const CCodebook* book = codebook.get();
    dictionary.SetCodebook(std::move(codebook));
    for (int u = 0; u < 2; ++u) {
        auto unit = std::make_unique<PhoneticUnit>();
        unit->SetName(u == 0 ? "a" : "b");
        const int states = u == 0 ? 3 : 2;
        unit->model = std::make_unique<CHmm>(states, book);
        for (int i = 0; i < states; ++i) {
            // The states run from left to right: each stays with 0.8 or goes on to the next with
            // 0.2, and none goes back. A stay lasts 1 / (1 - 0.8) = 5 frames on average, but the
            // outputs favour staying in the matching unit much longer.
            unit->model->Transition(i, i) = 0.8;
            if (i + 1 < states)
                unit->model->Transition(i, i + 1) = 0.2;
            unit->model->Outputs(CCodebook::Mel, i)[u] = 0.9;
            unit->model->Outputs(CCodebook::Mel, i)[1 - u] = 0.1;
        }
        dictionary.AddUnit(std::move(unit));
    }
    manager.workspace.dictionary = &dictionary;
    manager.workspace.trainable = &dictionary;
    // One region of 1 s whose frames carry symbol 0 up to 0.5 s, then symbol 1.
    std::unique_ptr<CSmsTrack> t = testsupport::MakeSmallTrack({1.0}, 0.01);
    for (int k = 0; k < t->GetRegion(0)->GetFrameCount(); ++k) {
        CSmsFrame* frame = t->GetRegion(0)->GetFrame(k);
        // One index for each of five streams. Only the Mel stream gets a symbol; the others are
        // set to -1.
        frame->AllocateCodebookIndices(5, 1);
        for (int m = 0; m < 5; ++m)
            frame->GetCodebookIndices()[m] = m == CCodebook::Mel ? (k < 50 ? 0 : 1) : -1;
    }
    Show(std::move(t));
    h.onModal(resources::kGetStringDialog, [](platform::Dialog& d) {
        d.setText(resources::kDataEdit, "a b");
        d.click(resources::kIdOk);
    });
    SelectionCommand(0.1, 0.9, 6015);
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{});
    // The four regions are the part before 0.1, unit a, unit b and the part after 0.9.
    ASSERT_EQ(track->GetRegionCount(), 4);
    EXPECT_EQ(track->GetRegion(1)->GetPhoneticUnit(), 0);
    EXPECT_EQ(track->GetRegion(2)->GetPhoneticUnit(), 1);
    // The tolerance is a little over one hop, so a boundary one frame away from the symbol change
    // still passes.
    EXPECT_NEAR(track->GetRegionStart(2), 0.5, 0.0101);
    EXPECT_EQ(track->GetRegion(1)->GetKind(), CSmsRegion::kVoicedSteadyState);
    EXPECT_EQ(track->GetRegion(2)->GetKind(), CSmsRegion::kUnvoicedPlosive);
}

// The region object is replaced by a newly analysed one, but its kind, unit, duration and hop
// carry over, so the track stays 1 s long. The sound is also 1 s long and so covers the whole
// track.
TEST_F(CommandFixture, ReanalyzeReplacesTheRegionAndKeepsTheAnalysisPositions)
{
    testsupport::VoiceSpec spec;
    spec.seconds = 1.0;
    const std::vector<int16_t> pcm = testsupport::ToPcm16(testsupport::MakeVoice(spec));
    CSound sound(nullptr);
    sound.SetSampleRate(44100);
    sound.AppendSamples(pcm.data(), static_cast<int>(pcm.size()));
    manager.workspace.sound = &sound;
    track->GetRegion(1)->SetKind(CSmsRegion::kVoicedRelease);
    track->GetRegion(1)->SetPhoneticUnit(9);
    // Kept only to compare addresses. The command replaces the region, so the old one must not be
    // read through this pointer afterwards.
    const CSmsRegion* old = track->GetRegion(1);
    RegionCommand(0.5, 6020);
    const CSmsRegion* fresh = track->GetRegion(1);
    ASSERT_NE(fresh, old);
    EXPECT_EQ(fresh->GetKind(), CSmsRegion::kVoicedRelease);
    EXPECT_EQ(fresh->GetPhoneticUnit(), 9);
    EXPECT_NEAR(fresh->GetDuration(), 0.4, 1e-9);
    EXPECT_DOUBLE_EQ(fresh->GetHop(), 0.01);
    EXPECT_GT(fresh->GetFrameCount(), 0);
    EXPECT_NEAR(track->GetDuration(), 1.0, 1e-9);
    // A default set made for the command, its positions put back afterwards.
    CSmsAnalysisParams* params = manager.workspace.analysis.get();
    ASSERT_TRUE(params);
    // A fresh set gives the expected positions. The command analyses only part of the sound, and
    // its range must not remain in the workspace's parameters.
    const CSmsAnalysisParams defaults;
    EXPECT_EQ(params->BeginPos, defaults.BeginPos);
    EXPECT_EQ(params->EndPos, defaults.EndPos);

    // Without input sound nothing happens.
    manager.workspace.sound = nullptr;
    RegionCommand(0.5, 6020);
    EXPECT_EQ(track->GetRegion(1), fresh);
}

TEST_F(CommandFixture, RegionTypeUnitAndNoteGain)
{
    // The number of the chosen command carries the value: 513 sets kind 3, and 2005 sets unit 5.
    RegionCommand(0.5, 513);
    EXPECT_EQ(track->GetRegion(1)->GetKind(), 3);
    RegionCommand(0.5, 2005);
    EXPECT_EQ(track->GetRegion(1)->GetPhoneticUnit(), 5);
    EXPECT_TRUE(track->GetRegion(1)->GetRegionFlags() & CSmsRegion::kHasPhoneticUnit);

    // A starting gain other than the typed 3 shows whether Escape really drops the text already
    // entered. The same entry closed with OK is stored.
    track->GetRegion(1)->SetNoteEGain(-6.5f);
    h.onModal(resources::kGetDataDialog, [](platform::Dialog& d) {
        EXPECT_EQ(d.text(resources::kDataLabel), "Note EGain");
        d.setText(resources::kDataEdit, "3");
        d.pressEscape();
    });
    RegionCommand(0.5, 454);
    EXPECT_FLOAT_EQ(track->GetRegion(1)->GetNoteEGain(), -6.5f);
    h.onModal(resources::kGetDataDialog, [](platform::Dialog& d) {
        d.setText(resources::kDataEdit, "3");
        d.click(resources::kIdOk);
    });
    RegionCommand(0.5, 454);
    EXPECT_FLOAT_EQ(track->GetRegion(1)->GetNoteEGain(), 3.0f);
}

TEST_F(CommandFixture, MarkerKeysAddAtTheFrameGridAndRemoveTheNearest)
{
    // The cursor is 0.156 s into region 1, which starts at 0.3. The marker goes to the frame at or
    // before it, at 0.15 and not at the nearer 0.16, and is stored relative to the region.
    wnd->SetTimeCursor(0.456, false, 0);
    ui::keyDown(surface(), 'M');
    ui::keyUp(surface(), 'M');
    CSmsRegion* r = track->GetRegion(1);
    ASSERT_EQ(r->GetMarkerCount(), 1);
    EXPECT_NEAR(r->GetMarker(0), 0.15, 1e-9);
    // Past the last region: nothing added.
    wnd->SetTimeCursor(1.5, false, 0);
    wnd->onChar('m');
    EXPECT_EQ(track->GetRegion(2)->GetMarkerCount(), 0);

    // Two markers at equal distance (12.5 pixels): the first goes.
    CSmsRegion* r0 = track->GetRegion(0);
    // These times and the cursor between them are exact in binary, so both distances are exactly
    // 0.03125 and the tie is real. Times such as 0.1 could be rounded and make one marker nearer.
    r0->AddMarker(0.125);
    r0->AddMarker(0.1875);
    wnd->SetTimeCursor(0.15625, false, 0);
    wnd->onChar('n');
    ASSERT_EQ(r0->GetMarkerCount(), 1);
    EXPECT_EQ(r0->GetMarker(0), 0.1875);
    // A marker 20 pixels or more away stays.
    const double perPixel = (pane(0).XTo - pane(0).XFrom) / pane(0).PlotRect.width();
    // If a pixel had no width in time, the cursor below would land on the marker itself and the
    // check of the distance limit would mean nothing.
    ASSERT_GT(perPixel, 0.0);
    wnd->SetTimeCursor(0.1875 + 21 * perPixel, false, 0);
    wnd->onChar('n');
    EXPECT_EQ(r0->GetMarkerCount(), 1);
}

// Deleting gives the region's time to the one before it, and dividing cuts the current region in
// half. The second key works on the state left by the first, so the order matters.
TEST_F(CommandFixture, PeriodAndZeroDeleteAndDivideTheCurrentRegion)
{
    wnd->SetCurrentRegion(2);
    wnd->onChar('.');
    EXPECT_EQ(track->GetRegionCount(), 2);
    EXPECT_EQ(linked->GetRegionCount(), 2);
    // Region 2 no longer exists, so the current index steps back to the last region left.
    EXPECT_EQ(wnd->m_CurrentRegion, 1);
    ui::keyDown(surface(), '0');
    EXPECT_EQ(track->GetRegionCount(), 3);
    // Region 1 now runs from 0.3 to 1.0, and its middle is 0.65. The first half stays current.
    EXPECT_EQ(Starts(*track), (std::vector<double>{0.0, 0.3, 0.65}));
    EXPECT_EQ(wnd->m_CurrentRegion, 1);
    // The stored end is a fraction of the pane's time range, so it is multiplied by XTo to get
    // seconds.
    EXPECT_NEAR(wnd->m_CurrentRegionEnd * pane(0).XTo, 0.65, 1e-9);
}

TEST_F(CommandFixture, PeriodAndZeroEditTheTimeMapOfAMorph)
{
    CSynthesisParams params;
    manager.workspace.type = 2;
    manager.workspace.params = &params;
    CEnvelope* sync = nullptr;
    ASSERT_EQ(params.GetEnvelope(30, &sync), 0);
    auto points = [&] {
        std::vector<std::pair<double, float>> out;
        for (int i = 0; i < sync->GetPointCount(); ++i) {
            double x;
            float y;
            sync->GetPoint(i, &x, &y);
            // Rounded to three decimals, so that the lists of points can be compared for exact
            // equality.
            out.emplace_back(std::round(x * 1000) / 1000, std::round(y * 1000) / 1000);
        }
        return out;
    };
    auto setPoints = [&](std::vector<std::pair<double, float>> p) {
        sync->Reset();
        // The range reaches past both ends of the 0 to 1 axis, so that end points left after the
        // reset go too and only the given points remain.
        sync->DeletePointsInRange(-1.0, 2.0);
        for (auto [x, y] : p)
            sync->AddPoint(x, y);
    };
    // Segment k lies between points k and k + 1. The selection is set directly, without a mouse
    // click.
    auto select = [&](int k) {
        wnd->m_MorphSegmentSelected = 1;
        wnd->m_SelectedMorphSegment = k;
    };
    setPoints({{0.0, 0.0f}, {0.2, 0.3f}, {0.6, 0.5f}, {1.0, 1.0f}});
    // Deleting the first segment removes the point at 0.2 and gives its value 0.3 to the first
    // point, which stays at x = 0 so that the map still covers the whole range.
    select(0);
    wnd->onChar('.');
    EXPECT_EQ(points(), (std::vector<std::pair<double, float>>{{0.0, 0.3f}, {0.6, 0.5f}, {1.0, 1.0f}}));
    EXPECT_EQ(wnd->m_SelectedMorphSegment, 0);

    setPoints({{0.0, 0.0f}, {0.2, 0.3f}, {0.6, 0.5f}, {1.0, 1.0f}});
    // For the last segment it is the other way round: the point at 0.6 goes and its value 0.5
    // passes to the end point at x = 1. Only two segments are left, so the selection drops from 2
    // to 1.
    select(2);
    wnd->onChar('.');
    ASSERT_EQ(points().size(), 3u);
    EXPECT_EQ(points()[2], (std::pair<double, float>{1.0, 0.5f}));
    EXPECT_EQ(wnd->m_SelectedMorphSegment, 1);
    // Two points are kept.
    setPoints({{0.0, 0.0f}, {1.0, 1.0f}});
    select(0);
    wnd->onChar('.');
    EXPECT_EQ(points().size(), 2u);

    // '0' adds the snapped middle; a segment with no frame boundary inside gets nothing.
    wnd->onChar('0');
    ASSERT_EQ(points().size(), 3u);
    EXPECT_EQ(points()[1], (std::pair<double, float>{0.5, 0.5f}));
    // The first segment ends at 0.004 and the frames are 0.01 apart, so no frame boundary lies
    // strictly inside it and the three points remain.
    setPoints({{0.0, 0.0f}, {0.004, 0.004f}, {1.0, 1.0f}});
    select(0);
    wnd->onChar('0');
    EXPECT_EQ(points().size(), 3u);
}

// Adjacent aligned regions of the same unit are joined, so a unit with several states gives one
// region and not one for each state.
TEST_F(CommandFixture, AnAlignedSelectionBecomesOneRegionPerUnit)
{
    CPhoneticDictionary dictionary;
    testsupport::AddUnits(dictionary, {{"a", 2}, {"s", 1, 1}, {"o", 1}});
    // The alignment of frames 10 .. 20: unit a over two states, then s and o.
    auto aligned = testsupport::MakeSmallTrack({0.01, 0.02, 0.04, 0.04}, 0.01);
    const unsigned char units[] = {0, 0, 1, 2};
    for (int j = 0; j < 4; ++j)
        aligned->GetRegion(j)->SetPhoneticUnit(units[j]);
    wnd->m_SelectionPresent = 1;
    wnd->m_SelXStart = 0.1;
    wnd->m_SelXEnd = 0.2;
    CChildWnd::SelectionSpan span;
    ASSERT_TRUE(wnd->GetSelectionSpan(&span));
    wnd->ApplyPhoneticSegmentation(*aligned, dictionary, span);
    // Unit a takes 0.01 + 0.02 s and ends at 0.13, and s ends at 0.17. Unit o would reach 0.21 but
    // stops at the end of the selection, 0.2. The rest of region 0 and the later regions keep
    // their places.
    EXPECT_EQ(Starts(*track), (std::vector<double>{0.0, 0.1, 0.13, 0.17, 0.2, 0.3, 0.7}));
    for (int j = 0; j < 3; ++j) {
        // Region 0 is the part before the selection, so the units start at region 1.
        const CSmsRegion* r = track->GetRegion(1 + j);
        EXPECT_EQ(r->GetKind(), j == 1 ? CSmsRegion::kUnvoicedPlosive : CSmsRegion::kVoicedSteadyState);
        EXPECT_EQ(r->GetPhoneticUnit(), j);
        EXPECT_TRUE(r->GetRegionFlags() & CSmsRegion::kHasPhoneticUnit);
    }
}
