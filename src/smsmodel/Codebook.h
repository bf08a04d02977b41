// The "CODB" vector-quantisation codebook set: five streams (energy, delta energy, mel, delta mel,
// voiceness), each a list of codewords with per-dimension variances. Frames quantise their features
// against it; the recognition code builds, trains, stores and owns codebooks.
#pragma once

#include <array>
#include <vector>

#include "core/Chunk.h"

// One stream: codeword j is symbol j; a dimension of 0 or less marks an empty stream.
struct CodebookStream {
    int dimension = 0;
    std::vector<double> variances;              // dimension entries, divisors of the squared differences
    int count = 0;                              // codeword count
    std::vector<std::vector<double>> codewords; // count vectors of dimension entries
};

class CCodebook : public CChunk {
public:
    static constexpr int kTag = ChunkTag("CODB");
    static constexpr int kStreamCount = 5;
    enum Stream { Energy = 0, DeltaEnergy = 1, Mel = 2, DeltaMel = 3, Voiceness = 4 };

    CCodebook();
    ~CCodebook() override;

    // Replaces a stream by zeroed variances and count zeroed codewords of the dimension (their values
    // are the caller's to set); 1 for a stream outside 0..4, else 0.
    int AllocateStream(unsigned char stream, int dimension, int count);
    // Empties every stream whose bit (1 << stream) is set; returns 0.
    int FreeStreams(unsigned char mask);

    // stream must lie in 0..kStreamCount - 1.
    const CodebookStream& GetStream(int stream) const { return streams_[stream]; }
    CodebookStream& GetStream(int stream) { return streams_[stream]; }

private:
    std::array<CodebookStream, kStreamCount> streams_;
};
