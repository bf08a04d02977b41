// The spectral-shape, resonance and template commands of the region menu on real frames, the
// files they write read back through the chunk and SMS-file readers.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CommandFixture.h"
#include "core/ChunkFile.h"
#include "core/Envelope.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerTemplate.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/Peers.h"
#include "support/UnitDictionary.h"

namespace {

// Allocates only the spectral shape and fills it point by point. The x of a point is a frequency
// as a fraction of the Nyquist frequency and y a level in dB, so {0.125, 0} under 32000 Hz means 0
// dB at 4000 Hz.
void GiveShape(CSmsFrame* frame, const std::vector<std::pair<double, float>>& points)
{
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::SpectralShape;
    frame->Allocate(request);
    for (auto [x, y] : points)
        frame->GetSpectralShape()->AddPoint(x, y);
}

// Reads the one chunk a command wrote.
template <class T> bool ReadChunk(const std::string& path, T* chunk)
{
    // A file that does not open gives a null pointer, so the first half of the result keeps Read
    // from being called on nothing. The unique_ptr closes the file before the caller writes to the
    // same path again.
    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, "rb");
    return file && chunk->Read(file.get()) == 0;
}

} // namespace

TEST_F(CommandFixture, AverageSineShapeTakesTheWholeRegionBelow4000HzAndTheMiddleTenFramesAbove)
{
    // N = 32000 Hz puts 1000, 4000 and 8000 Hz on exact positions.
    Show(testsupport::MakeSmallTrack({0.4, 0.1}, 0.01));
    track->SetNyquistFrequency(32000.0f);
    CSmsRegion* r = track->GetRegion(0);
    ASSERT_EQ(r->GetFrameCount(), 40);
    // Each frame's points lie a little apart (points at one x replace each other in the
    // accumulator), placed so that their means over all frames and over frames 15 .. 24 are
    // exactly 1000, 4000 and 8000 Hz.
    for (int j = 0; j < 40; ++j) {
        // The middle ten of 40 frames start at (40 - 10) / 2 = 15. With 0 dB there and -60 dB in
        // the other 30, the mean over the region is 30 * -60 / 40 = -45 dB, while the mean over
        // the middle frames is 0 dB, so each level tells which frames were averaged.
        const float y = j >= 15 && j <= 24 ? 0.0f : -60.0f;
        // Both 0 .. 39 and 15 .. 24 are centred on 19.5, so the offsets cancel in either average.
        // A power of two as step keeps the sums exact; the largest offset, 19.5 / 2^20, is about
        // 0.6 Hz here.
        const double d = (j - 19.5) * std::ldexp(1.0, -20);
        GiveShape(r->GetFrame(j), {{0.03125 + d, y}, {0.125 + d, y}, {0.25 + d, y}});
    }
    // Kept to show that the command leaves the region's own statistics options as it found them.
    const std::uint8_t options = r->GetStatisticsOptions();
    RegionCommand(0.1, 6019);
    const CEnvelope* shape = r->GetEnvelope(0);
    EXPECT_FLOAT_EQ(shape->GetValue(0.03125), -45.0f);
    EXPECT_FLOAT_EQ(shape->GetValue(0.125), 0.0f);
    EXPECT_FLOAT_EQ(shape->GetValue(0.25), 0.0f);
    // GetValue shows one level per position, so the points are walked one by one: a whole-region
    // point left over at 4000 Hz would sit beside the middle-frame point with -45 dB.
    for (int i = 0; i < shape->GetPointCount(); ++i) {
        double x;
        float y;
        shape->GetPoint(i, &x, &y);
        EXPECT_FALSE(x == 0.125 && y == -45.0f);
    }
    EXPECT_EQ(r->GetStatisticsOptions(), options);

    // Saved as one envelope chunk; a cancelled dialog writes nothing, a failed write says so.
    const std::string path = dir.file("shape.sms");
    // The answer to a file dialog has to be queued before the command that opens the dialog.
    h.prompts().expect("Save sine spectral shape file", path);
    RegionCommand(0.1, 6018);
    CEnvelope loaded;
    ASSERT_TRUE(ReadChunk(path, &loaded));
    EXPECT_EQ(loaded.GetPointCount(), shape->GetPointCount());
    EXPECT_FLOAT_EQ(loaded.GetValue(0.125), 0.0f);
    h.prompts().expect("Save sine spectral shape file", "");
    RegionCommand(0.1, 6018);
    h.prompts().expect("Save sine spectral shape file", dir.file("missing/shape.sms"));
    RegionCommand(0.1, 6018);
    // The comparison covers the whole message list, so it also shows that the successful save and
    // the cancelled dialog before it reported nothing.
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"Cannot write the file " + dir.file("missing/shape.sms")});

    // A region of fewer than ten frames averages the frames it has.
    Show(testsupport::MakeSmallTrack({0.03}, 0.01));
    // Position 0.5 lies well above 4000 Hz, in the part that takes the middle frames; with three
    // frames there is no full set of ten, and the level must still come out as the plain mean of
    // -20 dB.
    for (int j = 0; j < 3; ++j)
        GiveShape(track->GetRegion(0)->GetFrame(j), {{0.1, -20.0f}, {0.5, -20.0f}});
    RegionCommand(0.01, 6019);
    EXPECT_FLOAT_EQ(track->GetRegion(0)->GetEnvelope(0)->GetValue(0.5), -20.0f);
}

