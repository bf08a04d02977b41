/*
 * Exercises CModelSpace, a plane where each placed vertex carries a phoneme number and triangles
 * join the vertices. InterpolateFrame finds the triangle that holds a point, asks a phoneme model
 * for the frames of its three corners and blends them into the caller's frame. A fake model
 * supplies fixed frames and records what it was asked, so the tests check both the blend and the
 * requests behind it. Vertices have to be placed before AddTriangle, because the normals used for
 * the inside test are computed there from the positions.
 */
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "core/ChunkRegistry.h"
#include "core/CoreChunks.h"
#include "core/Envelope.h"
#include "singerdb/ModelSpace.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsModelChunks.h"
#include "support/ChunkBytes.h"

namespace {

constexpr unsigned kRows = 0x7E00000;

// A phoneme model over fixed frames, one per phoneme, whatever the key; it records its calls.
class FakePhonemeModel : public CPhonemeModel {
public:
    // One GetFrame request as it arrived. The flags show what the space had already put into the
    // frame before the model filled it.
    struct Call {
        int phoneme;
        float gainOffset, residualGainOffset, key;
        int takeSlopeDepth, takeSlope;
        unsigned flagsOnEntry;
    };

    int GetFrame(CSmsFrame* out, int phoneme, float gainOffset, float residualGainOffset, float key, int takeSlopeDepth,
                 int takeSlope) override
    {
        // Recorded before the frame is touched, or flagsOnEntry would show the fake's own pitch
        // allocation.
        calls.push_back({phoneme, gainOffset, residualGainOffset, key, takeSlopeDepth, takeSlope, out->GetFlags()});
        out->AllocatePitch(0);
        out->SetStoredPitch(key);
        // at() throws for a phoneme without a frame, so a request for a wrong vertex fails the
        // test instead of adding an empty frame to the map.
        frames.at(phoneme).CopyTo(out, kRows, 0);
        return 0;
    }
    int HasTemplate(int row, int phoneme) const override
    {
        // Being in noRowOne is what counts, whatever the stored bool. With 9 in it, HasTemplate(1,
        // 9) is 0 while HasTemplate(0, 9) stays 1.
        return frames.count(phoneme) && !(row == 1 && noRowOne.count(phoneme));
    }
    int GetTemplateTiming(float* nyquist, double* framePeriod) const override
    {
        // Without a track the call fails with a nonzero code and leaves both outputs unwritten.
        if (!hasTrack)
            return 4;
        *nyquist = 22050.0f;
        *framePeriod = 256.0 / 44100.0;
        return 0;
    }

