// Splitting a combined track: the track keeps its model and loses its residual, the copy keeps the
// residual and loses the model; bit 20, the regions and the frame times stay in both. On a real analysis
// the split gives exactly what copying the track and clearing both would.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "analysis/SmsAnalyzer.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBBuilding.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/Peers.h"
#include "support/Recordings.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"

// Checks CSingerDB::SplitResidualTrack at three depths. The first test looks at flag bits and
// times on a small built track. The second compares the split field by field, and by saved bytes,
// with a plain copy-and-clear of an analysed sound. The third repeats that comparison for a track
// whose frames were loaded through a frame file. The ExpectSame helpers nest from track to region,
// frame, row or envelope, and plain array. They use fatal asserts, which leave only the helper
// that failed, so its caller goes on with the next check.
TEST(SplitResidualTrack, ResidualToTheCopyModelToTheTrack)
{
    std::unique_ptr<CSmsTrack> track = testsupport::MakeSmallTrack({0.03, 0.02}, 0.01, 4, 8);
    for (int r = 0; r < track->GetRegionCount(); ++r)
        for (int i = 0; i < track->GetRegion(r)->GetFrameCount(); ++i) {
            // Every frame gets a residual and bit 20 by hand, so the checks after the split have
            // something to find on both sides.
            CSmsFrame* frame = track->GetRegion(r)->GetFrame(i);
            frame->AllocateResidual(8, CSmsFrame::ResidualPhases, 1);
            // The new bit is OR-ed into the flags already there; writing it alone would drop the
            // bits that mark the sines and the residual, and the later checks read those.
            frame->SetFlags(frame->GetFlags() | (1u << 20));
        }
    std::unique_ptr<CSmsTrack> residual;
    // The split changes the track in place and hands the new residual track to the caller's
    // unique_ptr; 0 is the result expected on success.
    ASSERT_EQ(CSingerDB::SplitResidualTrack(track.get(), &residual), 0);
    ASSERT_TRUE(residual);
    ASSERT_EQ(residual->GetRegionCount(), track->GetRegionCount());
    for (int r = 0; r < track->GetRegionCount(); ++r) {
        // Fatal, because the inner loop uses one frame index for both tracks and would run past
        // the shorter region.
        ASSERT_EQ(residual->GetRegion(r)->GetFrameCount(), track->GetRegion(r)->GetFrameCount());
        EXPECT_DOUBLE_EQ(residual->GetRegionStart(r), track->GetRegionStart(r));
        for (int i = 0; i < track->GetRegion(r)->GetFrameCount(); ++i) {
            const CSmsFrame* model = track->GetRegion(r)->GetFrame(i);
            const CSmsFrame* copy = residual->GetRegion(r)->GetFrame(i);
            // The mask holds bits 4, 5, 8 and 11, none of which may remain in the track that keeps
            // the model.
            EXPECT_EQ(model->GetFlags() & 0x930u, 0u);
            // The mask covers bits 0 to 2, 7, 9, 10 and 20 to 26. Taking bit 20 out leaves
            // 0x7E00687, since that bit has to survive in the copy and is checked on its own
            // below.
            EXPECT_EQ(copy->GetFlags() & (0x7F00687u & ~(1u << 20)), 0u);
            EXPECT_TRUE(model->GetFlags() & (1u << 20));
            EXPECT_TRUE(copy->GetFlags() & (1u << 20));
            // The zero checks above would also pass on frames that lost everything, so each side
            // must still show the part it keeps.
            EXPECT_TRUE(model->GetFlags() & CSmsFrame::SineFrequencies);
            EXPECT_TRUE(copy->GetFlags() & CSmsFrame::ResidualMagnitudes);
            EXPECT_DOUBLE_EQ(copy->GetTime(), model->GetTime());
        }
    }
}