TEST_F(CommandFixture, AverageResidualShapeKeepsEachBinsMaximumAsSinusoids)
{
    Show(testsupport::MakeSmallTrack({0.05}, 0.01, 0, 257));
    CSmsRegion* r = track->GetRegion(0);
    // One frame of five is raised. A mean in dB would lift the bin by only about 119 / 5 = 23.8 dB
    // over its neighbours, so the 119 dB expected below tells a maximum from a mean.
    r->GetFrame(3)->GetResidualMagnitudes()[100] = -20.0f;
    const std::string path = dir.file("residual.sms");
    h.prompts().expect("Save sine spectral shape file", path);
    RegionCommand(0.01, 467);
    // The dialog title is the one used by 6018, but this command writes a whole frame chunk, not a
    // bare envelope, so it is read back as a CSmsFrame.
    CSmsFrame frame;
    ASSERT_TRUE(ReadChunk(path, &frame));
    ASSERT_EQ(frame.GetSineCount(), 257);
    // 257 bins span 0 Hz to the Nyquist frequency in 256 steps, which gives about 86.13 Hz per
    // bin. The frame stores this spacing as its pitch, which makes each bin a harmonic of it.
    const float spacing = 22050.0f / 256.0f;
    EXPECT_FLOAT_EQ(frame.GetPitch(), spacing);
    // The frame may hold its frequencies in Hz or as multiples of the pitch. Bin 100 reads as
    // 8613.28 or as 100, and multiplying by the spacing brings the second form back to Hz.
    const bool ratios = frame.GetFlags() & CSmsFrame::NormalizedFrequencies;
    ASSERT_TRUE(frame.GetFrequencies());
    for (int i : {1, 100, 256})
        EXPECT_NEAR(frame.GetFrequencies()[i] * (ratios ? spacing : 1.0f), i * spacing, 1e-2);
    ASSERT_TRUE(frame.GetSpectralShape());
    // The peak of bin 100 (the maximum over the frames) stands 119 dB over its neighbour.
    const CEnvelope* shape = frame.GetSpectralShape();
    EXPECT_NEAR(shape->GetValue(100.0 / 256.0) - shape->GetValue(99.0 / 256.0), 119.0, 1.0);

    // One bin gives no spacing: nothing is built or asked.
    Show(testsupport::MakeSmallTrack({0.05}, 0.01, 0, 1));
    // The spacing divides by the number of bins minus one, which is zero for a single bin. The
    // prompt record is emptied first so that any dialog opened from here on would show up in it.
    h.prompts().clear();
    RegionCommand(0.01, 467);
    EXPECT_TRUE(h.prompts().entries().empty());
    // 468 changes nothing.
    RegionCommand(0.01, 468);
    EXPECT_TRUE(h.prompts().entries().empty());
}

