// Break-point envelope, the "ENV " chunk: a value that changes along an axis, held either as a
// point list over x = 0 .. 1 (linear, step or cubic interpolation) or as an array of samples
// indexed by number. Owned by whoever holds it (parameter sets, frames, regions, editors);
// combining operations write into a result envelope owned by the caller.
#pragma once

#include <memory>
#include <vector>

#include "core/Chunk.h"

class CEnvelope : public CChunk {
public:
    static constexpr int kTag = ChunkTag("ENV ");

    // Storage kinds.
    static constexpr signed char kStorageNone = 0;
    static constexpr signed char kStorageSeparatePoints = 1;
    static constexpr signed char kStorageSamples = 2;
    static constexpr signed char kStorageContiguousPoints = 3;
    // Value kinds.
    static constexpr signed char kFloatValues = 1;
    static constexpr signed char kIntegerValues = 2;
    // Interpolation kinds.
    static constexpr signed char kLinear = 1;
    static constexpr signed char kStep = 2;
    static constexpr signed char kCubic = 3;
    // An x of exactly this value given to AddPoint sets the whole envelope to one value.
    static constexpr double kWholeEnvelope = 123456.0;

    struct Point {
        double x;
        float y;
    };

    CEnvelope();
    explicit CEnvelope(int kind);
    ~CEnvelope() override;

    // The registered factory of "ENV ".
    static std::unique_ptr<CChunk> CreateObject();

    // The "ENV " body: flags, data length, range, default, then a single value, points or samples.
    // 4 without a file. Reading also gives kChunkBadRecord for a body whose data does not fit its
    // record or its shape (the envelope is then left unchanged). Writing stores what reading gives
    // back: samples as reading sets them, and a constant list as one value only when reading keeps it.
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;

    // Presets by kind 0 .. 10; 2 for a kind outside that range.
    virtual int ConfigureForKind(signed char kind);
    // The same preset with room for count points or samples (as Configure's count).
    int ConfigureForKind(signed char kind, int count);
    // Drops the data and sets kinds, range and default; a point list gets max(count, 2) points.
    virtual int Configure(signed char storageKind, signed char valueKind, signed char interpolationKind, float rangeMin,
                          float rangeMax, float defaultValue, int count, int uniformSpacing, int floorGuard);
    // Flat at the default value (two points, or every sample).
    int Reset();
    // Count 0; keepStorage 0 also releases the memory.
    int Clear(int keepStorage);
    int CopyTo(CEnvelope* destination) const;
    std::unique_ptr<CEnvelope> Clone() const;
    // Evenly spaced points (or samples) with the given values, not clamped.
    int SetUniformValues(const float* values, int n);
    // The same with point i at x = i * spacing (sample arrays take the values alone).
    int SetUniformValues(const float* values, int n, double spacing);
    // SetUniformValues(values.data(), values.size()) on a sample array, taking over the vector's storage
    // (values is left with this envelope's old storage); other storages copy.
    int TakeUniformValues(std::vector<float>& values);
    // Room for n points of a point list without reallocation; the values stay as they are.
    void ReservePoints(int n);

    float GetValue(double x) const;
    // GetValue at each of count x into out, the points found by walking on while the x rise (any x
    // order reads right; rising x read fastest).
    void GetValues(const double* x, float* out, int count) const;
    // sum[i] += GetValue(x[i]) for count x, read as GetValues.
    void AddValues(const double* x, double* sum, int count) const;
    // Clamps (and truncates for integer kind) y; x = kWholeEnvelope makes the envelope constant.
    int AddPoint(double x, float y);
    // AddPoint(x[i], y[i]) for i = 0 .. count - 1, with the points that fall past the last inner point
    // of a point list appended as one run.
    int AddPoints(const double* x, const float* y, int count);
    // The same, at once: on a point list from 0 to 1 whose inner points rise, the points are sorted in
    // and merged (the last of equal x winning), which costs no more for points spread over the whole
    // list than for appended ones; other envelopes take them one at a time.
    int MergePoints(const double* x, const float* y, int count);
    int SetValueAt(int index, float y);
    float GetValueAt(int index) const;
    // The sample at an index the caller derived from x, with GetValue's edges at x: 0 unless sampled,
    // sample 0 for x <= 0, the last sample (or the default past an auto-extending end) from count - 1 on.
    float GetSampleAt(double x, int index) const;
    int GetPoint(int index, double* x, float* y) const;

