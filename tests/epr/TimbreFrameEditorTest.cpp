/*
 * Exercises the editing operations on a timbre frame: pointer presses, bandwidth drags, keys,
 * resonance and frame files, and the choice of the estimation key. The tests work through Editing,
 * which owns a frame, a clipboard and the selection indices and passes their addresses to the
 * editor in a Target. A new editor is made for each operation, so whatever must last from one step
 * to the next lies in the Editing and not in the editor. Results are read back from the frame, by
 * way of Level where resonance and excitation add up, or by comparing the encoded resonance bytes
 * of two frames.
 */
#include "epr/TimbreFrameEditor.h"

#include <cmath>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "core/Envelope.h"
#include "recognition/PhoneticDictionary.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/ResonanceFile.h"
#include "smsmodel/SmsFrame.h"
#include "support/TempDir.h"
#include "support/UnitDictionary.h"

namespace {

// A frame with a spectral shape of 11 points, pitch 100 Hz, and row 0 holding two resonances and an
// excitation; row 1 one resonance and an excitation with an excitation resonance.
std::unique_ptr<CSmsFrame> MakeFrame(bool row1 = true)
{
    auto frame = std::make_unique<CSmsFrame>();
    frame->AllocatePitch(0);
    frame->SetStoredPitch(100.0f);
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::SpectralShape | CSmsFrame::Level;
    frame->Allocate(request);
    frame->SetLevel(-10.0f);
    CEnvelope* shape = frame->GetSpectralShape();
    shape->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -400.0f, 400.0f,
                     0.0f, 1, 0, 0);
    // Positions run from 0 to 1 and values fall from -50 to -80 dB; k = 4 gives position 0.4 and
    // -62 dB.
    for (int k = 0; k <= 10; ++k)
        shape->AddPoint(k / 10.0, -50.0f - 3.0f * k);
    // The first argument is the row and the second the count. The allocation has to come before
    // the Set calls, which write through the resonance pointers it provides.
    frame->AllocateResonances(0, 2, 1);
    frame->GetEpRRow(0).resonances[0]->Set(700.0, -6.0, 150.0);
    frame->GetEpRRow(0).resonances[1]->Set(1200.0, -9.0, 180.0);
    // A count of 0 still gives the row an excitation, here with a gain and a slope but no
    // excitation resonance.
    frame->AllocateExcitationResonances(0, 0, 1);
    frame->GetEpRRow(0).excitationGain = -30.0f;
    frame->GetEpRRow(0).excitationSlopeDepth = 10.0f;
    frame->GetEpRRow(0).excitationSlope = -0.0001f;
    if (row1) {
        frame->AllocateResonances(1, 1, 1);
        frame->GetEpRRow(1).resonances[0]->Set(2500.0, -12.0, 300.0);
        frame->AllocateExcitationResonances(1, 1, 1);
        frame->GetEpRRow(1).excitationResonances[0]->Set(400.0, 3.0, 250.0);
        frame->GetEpRRow(1).excitationGain = -40.0f;
        frame->GetEpRRow(1).excitationSlopeDepth = 5.0f;
        frame->GetEpRRow(1).excitationSlope = -0.0002f;
    }
    return frame;
}

// The target points at this object's own members, so an Editing must stay where it was built.
// Whoever replaces frame must also set target.frame again, since the old frame is freed by the
// assignment.
struct Editing {
    explicit Editing(int mode, int row = 0) : frame(MakeFrame())
    {
        target.frame = frame.get();
        target.clipboard = &clipboard;
        target.nyquist = 22050.0f;
        target.mode = mode;
        target.row = row;
        target.selectedZonePoint = &zone;
        target.selectedResonance = &resonance;
        target.selectedExcitationResonance = &excitation;
    }
    CTimbreFrameEditor Editor() { return CTimbreFrameEditor(target); }
    std::unique_ptr<CSmsFrame> frame;
    CSmsFrame clipboard;
    // -1 stands for no selection; the editor writes the index of a newly added resonance back
    // through the target.
    int zone = -1, resonance = -1, excitation = -1;
    CTimbreFrameEditor::Target target;
};

// Adds the excitation's gain and slope curve at the centre frequency to the resonance's own
// amplitude; a row without excitation adds 0, so levels before and after a fold can be compared.
// With depth * (exp(slope * f) - 1) as the curve, the 700 Hz resonance of row 0 gives -6 - 30 -
// 0.68 = -36.68 dB.
double Level(const CSmsFrame& f, char row, const CResonance& r)
{
    const SmsEpRRow& e = f.GetEpRRow(row);
    return r.GetAmplitudeDb() +
           (f.HasExcitation(row) ? e.excitationGain + f.GetExcitationSlopeCurve(row, r.GetFrequency()) : 0.0);
}