namespace {

// The split as a whole-track copy followed by clearing: the reference the split must match.
std::unique_ptr<CSmsTrack> SplitByCopyAndClear(CSmsTrack* track)
{
    auto copy = std::make_unique<CSmsTrack>();
    // The copy has to be taken before anything is cleared: the loop strips the residual from the
    // original, and a later copy would have none left.
    track->CopyTimeRange(copy.get(), /*withFrames=*/1, -1.0, -1.0);
    for (int r = 0; r < track->GetRegionCount(); ++r)
        for (int i = 0; i < track->GetRegion(r)->GetFrameCount(); ++i) {
            track->GetRegion(r)->GetFrame(i)->Clear(CSmsFrame::kResidualComponents, 0);
            // Bit 20 is taken out of the mask so that clearing the sinusoidal part leaves it set
            // in the copy, as the split does.
            copy->GetRegion(r)->GetFrame(i)->Clear(CSmsFrame::kSinusoidalComponents & ~(1u << 20), 0);
        }
    return copy;
}

// Two null arrays count as equal and a null against a non-null one fails. The length is given once
// for both arrays, so callers compare the counts themselves. Values must match exactly, with no
// tolerance.
template <typename T> void ExpectSameValues(const T* a, const T* b, int count, const char* what)
{
    ASSERT_EQ(a == nullptr, b == nullptr) << what;
    for (int k = 0; a && k < count; ++k)
        ASSERT_EQ(a[k], b[k]) << what << " " << k;
}

// Two missing envelopes are equal. Otherwise the points are compared one by one and then the
// sampled values, all exactly.
void ExpectSameEnvelope(const CEnvelope* a, const CEnvelope* b, const char* what)
{
    ASSERT_EQ(a == nullptr, b == nullptr) << what;
    if (!a)
        return;
    ASSERT_EQ(a->GetPointCount(), b->GetPointCount()) << what;
    // Index 0 holds the point read from a and index 1 the one read from b.
    std::array<double, 2> x{};
    std::array<float, 2> y{};
    for (int k = 0; k < a->GetPointCount(); ++k) {
        a->GetPoint(k, &x[0], &y[0]);
        b->GetPoint(k, &x[1], &y[1]);
        ASSERT_TRUE(x[0] == x[1] && y[0] == y[1]) << what << " point " << k;
    }
    ExpectSameValues(a->GetSamples(), b->GetSamples(), a->GetSampleCount(), what);
    ASSERT_EQ(a->GetSampleCount(), b->GetSampleCount()) << what;
}

// Gains, slopes and counts are compared by value, but resonances only by whether each slot is
// filled; their contents are not looked at here.
void ExpectSameRow(const SmsEpRRow& a, const SmsEpRRow& b)
{
    ASSERT_EQ(a.resonanceCount, b.resonanceCount);
    for (size_t k = 0; k < a.resonances.size(); ++k)
        ASSERT_EQ(a.resonances[k] == nullptr, b.resonances[k] == nullptr);
    ASSERT_EQ(a.excitationGain, b.excitationGain);
    ASSERT_EQ(a.excitationSlopeDepth, b.excitationSlopeDepth);
    ASSERT_EQ(a.excitationSlope, b.excitationSlope);
    ASSERT_EQ(a.excitationResonanceCount, b.excitationResonanceCount);
    ASSERT_EQ(a.excitationResonances[0] == nullptr, b.excitationResonances[0] == nullptr);
    ExpectSameEnvelope(a.shapeResidual.get(), b.shapeResidual.get(), "shape residual");
}

// Compares everything the frame's getters used here give, exactly. Each count is asserted before
// the arrays it measures, because ExpectSameValues walks both arrays up to a's count.
void ExpectSameFrame(const CSmsFrame* a, const CSmsFrame* b)
{
    ASSERT_EQ(a->GetFlags(), b->GetFlags());
    ASSERT_EQ(a->GetTrackNumber(), b->GetTrackNumber());
    ASSERT_EQ(a->GetTime(), b->GetTime());
    ASSERT_EQ(a->GetSineCount(), b->GetSineCount());
    ExpectSameValues(a->GetFrequencies(), b->GetFrequencies(), a->GetSineCount(), "frequencies");
    ExpectSameValues(a->GetMagnitudes(), b->GetMagnitudes(), a->GetSineCount(), "magnitudes");
    ExpectSameValues(a->GetPhases(), b->GetPhases(), a->GetSineCount(), "phases");
    ASSERT_EQ(a->GetResidualSize(), b->GetResidualSize());
    ExpectSameValues(a->GetResidualMagnitudes(), b->GetResidualMagnitudes(), a->GetResidualSize(), "residual magnitudes");
    ExpectSameValues(a->GetResidualPhases(), b->GetResidualPhases(), a->GetResidualSize(), "residual phases");
    ASSERT_EQ(a->GetSampleCount(), b->GetSampleCount());
    ExpectSameValues(a->GetSamples(), b->GetSamples(), a->GetSampleCount(), "samples");
    ASSERT_EQ(a->GetStoredPitch(), b->GetStoredPitch());
    ASSERT_EQ(a->GetAuxiliaryValue(), b->GetAuxiliaryValue());
    ASSERT_EQ(a->GetLevel(), b->GetLevel());
    ASSERT_EQ(a->GetResidualLevel(), b->GetResidualLevel());
    ASSERT_EQ(a->GetWaveformGain(), b->GetWaveformGain());
    ExpectSameEnvelope(a->GetSpectralShape(), b->GetSpectralShape(), "spectral shape");
    ExpectSameEnvelope(a->GetResidualEnvelope(), b->GetResidualEnvelope(), "residual envelope");
    ExpectSameEnvelope(a->GetZonePoints(), b->GetZonePoints(), "zone points");
    ASSERT_EQ(a->GetFeatures() == nullptr, b->GetFeatures() == nullptr);
    // The assert above has settled that both are null or both are set, so testing a is enough
    // before reading from b. The classification and expression blocks below follow the same
    // pattern.
    if (a->GetFeatures()) {
        ASSERT_EQ(a->GetFeatures()->mask, b->GetFeatures()->mask);
        ASSERT_EQ(a->GetFeatures()->value, b->GetFeatures()->value);
    }
    ASSERT_EQ(a->GetClassification() == nullptr, b->GetClassification() == nullptr);
    if (a->GetClassification()) {
        ASSERT_EQ(a->GetClassification()->score, b->GetClassification()->score);
        ASSERT_EQ(a->GetClassification()->regionKind, b->GetClassification()->regionKind);
        ASSERT_EQ(a->GetClassification()->extra, b->GetClassification()->extra);
    }
    ASSERT_EQ(a->GetExpressionBlocks() == nullptr, b->GetExpressionBlocks() == nullptr);
    if (a->GetExpressionBlocks()) {
        ASSERT_EQ(a->GetExpressionBlocks()->values, b->GetExpressionBlocks()->values);
        ASSERT_EQ(a->GetExpressionBlocks()->words, b->GetExpressionBlocks()->words);
    }
    ASSERT_EQ(a->GetCodebookIndexCount(), b->GetCodebookIndexCount());
    ExpectSameValues(a->GetCodebookIndices(), b->GetCodebookIndices(), a->GetCodebookIndexCount(), "codebook");
    ASSERT_EQ(a->GetWindowType(), b->GetWindowType());
    ASSERT_EQ(a->GetWindowSize(), b->GetWindowSize());
    for (char row = 0; row < 2; ++row)
        ExpectSameRow(a->GetEpRRow(row), b->GetEpRRow(row));
    ASSERT_EQ(a->GetKeptResidualMagnitudes(), b->GetKeptResidualMagnitudes());
    ASSERT_EQ(a->GetKeptResidualPhases(), b->GetKeptResidualPhases());
    ASSERT_EQ(a->GetWorkValue(), b->GetWorkValue());
}

// Here a is the reference and b the result of the split. The fields are compared first, so that a
// difference is reported by region and frame; the saved files then cover whatever the saver writes
// beyond those fields. The name keeps the files of several calls in one folder apart, as in
// "model-reference.sms" and "residual-reference.sms".
void ExpectSameTrack(CSmsTrack* a, CSmsTrack* b, const testsupport::TempDir& dir, const std::string& name)
{
    ASSERT_EQ(a->GetRegionCount(), b->GetRegionCount());
    ASSERT_EQ(a->GetDuration(), b->GetDuration());
    for (int r = 0; r < a->GetRegionCount(); ++r) {
        CSmsRegion* ra = a->GetRegion(r);
        CSmsRegion* rb = b->GetRegion(r);
        ASSERT_EQ(ra->GetFrameCount(), rb->GetFrameCount());
        ASSERT_EQ(ra->GetCapacity(), rb->GetCapacity());
        ASSERT_EQ(ra->GetDuration(), rb->GetDuration());
        ASSERT_EQ(ra->GetHop(), rb->GetHop());
        ASSERT_EQ(ra->GetUniformHop(), rb->GetUniformHop());
        ASSERT_EQ(ra->GetRegionFlags(), rb->GetRegionFlags());
        for (int i = 0; i < ra->GetFrameCount(); ++i) {
            // The frame helpers name only the field that differs; the trace adds the track, region
            // and frame to their messages.
            SCOPED_TRACE(name + " region " + std::to_string(r) + " frame " + std::to_string(i));
            ExpectSameFrame(ra->GetFrame(i), rb->GetFrame(i));
        }
    }
    CSmsFile file;
    const std::string pa = dir.file(name + "-reference.sms"), pb = dir.file(name + "-split.sms");
    ASSERT_EQ(file.SaveTrack(pa.c_str(), a, 0xFFFFFFFFu, 0, nullptr), 0);
    ASSERT_EQ(file.SaveTrack(pb.c_str(), b, 0xFFFFFFFFu, 0, nullptr), 0);
    const std::string bytes = testsupport::readFileBytes(pa);
    // Guards against two nearly empty files that would match without proving anything.
    EXPECT_GT(bytes.size(), 1000u);
    // Comparing inside EXPECT_TRUE keeps a failure from printing the whole binary contents of both
    // files.
    EXPECT_TRUE(bytes == testsupport::readFileBytes(pb)) << name << ": the saved files differ";
}

} // namespace

