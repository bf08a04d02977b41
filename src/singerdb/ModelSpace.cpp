/*
 * Blends an EpR frame for a point of a triangulated plane. InterpolateFrame finds the triangle,
 * has the phoneme model fill a frame for each of its three vertices, blends along two edges to the
 * height of the point and then between those two results. The inside test relies on stored edge
 * normals, so ComputeTriangleNormals has to run after a vertex is placed or moved and before a
 * lookup. The work frames are members, so two interpolations on one object must not overlap.
 */
#include "singerdb/ModelSpace.h"

#include <cmath>

#include "core/NumberConversion.h"
#include "singerdb/PhonemeModel.h"
#include "smsmodel/SmsFrame.h"

namespace {

// Pitch and both EpR rows.
constexpr unsigned kInterpolationMask = 0x7E00200;
// Goes to GetFrame as the residual gain offset, which is added to the row 1 gain of phonemes
// looked up by pitch.
constexpr float kRowOneGainOffset = -100.0f;

} // namespace

CModelSpace::CModelSpace() : CChunk(ChunkTag("MS2D")), frames_(std::make_unique<CSmsFrame[]>(kFrameCount))
{
}

// Defined here because the header only forward-declares CSmsFrame, and destroying the frame array
// needs the complete type.
CModelSpace::~CModelSpace() = default;

std::unique_ptr<CChunk> CreateModelSpace()
{
    return std::make_unique<CModelSpace>();
}

int CModelSpace::WriteBody(CChunkFile*)
{
    return 0;
}

int CModelSpace::ReadBody(CChunkFile*)
{
    return 0;
}

int* CModelSpace::GetVertexPlaced(int index)
{
    return index >= 0 && index < kVertexCount ? &vertexPlaced_[index] : nullptr;
}

// The pointer leads into the table itself. Moving a vertex through it leaves the normals of the
// triangles that use it stale until they are computed again.
ModelSpacePoint* CModelSpace::GetVertexPosition(int index)
{
    return index >= 0 && index < kVertexCount ? &vertexPosition_[index] : nullptr;
}

// The bound is the table size, not the count in use, so a slot can be filled before
// SetTriangleCount takes it in. ComputeTriangleNormals does check the count, so it comes after
// that.
ModelSpaceTriangle* CModelSpace::GetTriangle(int index)
{
    return index >= 0 && index < kMaxTriangles ? &triangles_[index] : nullptr;
}

void CModelSpace::SetTriangleCount(int count)
{
    triangleCount_ = count < 0 ? 0 : count > kMaxTriangles ? kMaxTriangles : count;
}

const ModelSpacePoint* CModelSpace::Corner(const ModelSpaceTriangle& triangle, int corner) const
{
    const int v = triangle.vertex[corner];
    return v >= 0 && v < kVertexCount ? &vertexPosition_[v] : nullptr;
}

int CModelSpace::IsPointInTriangle(double x, double y, int index) const
{
    if (index < 0 || index >= triangleCount_)
        return 0;
    const ModelSpaceTriangle& t = triangles_[index];
    for (int i = 0; i < 3; ++i) {
        const ModelSpacePoint* start = Corner(t, i);
        // A positive product puts the point on the outer side of the edge. For the edge (0,0) to
        // (1,0) of a triangle lying above it the normal is (0,-1): y = 0.2 gives -0.2 and passes,
        // y = -0.1 gives 0.1 and fails. Normals still at zero reject nothing.
        if (!start || (x - start->x) * t.normal[i].x + (y - start->y) * t.normal[i].y > 0.0)
            return 0;
    }
    return 1;
}

int CModelSpace::FindTriangle(double x, double y) const
{
    for (int i = 0; i < triangleCount_; ++i)
        if (IsPointInTriangle(x, y, i))
            return i;
    return -1;
}

int CModelSpace::ComputeTriangleNormals(int index)
{
    if (index < 0 || index >= triangleCount_)
        return 0;
    ModelSpaceTriangle& t = triangles_[index];
    const ModelSpacePoint* p[3] = {Corner(t, 0), Corner(t, 1), Corner(t, 2)};
    if (!p[0] || !p[1] || !p[2])
        return 0;
    const double cx = (p[0]->x + p[1]->x + p[2]->x) / 3.0;
    const double cy = (p[0]->y + p[1]->y + p[2]->y) / 3.0;
    for (int i = 0; i < 3; ++i) {
        const ModelSpacePoint& a = *p[i];
        const ModelSpacePoint& b = *p[(i + 1) % 3];
        ModelSpacePoint n{-(b.y - a.y), b.x - a.x};
        // The centroid is inside, so a normal pointing towards it is flipped; the vertices may
        // therefore be listed in either direction. The length is left as it is because only the
        // sign of the product is used.
        if ((cx - a.x) * n.x + (cy - a.y) * n.y > 0.0)
            n = {-n.x, -n.y};
        t.normal[i] = n;
    }
    return 0;
}