TEST(TimbreFrameEditorTest, CtrlPressTogglesAZonePointAndStopsAtTwentyFiveResonances)
{
    Editing z(CTimbreFrameEditor::kZonePointMode);
    z.Editor().CtrlPress(0.33 * 22050.0, -40.0, 0.33);
    ASSERT_NE(z.frame->GetZonePoints(), nullptr);
    // The count is taken after the first press, so the test does not depend on how many points
    // that press creates. The second press at the same place must take away exactly one.
    const int count = z.frame->GetZonePoints()->GetPointCount();
    z.Editor().CtrlPress(0.33 * 22050.0, -40.0, 0.33);
    EXPECT_EQ(z.frame->GetZonePoints()->GetPointCount(), count - 1);

    Editing r(CTimbreFrameEditor::kResonanceMode);
    // Two resonances are there already, so 30 more would make 32; with the limit at 25, the last
    // seven presses add nothing.
    for (int k = 0; k < 30; ++k)
        r.Editor().CtrlPress(3000.0 + 100.0 * k, -50.0, 0.0);
    EXPECT_EQ(r.frame->GetEpRRow(0).resonanceCount, 25);
    // The added one lies with its peak at the pointer.
    Editing one(CTimbreFrameEditor::kResonanceMode);
    one.Editor().CtrlPress(5000.0, -45.0, 0.0);
    ASSERT_GE(one.resonance, 0);
    // This refers to the resonance in the frame itself, so the bandwidth checks further down see
    // the drags without fetching it again.
    const CResonance& added = *one.frame->GetEpRRow(0).resonances[static_cast<std::size_t>(one.resonance)];
    EXPECT_DOUBLE_EQ(added.GetFrequency(), 5000.0);
    // The pointer's level includes the excitation, about -33.93 dB at 5000 Hz, so the stored
    // amplitude has to be near -11.07 dB and not -45.
    EXPECT_NEAR(Level(*one.frame, 0, added), -45.0, 1e-4);
    EXPECT_EQ(added.GetBandwidth(), 200.0);
    // Bandwidth drags stop at 20 and 1500 Hz.
    one.Editor().WidenSelected(false, -5000.0);
    EXPECT_EQ(added.GetBandwidth(), 20.0);
    one.Editor().WidenSelected(false, 5000.0);
    EXPECT_EQ(added.GetBandwidth(), 1500.0);
}

TEST(TimbreFrameEditorTest, DotInExcitationModeFoldsTheExcitationKeepingTheModelAtTheCentres)
{
    Editing e(CTimbreFrameEditor::kExcitationMode);
    // Both levels must be read before the key, which changes the amplitudes. Afterwards Level has
    // no excitation to add, so the amplitudes alone must carry the old sums, about -36.68 and
    // -40.13 dB.
    const double before0 = Level(*e.frame, 0, *e.frame->GetEpRRow(0).resonances[0]);
    const double before1 = Level(*e.frame, 0, *e.frame->GetEpRRow(0).resonances[1]);
    EXPECT_EQ(e.Editor().Key('.'), CTimbreFrameEditor::kRedraw | CTimbreFrameEditor::kPlayback);
    EXPECT_FALSE(e.frame->HasExcitation(0));
    EXPECT_NEAR(Level(*e.frame, 0, *e.frame->GetEpRRow(0).resonances[0]), before0, 1e-3);
    EXPECT_NEAR(Level(*e.frame, 0, *e.frame->GetEpRRow(0).resonances[1]), before1, 1e-3);
    // 'd' removes the row's model and asks for no hand-over to the player.
    Editing d(CTimbreFrameEditor::kResonanceMode);
    EXPECT_EQ(d.Editor().Key('d'), CTimbreFrameEditor::kRedraw);
    EXPECT_FALSE(d.frame->HasResonances(0));
    EXPECT_FALSE(d.frame->HasExcitation(0));
    EXPECT_TRUE(d.frame->HasResonances(1));
    // '.' in resonance mode removes the selection and moves it down.
    Editing dot(CTimbreFrameEditor::kResonanceMode);
    // Index 1 is the last of two resonances. After the removal it would point past the end, so the
    // selection has to drop to 0.
    dot.resonance = 1;
    dot.Editor().Key('.');
    EXPECT_EQ(dot.frame->GetEpRRow(0).resonanceCount, 1);
    EXPECT_EQ(dot.resonance, 0);
    // Copy and paste of the row; digits set a selected zone point; other keys go to the base.
    Editing c(CTimbreFrameEditor::kResonanceMode, 1);
    c.Editor().Key('c');
    // Row 1 is emptied so that the values checked below can come only from the paste. The
    // clipboard belongs to the Editing and so outlives the editor that made the copy.
    c.frame->Clear(CSmsFrame::Resonances1 | CSmsFrame::Excitation1, 0);
    c.Editor().Key('v');
    ASSERT_TRUE(c.frame->HasResonance(1, 0));
    EXPECT_EQ(c.frame->GetEpRRow(1).resonances[0]->GetFrequency(), 2500.0);
    EXPECT_EQ(c.Editor().Key('7'), CTimbreFrameEditor::kBase);
    EXPECT_EQ(c.Editor().Key('x'), CTimbreFrameEditor::kBase);
}