    std::map<int, CSmsFrame> frames;
    std::map<int, bool> noRowOne;
    bool hasTrack = true;
    // The fake only appends, so a test that counts calls over several points has to clear this
    // between them.
    std::vector<Call> calls;
};

// A phoneme frame: row 0 with two resonances and an excitation, row 1 with one resonance.
void MakePhonemeFrame(CSmsFrame& frame, float amplitude, float centre, float gain)
{
    // The other amplitudes are fixed steps below the given one: -10 dB gives -10 and -16 in row 0
    // and -20 in row 1. If the given amplitude is a plane over the space, these are planes too.
    // The slope values are the same in each frame, so blending must leave them as they are.
    frame.AllocateResonances(0, 2, 1);
    frame.GetEpRRow(0).resonances[0]->Set(centre, amplitude, 100.0);
    frame.GetEpRRow(0).resonances[1]->Set(2.0 * centre, amplitude - 6.0, 150.0);
    frame.AllocateExcitationResonances(0, 0, 1);
    frame.GetEpRRow(0).excitationGain = gain;
    frame.GetEpRRow(0).excitationSlopeDepth = 30.0f;
    frame.GetEpRRow(0).excitationSlope = -0.001f;
    frame.AllocateResonances(1, 1, 1);
    frame.GetEpRRow(1).resonances[0]->Set(3000.0, amplitude - 10.0, 300.0);
}

// Places vertex v and adds a triangle of three vertices.
void Place(CModelSpace& space, int v, double x, double y)
{
    *space.GetVertexPlaced(v) = 1;
    *space.GetVertexPosition(v) = {x, y};
}

int AddTriangle(CModelSpace& space, int a, int b, int c)
{
    // The new triangle is written into the slot just past the last one and counted afterwards, so
    // GetTriangle has to hand out that slot before it is in use.
    const int index = space.GetTriangleCount();
    *space.GetTriangle(index) = {{a, b, c}, {}};
    space.SetTriangleCount(index + 1);
    space.ComputeTriangleNormals(index);
    return index;
}

// Amplitudes that are a plane over the space, so any interpolation inside a triangle is exact.
float Plane(double x, double y)
{
    // The scene's corners get -8 dB (phoneme 5), -18 (7), -24 (9) and -32.5 (11).
    return static_cast<float>(-5.0 - 10.0 * x - 20.0 * y);
}

// Four phonemes at the corners of a quadrilateral, cut along the edge from 7 to 9 into two
// triangles. Vertex numbers are the phoneme numbers the model is asked for, which is why they are
// not simply 0 to 3.
struct Scene {
    CModelSpace space;
    FakePhonemeModel model;
    Scene()
    {
        const double pos[4][2] = {{0.1, 0.1}, {0.9, 0.2}, {0.3, 0.8}, {0.95, 0.9}};
        const int phoneme[4] = {5, 7, 9, 11};
        for (int k = 0; k < 4; ++k) {
            Place(space, phoneme[k], pos[k][0], pos[k][1]);
            MakePhonemeFrame(model.frames[phoneme[k]], Plane(pos[k][0], pos[k][1]), 500.0f + 100.0f * k, -10.0f - k);
        }
        AddTriangle(space, 5, 7, 9);
        AddTriangle(space, 7, 11, 9);
    }
};

} // namespace

TEST(ModelSpaceTest, NormalsPointOutwardAndEdgesAreInside)
{
    CModelSpace space;
    Place(space, 0, 0, 0);
    Place(space, 1, 1, 0);
    Place(space, 2, 0, 1);
    AddTriangle(space, 0, 1, 2);
    const ModelSpaceTriangle& t = *space.GetTriangle(0);
    // normal[i] belongs to the edge from vertex i to the next and is (dy, -dx), not scaled to unit
    // length. The edge from (1, 0) to (0, 1) gives (1, 1), so exact comparison works.
    const double expected[3][2] = {{0, -1}, {1, 1}, {-1, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.normal[i].x, expected[i][0]) << i;
        EXPECT_EQ(t.normal[i].y, expected[i][1]) << i;
    }
    EXPECT_EQ(space.IsPointInTriangle(0.25, 0.25, 0), 1);
    // Seen from vertex 1 the point lies at (0, 1), whose product with the normal (1, 1) is 1:
    // positive means outside.
    EXPECT_EQ(space.IsPointInTriangle(1, 1, 0), 0);
    // On an edge that product is zero, which has to count as inside, or points on a border would
    // belong to no triangle.
    EXPECT_EQ(space.IsPointInTriangle(0.5, 0, 0), 1);
    EXPECT_EQ(space.IsPointInTriangle(0.5, 0.5, 0), 1);
    EXPECT_EQ(space.IsPointInTriangle(0.25, 0.25, 1), 0); // not in use
    EXPECT_EQ(space.IsPointInTriangle(0.25, 0.25, -1), 0);
}