    int FindNearestPoint(double x) const;
    // Index of the point that starts the segment holding x.
    int FindSegment(double x) const;
    // Number of points strictly inside (x0, x1); *first = the first point after x0.
    int CountPointsInRange(double x0, double x1, int* first) const;
    int GetNearestPoint(double x, int* index, double* px, float* py) const;
    int SetPointX(int index, double x);
    int DeletePoint(int index);
    int DeletePointsInRange(double x0, double x1);
    // Ascending sort of a sample array; 1 for point lists.
    int SortSamples();
    int AddConstant(float c);

    // Statistics. 0 done, 1 bad range or unsupported storage (means), 2 unsupported storage,
    // 5 empty envelope or nothing found.
    int GetMean(double x0, double x1, float* mean) const;
    int GetMeanMagnitude(double x0, double x1, float* mean) const;
    int GetMaximum(float* value, double* x, double x0, double x1, int* index) const;
    int GetMinimum(float* value, double* x, double x0, double x1) const;
    int GetAveragePointInRange(float* meanX, float* meanY, double x0, double x1) const;
    // The same, walking from point *start on: none of the points before it lies at or above x0 or above
    // x1 (0 holds for any range). *start becomes the first point at or above x0 the walk met, a start
    // for a next range that begins no lower.
    int GetAveragePointInRange(float* meanX, float* meanY, double x0, double x1, int* start) const;
    // The envelope read as a distribution over x.
    int GetHistogramMeanDeviation(float* mean, float* deviation) const;
    int FindHighestPeak(float* value, float* drop, double* x, double x0, double x1, int* index) const;
    // Raises the points after each peak to a masking floor that falls with distance (xScale: x to Hz).
    int ApplyMaskingSpread(float xScale);

    // Combination; this is the first operand. 0 done, 2 unsupported storage or creation failed,
    // 3 empty range, 6 missing or too short map or inner envelope, 7 operands not uniformly spaced alike.
    // result = this + (other - this) * w, w from weightCurve at x when given, else weight.
    int Interpolate(const CEnvelope* other, CEnvelope* result, float weight, const CEnvelope* weightCurve) const;
    int WeightedSum(const CEnvelope* other, CEnvelope* result, float weightThis, float weightOther) const;
    // result(x) = this(inner(x)) at this envelope's break points.
    int ComposeWith(const CEnvelope* inner, CEnvelope* result) const;
    // Mixes along the morphed axis weightThis * mx + weightOther * my of the map's points (mx, my).
    int MorphAlongMap(const CEnvelope* other, CEnvelope* result, float weightThis, float weightOther,
                      const CEnvelope* map) const;
    // Merges both break-point sets along the morphed axis; step > 0 resamples on that grid.
    // The inputs are left unchanged.
    int MorphAlongMapResampled(const CEnvelope* other, CEnvelope* result, float weightThis, float weightOther,
                               const CEnvelope* map, double step) const;
    // Copies this into result and then multiplies by factor, adds addend and overrides with the positive
    // values of override, each pass from x0 up to the first break point at or after x1; points below
    // x0 keep their values. Any of the three may be null.
    int MultiplyInRange(const CEnvelope* factor, const CEnvelope* addend, const CEnvelope* override, double x0,
                        double x1, CEnvelope* result) const;
    // Time warp by segment end times (sourceEnds, destinationEnds: segmentCount each).
    int WarpBySegments(int lastSegment, int segmentCount, const double* sourceEnds, const double* destinationEnds,
                       CEnvelope* result, float timeScale) const;
    // Make a new envelope holding the result; on failure *out is null and 2 is returned.
    int CreateInterpolated(const CEnvelope* other, std::unique_ptr<CEnvelope>* out, float weight,
                           const CEnvelope* weightCurve) const;
    int CreateWeightedSum(const CEnvelope* other, std::unique_ptr<CEnvelope>* out, float weightThis,
                          float weightOther) const;
    int CreateMultipliedInRange(const CEnvelope* factor, const CEnvelope* addend, const CEnvelope* override, double x0,
                                double x1, std::unique_ptr<CEnvelope>* out) const;