TEST_F(CommandFixture, DynamicsTemplateIsRelativeToTheFirstFrameFiftyDecibelsDown)
{
    Show(testsupport::MakeSmallTrack({0.05}, 0.01, 6));
    CSmsRegion* r = track->GetRegion(0);
    // Makes one sinusoid of frame 2 differ from the other frames, so that the template is not the
    // same flat curve everywhere.
    r->GetFrame(2)->GetMagnitudes()[1] = -30.0f;
    // The reference shapes must be built before the command runs, because it replaces the
    // magnitudes they are computed from: GetMagnitudes is null afterwards.
    std::vector<CEnvelope> before(5);
    for (int j = 0; j < 5; ++j)
        r->GetFrame(j)->BuildSpectralShape(&before[j], track->GetNyquistFrequency());
    RegionCommand(0.01, 439);
    for (int j = 0; j < 5; ++j) {
        const CEnvelope* shape = r->GetFrame(j)->GetSpectralShape();
        ASSERT_TRUE(shape);
        EXPECT_FALSE(r->GetFrame(j)->GetMagnitudes());
        ASSERT_EQ(shape->GetPointCount(), before[j].GetPointCount());
        for (int i = 0; i < shape->GetPointCount(); ++i) {
            // Frame 0 becomes a flat -50 dB. A later frame keeps its difference from frame 0,
            // point by point, so a point 4 dB above the same point of frame 0 ends at -46. Points
            // beyond the end of frame 0's shape have nothing to subtract and are only lowered by
            // 50.
            const float expected = j == 0 ? -50.0f
                                          : before[j].GetValueAt(i) - 50.0f -
                                                (i < before[0].GetPointCount() ? before[0].GetValueAt(i) : 0.0f);
            EXPECT_FLOAT_EQ(shape->GetValueAt(i), expected) << j << " " << i;
        }
    }
    // A frame without sine data refuses and changes nothing.
    Show(testsupport::MakeSmallTrack({0.05}, 0.01, 6));
    // The gap is in the last frame on purpose. Frame 0 must still have no shape afterwards, so all
    // frames have to be checked before the first one is converted.
    track->GetRegion(0)->GetFrame(4)->Clear(CSmsFrame::SineMagnitudes, 0);
    RegionCommand(0.01, 439);
    EXPECT_EQ(h.messages().texts(),
              std::vector<std::string>{"There is some frame in the region without the required sine data"});
    EXPECT_FALSE(track->GetRegion(0)->GetFrame(0)->GetSpectralShape());
}

TEST_F(CommandFixture, DeleteResonancesClearsTheSelectedRowOnly)
{
    CSmsRegion* r = track->GetRegion(1);
    for (int j = 0; j < r->GetFrameCount(); ++j) {
        // Both rows are filled, with different counts, so that the deletion of one can be told
        // from the loss of both.
        r->GetFrame(j)->AllocateResonances(0, 3, 1);
        r->GetFrame(j)->AllocateResonances(1, 2, 1);
    }
    // The selector decides which row the command works on; 1 leaves row 0 as the control.
    wnd->m_ResonanceDataSelector = 1;
    RegionCommand(0.5, 430);
    for (int j = 0; j < r->GetFrameCount(); ++j) {
        EXPECT_TRUE(r->GetFrame(j)->HasResonances(0));
        EXPECT_FALSE(r->GetFrame(j)->HasResonances(1));
    }
    // Region 0 lies outside the clicked region, and its flags must still match those of the linked
    // track.
    EXPECT_TRUE(track->GetRegion(0)->GetFrame(0)->GetFlags() == linked->GetRegion(0)->GetFrame(0)->GetFlags());
}