TEST(ModelSpaceTest, APointOnASharedEdgeBelongsToTheLowerTriangle)
{
    // Both insertion orders are tried so that the answer for the shared edge is shown to depend on
    // the index and not on the shape.
    for (bool swapped : {false, true}) {
        CModelSpace space;
        Place(space, 0, 0, 0);
        Place(space, 1, 1, 0);
        Place(space, 2, 0, 1);
        Place(space, 3, 1, 1);
        if (swapped) {
            AddTriangle(space, 1, 3, 2);
            AddTriangle(space, 0, 1, 2);
        } else {
            AddTriangle(space, 0, 1, 2);
            AddTriangle(space, 1, 3, 2);
        }
        // (0.5, 0.5) lies on the edge from vertex 1 to vertex 2, which both triangles contain, so
        // the search must stop at its first hit.
        EXPECT_EQ(space.FindTriangle(0.5, 0.5), 0);
        EXPECT_EQ(space.FindTriangle(0.2, 0.1), swapped ? 1 : 0);
        EXPECT_EQ(space.FindTriangle(0.9, 0.8), swapped ? 0 : 1);
        EXPECT_EQ(space.FindTriangle(1.5, 0.5), -1);
    }
}

TEST(ModelSpaceTest, RemoveTriangleMovesTheLaterOnesDown)
{
    CModelSpace space;
    // Each triangle's first vertex equals its original index, which tells afterwards which one
    // moved where. No vertex is placed, since only the list order matters here.
    for (int k = 0; k < 3; ++k)
        AddTriangle(space, k, k + 1, k + 2);
    space.RemoveTriangle(5); // outside: ignored
    EXPECT_EQ(space.GetTriangleCount(), 3);
    space.RemoveTriangle(0);
    ASSERT_EQ(space.GetTriangleCount(), 2);
    EXPECT_EQ(space.GetTriangle(0)->vertex[0], 1);
    EXPECT_EQ(space.GetTriangle(1)->vertex[0], 2);
    // Removing the last triangle has nothing to move down; the one before it must stay.
    space.RemoveTriangle(1);
    EXPECT_EQ(space.GetTriangleCount(), 1);
    EXPECT_EQ(space.GetTriangle(0)->vertex[0], 1);
}

TEST(ModelSpaceTest, ANewSpaceHasNoTriangleAndLeavesTheFrameAlone)
{
    CModelSpace space;
    FakePhonemeModel model;
    MakePhonemeFrame(model.frames[0], -10, 500, -10);
    CSmsFrame out;
    out.AllocatePitch(0);
    out.SetStoredPitch(220.0f);
    EXPECT_EQ(space.FindTriangle(0.5, 0.5), -1);
    // The result is 0 here as well, so a caller cannot learn from it that no triangle was found.
    EXPECT_EQ(space.InterpolateFrame(0.5, 0.5, &model, &out, 0.0, 0, 0, 1), 0);
    EXPECT_EQ(out.GetFlags(), CSmsFrame::Pitch);
    EXPECT_TRUE(model.calls.empty());
}

TEST(ModelSpaceTest, TheFrameStaysWithoutTrackModelOrTemplate)
{
    // Each case takes away one precondition; the point itself lies inside the first triangle.
    enum Case { NoTrack, NoModel, NoRowOneTemplate };
    for (Case c : {NoTrack, NoModel, NoRowOneTemplate}) {
        Scene scene;
        scene.model.hasTrack = c != NoTrack;
        if (c == NoRowOneTemplate)
            scene.model.noRowOne[9] = true;
        CSmsFrame out;
        EXPECT_EQ(scene.space.InterpolateFrame(0.4, 0.3, c == NoModel ? nullptr : &scene.model, &out, 0.0, 0, 0, 1), 0);
        EXPECT_EQ(out.GetFlags(), 0u) << c;
        // Phoneme 9 is the last corner of its triangle. Had the templates been checked one by one
        // between the fetches, the requests for 5 and 7 would already be in the list.
        EXPECT_TRUE(scene.model.calls.empty()) << c;
    }
}