    signed char GetStorageKind() const { return storageKind_; }
    signed char GetValueKind() const { return valueKind_; }
    signed char GetInterpolationKind() const { return interpolationKind_; }
    float GetRangeMin() const { return rangeMin_; }
    float GetRangeMax() const { return rangeMax_; }
    // The range later values are clamped to (the maximum never below the minimum); stored values stay.
    void SetRange(float minimum, float maximum)
    {
        rangeMin_ = minimum;
        rangeMax_ = maximum < minimum ? minimum : maximum;
    }
    float GetDefaultValue() const { return defaultValue_; }
    bool IsPointList() const
    {
        return storageKind_ == kStorageSeparatePoints || storageKind_ == kStorageContiguousPoints;
    }
    bool IsSampleArray() const { return storageKind_ == kStorageSamples; }
    // Points of a point list, samples of a sample array, 0 when nothing is stored.
    int GetCount() const;
    int GetPointCount() const { return IsPointList() ? static_cast<int>(points_.size()) : 0; }
    // The points of a point list in x order (GetPointCount of them); valid until the envelope changes.
    const Point* GetPoints() const { return points_.data(); }
    // Whether the points stand in x order (std::is_sorted by x), kept by every change of the points.
    bool ArePointsSorted() const { return pointsSorted_; }
    int GetSampleCount() const { return IsSampleArray() ? static_cast<int>(samples_.size()) : 0; }
    // The samples of a sample array (GetSampleCount of them); valid until the envelope changes.
    const float* GetSamples() const { return samples_.data(); }
    // 1 after Configure until a value or position is set.
    int IsUntouched() const { return untouched_; }
    // Owners that add break points as part of a default mark the result untouched again.
    void SetUntouched(int untouched) { untouched_ = untouched; }
    int GetFloorGuard() const { return floorGuard_; }
    int IsUniformlySpaced() const { return uniformSpacing_; }
    int GetAutoExtend() const { return autoExtend_; }
    // Form of point values in a stored body: 0 floats, 1 8-bit values, 2 16-bit values.
    signed char GetFilePrecision() const { return filePrecision_; }
    void SetFilePrecision(signed char precision) { filePrecision_ = precision; }

private:
    // An exact copy (every field) that an operation reads when its result is also its operand.
    static std::unique_ptr<CEnvelope> Snapshot(const CEnvelope& source);
    static const CEnvelope* Unaliased(const CEnvelope* operand, const CEnvelope* result,
                                      std::unique_ptr<CEnvelope>* hold);
    float ClampValue(float y) const;
    // Halves [1, n) down to a window [lo, *hi) of at most five candidates; returns lo.
    int SearchWindow(double x, int* hi) const;
    // First point from index 1 with x < x_j (or x <= x_j); -1 when none.
    int FirstPointAbove(double x, bool orEqual) const;
    bool FindMeanSpan(double x0, double* x1, int* t, int* u) const;
    int FindExtreme(bool maximum, float* value, double* x, double x0, double x1, int* index) const;
    float InterpolateSegment(int i, double x, double t, bool searched) const;
    // GetValues and AddValues: into out, or added into sum.
    void ReadValues(const double* x, int count, float* out, double* sum) const;
    float GetSampleValue(double x) const;
    int AddPointToList(double x, float y);
    // Whether AddPointToList puts a point at x just before the last point, after the inner point at innerX.
    bool AppendsBeforeLast(double x, double innerX) const;
    int AddPointToSamples(double x, float y);
    void InsertPoint(int index, double x, float y);
    int RemovePoints(int first, int count);
    // Recomputes pointsSorted_ over the whole list.
    void NoteOrder();
    // Updates pointsSorted_ after a change that touched only the neighbour pairs (k, k + 1), k = first .. last.
    void NoteOrderOfPairs(int first, int last);
    // Calls NoteOrder on an envelope when it leaves scope (operations with many exits).
    struct OrderKeeper;

    signed char storageKind_ = kStorageNone;
    signed char valueKind_ = 0;
    signed char interpolationKind_ = 0;
    float rangeMin_ = 0.0f;
    float defaultValue_ = 0.0f;
    float rangeMax_ = 0.0f;
    int untouched_ = 0;
    int floorGuard_ = 0;
    int uniformSpacing_ = 0;
    std::vector<Point> points_;  // both point storages
    bool pointsSorted_ = true;   // std::is_sorted of points_ by x
    std::vector<float> samples_; // sample array; the x of sample i is i
    int autoExtend_ = 1;
    signed char filePrecision_ = 0;
};