// A real analysis with the singer-database settings, split as before (copy, then clear) and by the split:
// both resulting tracks agree field by field and save to the same bytes.
TEST(SplitResidualTrack, SameTracksAsCopyingAndClearing)
{
    REQUIRE_PEER("sox");
    const testsupport::TempDir dir;
    const std::string wav = dir.file("tone.wav");
    ASSERT_TRUE(testsupport::MakeSungTone(wav, 220.0, 5.5, 50.0, 0.6));
    CSound sound(wav.c_str());
    ASSERT_EQ(sound.Open(1), 0);
    CSmsAnalysisParams params;
    ApplySingerDBAnalysisPreset(&params);
    CSmsRegionAnalyzer analyzer(sound.GetSampleRate(), &params);
    CSmsFile file;
    analyzer.AnalyzeSound(&sound, &file, /*showProgress=*/0, nullptr);
    // Anything but exactly one generic gives null, and the assert below then ends the test before
    // the track is used.
    CSmsTrack* analysed = file.GetGenericCount() == 1 ? file.GetTrack(0, 0) : nullptr;
    ASSERT_TRUE(analysed);
    // Two regions, so that the split walks more than one.
    analysed->InsertRegion(0);
    // Gathers the flags of all frames, so the two asserts below demand that each residual and sine
    // bit occurs in at least one frame, not in every one. Without them the comparison could pass
    // on data that has nothing to split.
    unsigned present = 0;
    for (int r = 0; r < analysed->GetRegionCount(); ++r)
        for (int i = 0; i < analysed->GetRegion(r)->GetFrameCount(); ++i)
            present |= analysed->GetRegion(r)->GetFrame(i)->GetFlags();
    ASSERT_EQ(present & CSmsFrame::kResidualBits, CSmsFrame::kResidualBits);
    ASSERT_EQ(present & CSmsFrame::kSineBits, CSmsFrame::kSineBits);

    // The analysis gives no levels, residual envelope or EpR rows: every other frame gains them, with
    // the excitation curve set and resonances of a cleared row.
    for (int r = 0; r < analysed->GetRegionCount(); ++r)
        for (int i = 0; i < analysed->GetRegion(r)->GetFrameCount(); i += 2) {
            CSmsFrame* frame = analysed->GetRegion(r)->GetFrame(i);
            // The fields are allocated before they are set; the envelope in particular is
            // dereferenced a few lines further on.
            frame->AllocateScalars(CSmsFrame::Level | CSmsFrame::SpectralShape, 1);
            frame->AllocateResidualScalars(CSmsFrame::ResidualLevel | CSmsFrame::ResidualEnvelope, 1);
            // The values depend on the frame index, so frames swapped within a region would show:
            // frame 4 gets level -24 and residual level -44.
            frame->SetLevel(-20.0f - static_cast<float>(i));
            frame->SetResidualLevel(-40.0f - static_cast<float>(i));
            frame->GetResidualEnvelope()->AddPoint(1000.0, -30.0f);
            // With i even, i % 4 / 2 alternates between the two rows: frames 0 and 4 fill row 0,
            // frames 2 and 6 fill row 1.
            frame->AllocateResonances(static_cast<char>(i % 4 / 2), 3, 1);
            frame->AllocateExcitationResonances(0, 1, 1);
            frame->GetEpRRow(0).excitationGain = -10.0f - static_cast<float>(i);
            frame->GetEpRRow(0).excitationSlope = -0.001f;
        }
    // Two copies made alike, so that even the summed track durations agree.
    auto reference = std::make_unique<CSmsTrack>();
    auto split = std::make_unique<CSmsTrack>();
    analysed->CopyTimeRange(reference.get(), 1, -1.0, -1.0);
    analysed->CopyTimeRange(split.get(), 1, -1.0, -1.0);
    // Both ways of splitting alter the track they are given, so each works on its own copy.
    const std::unique_ptr<CSmsTrack> referenceResidual = SplitByCopyAndClear(reference.get());
    std::unique_ptr<CSmsTrack> residual;
    ASSERT_EQ(CSingerDB::SplitResidualTrack(split.get(), &residual), 0);
    ASSERT_TRUE(residual);
    ExpectSameTrack(reference.get(), split.get(), dir, "model");
    ExpectSameTrack(referenceResidual.get(), residual.get(), dir, "residual");
}