TEST(ModelSpaceTest, AtAVertexTheFrameIsThatPhonemesFrame)
{
    Scene scene;
    const double pos[4][2] = {{0.1, 0.1}, {0.9, 0.2}, {0.3, 0.8}, {0.95, 0.9}};
    const int phoneme[4] = {5, 7, 9, 11};
    for (int k = 0; k < 4; ++k) {
        CSmsFrame out;
        // At a corner that phoneme has weight 1 and the other two 0. Phonemes 7 and 9 are corners
        // of both triangles, and either triangle must give the same frame.
        scene.space.InterpolateFrame(pos[k][0], pos[k][1], &scene.model, &out, 0.0, 0, 0, 1);
        const CSmsFrame& expected = scene.model.frames[phoneme[k]];
        for (char row = 0; row < 2; ++row) {
            const SmsEpRRow& got = out.GetEpRRow(row);
            const SmsEpRRow& want = expected.GetEpRRow(row);
            ASSERT_EQ(got.resonanceCount, want.resonanceCount) << k;
            for (int j = 0; j < want.resonanceCount; ++j) {
                EXPECT_NEAR(got.resonances[j]->GetFrequency(), want.resonances[j]->GetFrequency(), 1e-2) << k;
                EXPECT_NEAR(got.resonances[j]->GetAmplitudeDb(), want.resonances[j]->GetAmplitudeDb(), 1e-4) << k;
                EXPECT_NEAR(got.resonances[j]->GetBandwidth(), want.resonances[j]->GetBandwidth(), 1e-4) << k;
            }
        }
        EXPECT_NEAR(out.GetEpRRow(0).excitationGain, expected.GetEpRRow(0).excitationGain, 1e-4) << k;
        EXPECT_NEAR(out.GetEpRRow(0).excitationSlopeDepth, 30.0f, 1e-4) << k;
    }
}

TEST(ModelSpaceTest, InsideATriangleLinearValuesFollowThePlane)
{
    Scene scene;
    // The first three points lie in triangle 5-7-9, the last two in 7-11-9. At (0.8, 0.6) the
    // weights of 7, 11 and 9 are 0.4, 0.4 and 0.2: -7.2 - 13 - 4.8 = -25 dB, which is also
    // Plane(0.8, 0.6).
    for (auto [x, y] : {std::pair{0.4, 0.3}, {0.3, 0.5}, {0.6, 0.45}, {0.8, 0.6}, {0.7, 0.8}}) {
        CSmsFrame out;
        out.AllocatePitch(0);
        out.SetStoredPitch(196.0f);
        // Set without allocating an excitation, so the row's gain is passed on even though the
        // frame has no excitation flag.
        out.GetEpRRow(0).excitationGain = -33.0f;
        scene.model.calls.clear();
        scene.space.InterpolateFrame(x, y, &scene.model, &out, 123.0, 0, 0, 1);
        ASSERT_EQ(out.GetEpRRow(0).resonanceCount, 2);
        EXPECT_NEAR(out.GetEpRRow(0).resonances[0]->GetAmplitudeDb(), Plane(x, y), 1e-4) << x << "," << y;
        EXPECT_NEAR(out.GetEpRRow(1).resonances[0]->GetAmplitudeDb(), Plane(x, y) - 10.0, 1e-4);
        EXPECT_NEAR(out.GetPitch(), 196.0f, 1e-3);
        // The phoneme model is asked with out's gain, pitch and the caller's keepB.
        ASSERT_EQ(scene.model.calls.size(), 3u);
        for (const auto& call : scene.model.calls) {
            EXPECT_EQ(call.gainOffset, -33.0f);
            EXPECT_EQ(call.residualGainOffset, -100.0f);
            EXPECT_EQ(call.key, 196.0f);
            EXPECT_EQ(call.takeSlopeDepth, 0);
            EXPECT_EQ(call.takeSlope, 1);
            // The pitch flag is missing although out has a pitch, so the model is not handed out
            // as it stands but a frame with just the two excitations.
            EXPECT_EQ(call.flagsOnEntry, CSmsFrame::Excitation0 | CSmsFrame::Excitation1);
        }
    }
}