int CModelSpace::RemoveTriangle(int index)
{
    if (index < 0 || index >= triangleCount_)
        return 0;
    // Closing the gap keeps the order, but each later triangle's index drops by one, so indices
    // held by a caller go stale.
    for (int i = index + 1; i < triangleCount_; ++i)
        triangles_[i - 1] = triangles_[i];
    --triangleCount_;
    return 0;
}

int CModelSpace::InterpolateFrame(double x, double y, CPhonemeModel* model, CSmsFrame* out, double, int,
                                  int keepExcitation, int keepB)
{
    float nyquist = 0.0f;
    double framePeriod = 0.0;
    if (!model || !out || model->GetTemplateTiming(&nyquist, &framePeriod) != 0)
        return 0;
    const int index = FindTriangle(x, y);
    if (index < 0)
        return 0;
    const ModelSpaceTriangle& triangle = triangles_[index];
    const ModelSpacePoint* p[3] = {Corner(triangle, 0), Corner(triangle, 1), Corner(triangle, 2)};
    if (!p[0] || !p[1] || !p[2])
        return 0;

    // The apex lies alone on one side of the horizontal line through the point. Without one the point
    // sits on a vertex whose neighbours lie on one side; that vertex takes every role.
    int above = 0, below = 0, lastAbove = 0, lastBelow = 0;
    for (int k = 0; k < 3; ++k) {
        if (p[k]->y > y) {
            ++above;
            lastAbove = k;
        }
        if (p[k]->y < y) {
            ++below;
            lastBelow = k;
        }
    }
    int apex, t, d;
    if (above == 1 || below == 1) {
        apex = above == 1 ? lastAbove : lastBelow;
        // t and d become the two other corners: apex 0 gives 1 and 2, apex 1 gives 0 and 2, apex 2
        // gives 0 and 1.
        t = apex == 0 ? 1 : 0;
        d = apex == 2 ? 1 : 2;
    } else {
        apex = 0;
        for (int k = 0; k < 3; ++k)
            if (p[k]->y == y) {
                apex = k;
                break;
            }
        t = d = apex;
    }
    const ModelSpacePoint& pa = *p[apex];
    const ModelSpacePoint& pt = *p[t];
    const ModelSpacePoint& pd = *p[d];
    // The weight runs from 0 at the apex to 1 at the other corner; a horizontal edge gets 0
    // instead of a division by zero.
    const double w1 = pt.y - pa.y != 0.0 ? (y - pa.y) / (pt.y - pa.y) : 0.0;
    const double w2 = pd.y - pa.y != 0.0 ? (y - pa.y) / (pd.y - pa.y) : 0.0;

    // All five work frames start empty, so nothing of an earlier point reaches this one.
    for (int k = 0; k < 5; ++k)
        frames_[k].Clear(CSmsFrame::kComponentBits, 1);
    const int vertex[3] = {triangle.vertex[apex], triangle.vertex[t], triangle.vertex[d]};
    // Both rows of all three phonemes are checked before out is written, which is what leaves it
    // unchanged on failure.
    for (char row = 0; row < 2; ++row) {
        for (int v : vertex)
            if (!model->HasTemplate(row, v))
                return 0;
        if (!(keepExcitation && keepB))
            for (int k = 0; k < 3; ++k)
                frames_[k].AllocateExcitationResonances(row, 0, 1);
    }
    // out is an input first: its row 0 gain and its stored pitch become the gain offset and the
    // key for the vertex frames, so they are read before the last blend overwrites it.
    const float gainOffset = out->GetEpRRow(0).excitationGain;
    const float key = out->GetStoredPitch();
    for (int k = 0; k < 3; ++k)
        model->GetFrame(&frames_[k], vertex[k], gainOffset, kRowOneGainOffset, key, 0, keepB);

    const int sampleRate = TruncateToInt(2.0f * nyquist);
    // Rounded before the conversion: Nyquist 22050 and a period of 0.0058 s give 255.78, hence 256
    // and not 255.
    const int hop = TruncateToInt(std::round(2.0 * nyquist * framePeriod));
    frames_[0].Interpolate(&frames_[1], &frames_[3], kInterpolationMask, static_cast<float>(w1), 0, sampleRate, hop,
                           1.0f, 0, 0);
    frames_[0].Interpolate(&frames_[2], &frames_[4], kInterpolationMask, static_cast<float>(w2), 0, sampleRate, hop,
                           1.0f, 0, 0);
    // xa and xb are where the two edges cross the height of the point. With apex (0,0), corners
    // (0,2) and (4,2) and the point (1,1), both weights are 0.5, xa = 0, xb = 2 and along = 0.5.
    const double xa = pa.x + w1 * (pt.x - pa.x);
    const double xb = pa.x + w2 * (pd.x - pa.x);
    const double along = xb != xa ? (x - xa) / (xb - xa) : 0.0;
    frames_[3].Interpolate(&frames_[4], out, kInterpolationMask, static_cast<float>(along), 0, sampleRate, hop, 1.0f, 0,
                           0);
    return 0;
}