TEST(TimbreFrameEditorTest, ResonanceFilesRestoreBothRowsAndAnEmptyRowClearsTheTarget)
{
    testsupport::TempDir dir;
    // The upper-case ending is deliberate: loading this file below shows that the extension check
    // ignores case.
    const std::string both = dir.file("both.sms"), first = dir.file("first.SMS");
    Editing a(CTimbreFrameEditor::kResonanceMode);
    ASSERT_EQ(a.Editor().SaveResonances(both), "");
    Editing b(CTimbreFrameEditor::kResonanceMode);
    // Both frames start out equal, so without this clearing the comparison would hold even if
    // loading did nothing.
    b.frame->Clear(CSmsFrame::kComponentBits & 0x07E00000u, 0);
    ASSERT_EQ(b.Editor().LoadResonances(both), "");
    EXPECT_EQ(resonancefile::Encode(*b.frame), resonancefile::Encode(*a.frame));
    // Row 1 empty: only row 0's blocks; loading removes row 1's model.
    Editing only(CTimbreFrameEditor::kResonanceMode);
    only.frame = MakeFrame(false);
    only.target.frame = only.frame.get();
    ASSERT_EQ(only.Editor().SaveResonances(first), "");
    // 72 bytes in all, 48 of them for row 0's two resonances at 24 each.
    EXPECT_EQ(resonancefile::Encode(*only.frame).size(), 4u + 16u + 4u + 2u * 24u);
    Editing target(CTimbreFrameEditor::kResonanceMode);
    ASSERT_EQ(target.Editor().LoadResonances(first), "");
    EXPECT_FALSE(target.frame->HasResonances(1));
    EXPECT_FALSE(target.frame->HasExcitation(1));
    // This file was never written, so the message also shows that a wrong extension is reported
    // ahead of a missing file.
    EXPECT_EQ(target.Editor().LoadResonances(dir.file("x.txt")), "Bad extension");
    // A short file is refused and changes nothing.
    std::ofstream(dir.file("short.sms"), std::ios::binary).write("\x00\x00\x60\x00\x05", 5);
    const std::string kept = resonancefile::Encode(*target.frame);
    EXPECT_NE(target.Editor().LoadResonances(dir.file("short.sms")), "");
    EXPECT_EQ(resonancefile::Encode(*target.frame), kept);
    // Without resonances in the shown row, nothing is saved.
    Editing none(CTimbreFrameEditor::kResonanceMode, 1);
    none.frame->Clear(CSmsFrame::Resonances1, 0);
    EXPECT_EQ(none.Editor().SaveResonances(dir.file("none.sms")), "No resonances in the selected frame!");
}

TEST(TimbreFrameEditorTest, SelectedFrameFileKeepsTheFramesTime)
{
    testsupport::TempDir dir;
    Editing a(CTimbreFrameEditor::kResonanceMode);
    a.frame->SetTime(1.25);
    ASSERT_EQ(a.Editor().SaveFrame(dir.file("frame.sms")), "");
    EXPECT_EQ(a.frame->GetTime(), 1.25);
    Editing b(CTimbreFrameEditor::kResonanceMode);
    // The two times differ so that a load which took over the saved 1.25 would show; the receiving
    // frame must keep its 0.5.
    b.frame->SetTime(0.5);
    b.frame->Clear(CSmsFrame::kComponentBits, 0);
    ASSERT_EQ(b.Editor().LoadFrame(dir.file("frame.sms")), "");
    EXPECT_EQ(b.frame->GetTime(), 0.5);
    EXPECT_EQ(resonancefile::Encode(*b.frame), resonancefile::Encode(*a.frame));
    CTimbreFrameEditor::Target empty;
    EXPECT_EQ(CTimbreFrameEditor(empty).SaveFrame(dir.file("f.sms")), "No frame selected!");
}

TEST(TimbreFrameEditorTest, EstimationSaysWhatIsMissingAndKeysUnvoicedUnitsAtZero)
{
    Editing e(CTimbreFrameEditor::kResonanceMode);
    EXPECT_EQ(e.Editor().EstimateFromPhoneme(nullptr, nullptr, 0), "Needed a phonetic model!");
    CPhoneticDictionary dictionary;
    testsupport::AddUnits(dictionary, {{"a", 0, 0}, {"s", 0, 1}});
    EXPECT_EQ(CTimbreFrameEditor::EstimationKey(&dictionary, 0, 220.0f), 220.0f);
    EXPECT_EQ(CTimbreFrameEditor::EstimationKey(&dictionary, 1, 220.0f), 0.0f);
    // Index 7 lies beyond the two units; the given key then comes back unchanged, as for the
    // voiced unit.
    EXPECT_EQ(CTimbreFrameEditor::EstimationKey(&dictionary, 7, 220.0f), 220.0f);
}

} // namespace