TEST_F(CommandFixture, WhisperExcitationLoadsBackAsOneRegionOfResidualFrames)
{
    Show(testsupport::MakeSmallTrack({0.3, 0.05}, 0.01, 4, 33));
    const std::string path = dir.file("a.WhisperExcitation");
    h.prompts().expect("Save whisper excitation", path);
    // 0.32 s falls in the second region, which runs from 0.3 to 0.35 s and so has five frames.
    RegionCommand(0.32, 464);
    CSmsFile file;
    ASSERT_EQ(file.Load(path.c_str(), 0, nullptr), 0);
    ASSERT_EQ(file.GetGenericCount(), 1);
    const CSmsTrack* saved = file.GetTrack(0, 0);
    ASSERT_TRUE(saved);
    EXPECT_DOUBLE_EQ(saved->GetFramePeriod(), 0.01);
    ASSERT_EQ(saved->GetRegionCount(), 1);
    const CSmsRegion* r = saved->GetRegion(0);
    ASSERT_EQ(r->GetFrameCount(), 5);
    EXPECT_NEAR(r->GetDuration(), 0.05, 1e-9);
    for (int j = 0; j < 5; ++j) {
        const CSmsFrame* f = r->GetFrame(j);
        // The source frames were made with sinusoids as well; only their residual may reach the
        // file.
        EXPECT_FALSE(f->GetFrequencies());
        ASSERT_TRUE(f->GetResidualMagnitudes());
        EXPECT_EQ(f->GetResidualSize(), 33);
        EXPECT_FLOAT_EQ(f->GetResidualMagnitudes()[5], track->GetRegion(1)->GetFrame(j)->GetResidualMagnitudes()[5]);
        // Times in the file count from the start of the saved region, not from its place at 0.3 s
        // in the track.
        EXPECT_NEAR(f->GetTime(), 0.01 * j, 1e-9);
    }
    // A path that cannot be written is reported.
    h.prompts().expect("Save whisper excitation", dir.file("missing/b.WhisperExcitation"));
    RegionCommand(0.32, 464);
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"Cannot write the whisper excitation file " +
                                                             dir.file("missing/b.WhisperExcitation")});
}

namespace {

// A resonance file written by Python's struct module: the mask, then per row the blocks it announces.
std::string WriteResonanceFile(const testsupport::TempDir& dir, const std::string& name, const std::string& body)
{
    // Writing the bytes outside the C++ code checks the reader against an independent layout. The
    // body uses the open file f and must end with a newline, because the closing call is appended
    // directly to it.
    const std::string path = dir.file(name);
    const std::string script = "import struct,sys\nf=open(sys.argv[1],'wb')\n" + body + "f.close()\n";
    const testsupport::PeerResult r = testsupport::runPeer({"python3", "-c", script, path});
    EXPECT_EQ(r.exitCode, 0);
    return path;
}

// Gives a row resonances at 500, 1000, 1500 Hz and so on, and an excitation gain. The row is
// allocated first because the loop writes through its resonance pointers, and the excitation flag
// is added to the existing flags so the other row keeps its own.
void GiveRow(CSmsFrame* frame, char row, float gain, int resonances)
{
    frame->AllocateResonances(row, resonances, 1);
    for (int i = 0; i < resonances; ++i)
        frame->GetEpRRow(row).resonances[i]->Set(500.0 * (i + 1), -10.0, 100.0);
    frame->GetEpRRow(row).excitationGain = gain;
    frame->SetFlags(frame->GetFlags() | (row ? CSmsFrame::Excitation1 : CSmsFrame::Excitation0));
}

} // namespace

