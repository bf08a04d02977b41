// A two-dimensional timbre map ("MS2D"): phonemes placed as vertices, triangles between them, and the
// EpR frame of any point inside a triangle interpolated from the frames of its three phonemes. The singer
// template owns one; the model-space window places the vertices and triangles. Nothing is stored in the
// chunk body.
#pragma once

#include <array>
#include <memory>

#include "core/Chunk.h"

class CPhonemeModel;
class CSmsFrame;

struct ModelSpacePoint {
    double x = 0.0;
    double y = 0.0;
};

// Three vertex indices; normal[i] belongs to the edge from vertex i to vertex (i + 1) mod 3 and points
// away from the triangle.
struct ModelSpaceTriangle {
    int vertex[3] = {0, 0, 0};
    ModelSpacePoint normal[3];
};

class CModelSpace : public CChunk {
public:
    static constexpr int kVertexCount = 256; // the vertex index is the phoneme index
    static constexpr int kMaxTriangles = 256;
    static constexpr int kFrameCount = 256;

    CModelSpace();
    ~CModelSpace() override;

    // 1 when the point lies inside or on triangle index, 0 otherwise or for an index outside the count.
    int IsPointInTriangle(double x, double y, int index) const;
    // The lowest-indexed triangle holding the point, -1 when none does.
    int FindTriangle(double x, double y) const;
    // Sets the outward edge normals of a triangle in use. Returns 0.
    int ComputeTriangleNormals(int index);
    // Moves the later triangles down over a triangle in use. Returns 0.
    int RemoveTriangle(int index);
    // out = the model's frames of the triangle's phonemes interpolated at (x, y) (pitch and both EpR
    // rows); out stays as it was without a model or template track, outside every triangle, or when a
    // vertex phoneme lacks a template. key and spare are not used. Returns 0.
    int InterpolateFrame(double x, double y, CPhonemeModel* model, CSmsFrame* out, double key, int spare,
                         int keepExcitation, int keepB);

    // The record has no body.
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;

    // Vertex and triangle access for the model-space window; null for an index outside the tables.
    int* GetVertexPlaced(int index);
    ModelSpacePoint* GetVertexPosition(int index);
    ModelSpaceTriangle* GetTriangle(int index);
    int GetTriangleCount() const { return triangleCount_; }
    // Clamped to 0..kMaxTriangles.
    void SetTriangleCount(int count);

private:
    // The vertex position of a triangle corner, null for a vertex index outside the table.
    const ModelSpacePoint* Corner(const ModelSpaceTriangle& triangle, int corner) const;

    std::array<int, kVertexCount> vertexPlaced_{};
    std::array<ModelSpacePoint, kVertexCount> vertexPosition_{};
    std::array<ModelSpaceTriangle, kMaxTriangles> triangles_{};
    int triangleCount_ = 0;
    // Frames 0 to 2 hold the vertex frames of an interpolation, 3 and 4 its edge frames.
    std::unique_ptr<CSmsFrame[]> frames_;
};

// The "MS2D" factory of the tag registry: a new empty model space.
std::unique_ptr<CChunk> CreateModelSpace();
