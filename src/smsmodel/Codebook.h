// The "CODB" vector-quantisation codebook: five streams (energy, delta energy, mel, delta mel, voiceness),
// each a list of codewords with per-dimension variances. Frames quantise their features against it; the
// recognition code trains, stores and owns codebooks (alone as ".cdb" files or inside dictionaries).
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "core/Chunk.h"

struct SmsFrameFeatures;

// One stream: `count` codewords of `dimension` values, codeword j being symbol j, and the variances that
// divide the quantiser's squared differences. A dimension of 0 or less marks an empty stream. Values are
// changed only through the setters, which keep the quantiser's search table in step.
class CodebookStream {
public:
    CodebookStream();
    ~CodebookStream();
    CodebookStream(const CodebookStream&) = delete;
    CodebookStream& operator=(const CodebookStream&) = delete;

    int GetDimension() const { return dimension_; }
    int GetCount() const { return count_; }
    // max(dimension, 0) values.
    const std::vector<double>& GetVariances() const { return variances_; }
    // Codeword j as dimension values; null for j outside 0..count - 1 or an empty stream.
    const double* GetCodeword(int j) const;

    // Copy as many values as the dimension holds (fewer leave the rest as they are).
    void SetVariances(const std::vector<double>& values);
    void SetCodeword(int j, const std::vector<double>& values);
    void SetCodeword(int j, const double* values);
    void SetCodewordValue(int j, int d, double value);
    // Sorts the codewords of a one-dimensional stream by value, smallest first, as the writer does.
    void SortOneDimensional();

    // The symbol of vector x (dimension values): the codeword with the smallest sum of
    // (x[d] - codeword[d])^2 / variance[d], the first of equal sums; -1 for an empty stream or one
    // without codewords, and when no sum is below 3e38.
    int FindNearest(const double* x) const;
    // FindNearest of `count` vectors stored one after another (dimension values each) into out.
    void FindNearest(const double* xs, int count, int* out) const;
    // That sum for codeword j, added up in dimension order.
    double WeightedDistance(const double* x, int j) const;

private:
    friend class CCodebook;
    struct SearchTable;

    void Reset(int dimension, int count);
    void Changed() { searchReady_.store(false, std::memory_order_release); }
    int FindNearestExhaustive(const double* x) const;
    // The number of sorted codeword values below x; the search given that number.
    int CountBelow(const double* x) const;
    int FindNearestOneDimensional(const double* x, int above) const;
    float PrepareSearch(const double* x, float* a, float* xn) const;
    int SettleCandidates(const double* x, const int* candidates, int found) const;
    bool FastVector(const double* x) const;
    const SearchTable& Table() const;

    int dimension_ = 0;
    int count_ = 0;
    std::vector<double> variances_;
    std::vector<double> codewords_; // count x dimension, codeword j from j * dimension

    // The quantiser's search table, built on the first search after a change (searches may run in
    // several threads at once; changes may not overlap searches).
    mutable std::unique_ptr<SearchTable> table_;
    mutable std::atomic<bool> searchReady_{false};
    mutable std::mutex tableLock_;
};

class CCodebook : public CChunk {
public:
    static constexpr int kTag = ChunkTag("CODB");
    static constexpr int kStreamCount = 5;
    enum Stream { Energy = 0, DeltaEnergy = 1, Mel = 2, DeltaMel = 3, Voiceness = 4 };

    CCodebook();
    ~CCodebook() override;

    // The registered factory of "CODB".
    static std::unique_ptr<CChunk> CreateObject();

    // Replaces a stream by zeroed variances and count zeroed codewords of the dimension (their values
    // are the caller's to set); 1 for a stream outside 0..4, else 0.
    int AllocateStream(unsigned char stream, int dimension, int count);
    // Empties every stream whose bit (1 << stream) is set; returns 0.
    int FreeStreams(unsigned char mask);

    // Stream by stream: dimension, variances, codeword count, codewords; a one-dimensional stream's
    // codewords are sorted by value first (also in memory). 1 without an open file, else 0.
    int WriteBody(CChunkFile* file) override;
    // Replaces all five streams; a count that does not fit the record fails the read and leaves the
    // codebook empty. 1 without an open file, else 0.
    int ReadBody(CChunkFile* file) override;

    // stream must lie in 0..kStreamCount - 1.
    const CodebookStream& GetStream(int stream) const { return streams_[stream]; }
    CodebookStream& GetStream(int stream) { return streams_[stream]; }

    // The quantiser uses the widest vector code the processor has (VectorLimit::k512BitVectors: sixteen
    // floats; SmsByteForm::kAvx2: eight), up to a limit (kSse2: four), so that tests can compare every
    // path; returns the level now in use.
    static int LimitVectors(int level);

    // "Energy", "Delta Energy", "Mel", "Delta Mel", "Voiceness"; null for another stream number.
    static const char* GetStreamName(int stream);
    // The feature word that component k of a stream's frame vector reads; -1 when it lies beyond the
    // features record.
    static int GetStreamWord(int stream, int k);
    // The stream's vector of one frame (dimension values, widened to double) into out; 1 when it does
    // not fit the features record, else 0.
    static int GetStreamVector(const SmsFrameFeatures& features, int stream, int dimension, double* out);

private:
    std::array<CodebookStream, kStreamCount> streams_;
};