TEST_F(CommandFixture, ResonancesFromAFileFillTheSelectedRowExactly)
{
    REQUIRE_PEER("python3");
    // Only the row-0 resonance bit: two resonances, bandwidths 5 and 3000 Hz.
    const std::string path = WriteResonanceFile(dir, "reso.sms",
                                                "f.write(struct.pack('<i', 0x200000))\n"
                                                "f.write(struct.pack('<i', 2))\n"
                                                "f.write(struct.pack('<3d', 700.25, -12.5, 5.0))\n"
                                                "f.write(struct.pack('<3d', 2500.0, -30.0, 3000.0))\n");
    CSmsRegion* r = track->GetRegion(1);
    for (int j = 0; j < r->GetFrameCount(); ++j) {
        // Four resonances differ from the two in the file, and the gain changes with the frame, so
        // a row that was not replaced or a gain copied between frames would be noticed.
        GiveRow(r->GetFrame(j), 0, -3.0f - j, 4);
        GiveRow(r->GetFrame(j), 1, -5.0f, 3);
    }
    h.prompts().expect("Open resonance file", path);
    RegionCommand(0.5, 429);
    for (int j = 0; j < r->GetFrameCount(); ++j) {
        const SmsEpRRow& row = r->GetFrame(j)->GetEpRRow(0);
        ASSERT_EQ(row.resonanceCount, 2);
        EXPECT_EQ(row.resonances[0]->GetFrequency(), 700.25);
        EXPECT_EQ(row.resonances[0]->GetAmplitudeDb(), -12.5);
        // Bandwidths are held to 20 .. 1500 Hz on loading: the 5 in the file becomes 20 and the
        // 3000 becomes 1500, while frequency and amplitude arrive unchanged.
        EXPECT_EQ(row.resonances[0]->GetBandwidth(), 20.0);
        EXPECT_EQ(row.resonances[1]->GetBandwidth(), 1500.0);
        EXPECT_EQ(row.excitationGain, -3.0f - j); // its own excitation stays
        EXPECT_EQ(r->GetFrame(j)->GetEpRRow(1).resonanceCount, 3);
    }
    // Row 1: its resonances go and nothing is copied.
    wnd->m_ResonanceDataSelector = 1;
    // The file announces data for row 0 only, so choosing row 1 clears that row and finds nothing
    // to put in its place.
    h.prompts().expect("Open resonance file", path);
    RegionCommand(0.5, 429);
    for (int j = 0; j < r->GetFrameCount(); ++j) {
        EXPECT_FALSE(r->GetFrame(j)->HasResonances(1));
        EXPECT_EQ(r->GetFrame(j)->GetEpRRow(0).resonanceCount, 2);
    }

    // A file that ends inside its block, or a count beyond a row's 25: a message, nothing changed.
    for (const char* body : {"f.write(struct.pack('<ii', 0x200000, 2))\nf.write(struct.pack('<3d', 1, 2, 3))\n",
                             "f.write(struct.pack('<ii', 0x200000, 26))\n"}) {
        // The first body announces two resonances, 48 bytes of doubles, but holds 24; the second
        // announces 26 and ends there.
        const std::string bad = WriteResonanceFile(dir, "bad.sms", body);
        h.messages().clear();
        // Back to row 0, the row a valid file would fill, so its unchanged count of two really
        // shows that the load was refused.
        wnd->m_ResonanceDataSelector = 0;
        h.prompts().expect("Open resonance file", bad);
        RegionCommand(0.5, 428);
        EXPECT_EQ(h.messages().texts().size(), 1u);
        EXPECT_EQ(r->GetFrame(0)->GetEpRRow(0).resonanceCount, 2);
    }
    // Another extension is ignored.
    h.prompts().clear();
    h.prompts().expect("Open resonance file", dir.file("reso.txt"));
    RegionCommand(0.5, 429);
    EXPECT_EQ(r->GetFrame(0)->GetEpRRow(0).resonanceCount, 2);
}

TEST_F(CommandFixture, ResonancesFromEstimationAreRefittedToEachFrame)
{
    REQUIRE_PEER("python3");
    // The mask holds bit 0x400000 besides the resonance bit 0x200000, and more values precede the
    // resonance count of 1 and its three doubles.
    const std::string path = WriteResonanceFile(dir, "est.sms",
                                                "f.write(struct.pack('<i', 0x600000))\n"
                                                "f.write(struct.pack('<3f', -20.0, 10.0, -0.001))\n"
                                                "f.write(struct.pack('<i', 0))\n"
                                                "f.write(struct.pack('<i', 1))\n"
                                                "f.write(struct.pack('<3d', 800.0, -6.0, 150.0))\n");
    Show(testsupport::MakeSmallTrack({0.05}, 0.01, 20));
    h.prompts().expect("Open resonance file", path);
    RegionCommand(0.02, 428);
    for (int j = 0; j < 5; ++j) {
        const CSmsFrame* f = track->GetRegion(0)->GetFrame(j);
        EXPECT_TRUE(f->HasExcitation(0));
        ASSERT_EQ(f->GetEpRRow(0).resonanceCount, 1);
        // The refit may move the resonance differently in each frame, so the test asks only for a
        // frequency between 500 and 1100 Hz, not for the exact 800 of the file.
        EXPECT_NEAR(f->GetEpRRow(0).resonances[0]->GetFrequency(), 800.0, 300.0);
    }
}