// A track whose frames stay in a frame file is read into memory first and splits as the same track in
// memory does: the residual leaves the track's frames rather than staying in the file behind them.
TEST(SplitResidualTrack, FramesKeptInAFrameFileSplitAsInMemory)
{
    const testsupport::TempDir dir;
    std::unique_ptr<CSmsTrack> inMemory = testsupport::MakeSmallTrack({0.05, 0.03}, 0.01, 4, 8);
    CSmsFile file;
    std::FILE* open = nullptr;
    const std::string path = dir.file("cached.sms");
    // The track goes through a file once and is then loaded twice from it, so both sides of the
    // comparison have passed through the same save and differ only in how their frames are held.
    ASSERT_EQ(file.SaveTrack(path.c_str(), inMemory.get(), 0xFFFFFFFFu, 0, nullptr), 0);
    CSmsFile cached;
    ASSERT_EQ(cached.Load(path.c_str(), /*diskCache=*/1, &open), 0);
    // Closes the handle that Load gave back on every way out of the test, a failed assert
    // included; a null handle is left alone.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(open, &std::fclose);
    CSmsFile loaded;
    ASSERT_EQ(loaded.Load(path.c_str(), 0, nullptr), 0);
    CSmsTrack* stubs = cached.GetTrack(0, 0);
    CSmsTrack* reference = loaded.GetTrack(0, 0);
    ASSERT_TRUE(stubs && reference);
    // Makes sure the region really is backed by a frame file; otherwise the test would only repeat
    // the in-memory case.
    ASSERT_NE(stubs->GetRegion(0)->GetFrameFile(), nullptr);

    std::unique_ptr<CSmsTrack> residual, referenceResidual;
    ASSERT_EQ(CSingerDB::SplitResidualTrack(stubs, &residual), 0);
    ASSERT_EQ(CSingerDB::SplitResidualTrack(reference, &referenceResidual), 0);
    for (int r = 0; r < stubs->GetRegionCount(); ++r) {
        // After the split no region may still point to the frame file, which holds the frames as
        // they were saved, residual included.
        EXPECT_EQ(stubs->GetRegion(r)->GetFrameFile(), nullptr);
        CSmsFrame scratch;
        const CSmsFrame* frame = stubs->GetRegion(r)->GetFrameContent(0, &scratch);
        ASSERT_NE(frame, nullptr);
        // Checks the first frame of each region directly: the residual is gone and the sines were
        // read in, so the frame is not just an empty stub.
        EXPECT_EQ(frame->GetFlags() & CSmsFrame::kResidualComponents, 0u);
        EXPECT_NE(frame->GetFlags() & CSmsFrame::SineFrequencies, 0u);
    }
    ExpectSameTrack(reference, stubs, dir, "model");
    ExpectSameTrack(referenceResidual.get(), residual.get(), dir, "residual");
}