TEST(ModelSpaceTest, KeepingExcitationAndSlopeSkipsTheFreshExcitation)
{
    Scene scene;
    CSmsFrame out;
    // Compared with the plane test, the argument before the last is now 1, and the model gets a
    // frame with no components at all.
    scene.space.InterpolateFrame(0.4, 0.3, &scene.model, &out, 0.0, 0, 1, 1);
    ASSERT_EQ(scene.model.calls.size(), 3u);
    for (const auto& call : scene.model.calls)
        EXPECT_EQ(call.flagsOnEntry, 0u);
}

TEST(ModelSpaceTest, AtTheLowestVertexOfAnUprightTriangleTheFrameIsThatVertexs)
{
    // The bottom vertex is the triangle's third: its neighbours both lie above the point.
    CModelSpace space;
    // The amplitudes are -10, -20 and -30 dB and the frequencies 400, 800 and 1200 Hz, so any
    // share of another corner would pull the result away from vertex 3.
    FakePhonemeModel model;
    Place(space, 1, 0.0, 1.0);
    Place(space, 2, 1.0, 1.0);
    Place(space, 3, 0.5, 0.0);
    for (int v : {1, 2, 3})
        MakePhonemeFrame(model.frames[v], -10.0f * v, 400.0f * v, -5.0f);
    // These corners run clockwise, unlike the scene's triangles, so the result must not depend on
    // the direction of turn.
    AddTriangle(space, 1, 2, 3);
    CSmsFrame out;
    space.InterpolateFrame(0.5, 0.0, &model, &out, 0.0, 0, 0, 1);
    ASSERT_EQ(out.GetEpRRow(0).resonanceCount, 2);
    EXPECT_NEAR(out.GetEpRRow(0).resonances[0]->GetAmplitudeDb(), -30.0, 1e-4);
    EXPECT_NEAR(out.GetEpRRow(0).resonances[0]->GetFrequency(), 1200.0, 1e-2);
}

TEST(ModelSpaceTest, NothingOfAnEarlierPointReachesTheNext)
{
    Scene scene;
    // Phoneme 11 alone carries a shape residual; a later point in the other triangle must not get it.
    scene.model.frames[11].AllocateSpectralShapeResidual(0, 1);
    // Two separate output frames: a residual in the second could only come from something the
    // space kept from the first call.
    CSmsFrame first, second;
    // This point lies in triangle 7-11-9, where phoneme 11 has weight 0.4; the next lies in 5-7-9,
    // which does not contain it.
    scene.space.InterpolateFrame(0.8, 0.6, &scene.model, &first, 0.0, 0, 0, 1);
    EXPECT_TRUE(first.GetFlags() & CSmsFrame::ShapeResidual0);
    scene.space.InterpolateFrame(0.4, 0.3, &scene.model, &second, 0.0, 0, 0, 1);
    EXPECT_FALSE(second.GetFlags() & CSmsFrame::ShapeResidual0);
}

TEST(ModelSpaceTest, TheRecordHasAnEmptyBody)
{
    // The registry can create the chunk by its tag further down only once the classes are
    // registered.
    RegisterCoreChunks();
    RegisterSmsModelChunks();
    RegisterSingerDBChunks();
    Scene scene;
    const std::string bytes = testsupport::WriteRecord(scene.space);
    // Two triangles and four placed vertices leave no byte in the record, so the geometry is lost
    // on saving and has to be built again after reading.
    EXPECT_EQ(bytes, testsupport::Record("MS2D", ""));

    std::unique_ptr<CChunk> made = CChunkRegistry::Create(ChunkTag("MS2D"));
    auto* space = dynamic_cast<CModelSpace*>(made.get());
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(testsupport::ReadRecord(bytes, *space), 0);
    EXPECT_EQ(space->GetTriangleCount(), 0);
    EXPECT_EQ(*space->GetVertexPlaced(5), 0);
    // An index out of range gives null, so it has to be checked before use; Place above
    // dereferences without a check.
    EXPECT_EQ(space->GetVertexPlaced(256), nullptr);
}