namespace {

// A phoneme model that records what it is asked.
struct RecordingModel : CPhonemeModel {
    // Notes the arguments and answers each request with the same single resonance, so the test can
    // check both what was asked and that the answer reached the frame.
    int GetFrame(CSmsFrame* out, int phoneme, float gainOffset, float residualGainOffset, float key, int, int) override
    {
        frames.push_back({phoneme, gainOffset, residualGainOffset, key});
        out->AllocateResonances(0, 1, 1);
        out->GetEpRRow(0).resonances[0]->Set(1200.0, -8.0, 120.0);
        return 0;
    }
    // Phoneme 9 alone has no template, which lets the test provoke the refusal of an articulation.
    int HasTemplate(int row, int phoneme) const override { return phoneme != 9; }
    int GetTemplateTiming(float*, double*) const override { return 4; }
    struct Call {
        int phoneme;
        float gain, residualGain, key;
    };
    std::vector<Call> frames;
};

} // namespace

TEST_F(CommandFixture, ResonancesFromTheTemplateNeedAModelAndADictionary)
{
    Show(testsupport::MakeSmallTrack({0.05, 0.05, 0.05}, 0.01, 20));
    RegionCommand(0.07, 441);
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"Need a phonetic model!"});
    CSingerTemplate singerTemplate;
    auto* model = new RecordingModel;
    // Ownership passes to the template, so the test never deletes the model; the raw pointer is
    // kept only to read the recorded calls while the template lives.
    singerTemplate.SetPhonemeModel(model, /*owned=*/1);
    manager.workspace.singerTemplate = &singerTemplate;
    h.messages().clear();
    RegionCommand(0.07, 441);
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"Need a phonetic dictionary!"});
    CPhoneticDictionary dictionary;
    // Units are numbered in the order given, so "s" is unit 1, the one assigned to region 0 below.
    testsupport::AddUnits(dictionary, {{"a"}, {"s", 0, 1}, {"o"}});
    manager.workspace.dictionary = &dictionary;

    // The first region, even of articulation kind, takes its own unit.
    for (int k = 0; k < 3; ++k)
        track->GetRegion(k)->SetKind(CSmsRegion::kVoicedArticulation);
    track->GetRegion(0)->SetPhoneticUnit(1);
    track->GetRegion(2)->SetPhoneticUnit(9);
    h.messages().clear();
    RegionCommand(0.02, 441);
    // One request per frame of the 0.05 s region.
    ASSERT_EQ(model->frames.size(), 5u);
    EXPECT_EQ(model->frames[0].phoneme, 1);
    EXPECT_EQ(model->frames[0].residualGain, -100.0f);
    EXPECT_EQ(model->frames[0].key, 0.0f); // "s" is unvoiced
    EXPECT_EQ(track->GetRegion(0)->GetFrame(2)->GetEpRRow(0).resonanceCount, 1);
    // An articulation towards a unit without template is refused.
    RegionCommand(0.07, 441);
    // Region 1 joins its neighbours' units, 1 and 9. The missing template of 9 must stop the
    // command before it asks the model for any frame, hence the call count that stays at five.
    EXPECT_EQ(
        h.messages().texts(),
        std::vector<std::string>{"One of the two phonemes of the articulation has no resonances model associated"});
    EXPECT_EQ(model->frames.size(), 5u);
}
