#include "smsmodel/Codebook.h"

CCodebook::CCodebook() : CChunk(kTag)
{
}

CCodebook::~CCodebook() = default;

int CCodebook::AllocateStream(unsigned char stream, int dimension, int count)
{
    if (stream >= kStreamCount)
        return 1;
    FreeStreams(static_cast<unsigned char>(1u << stream));
    CodebookStream& s = streams_[stream];
    s.dimension = dimension;
    s.count = count;
    const int d = dimension > 0 ? dimension : 0;
    s.variances.assign(d, 0.0);
    s.codewords.assign(count > 0 ? count : 0, std::vector<double>(d, 0.0));
    return 0;
}

int CCodebook::FreeStreams(unsigned char mask)
{
    for (int s = 0; s < kStreamCount; ++s) {
        if (mask & (1u << s))
            streams_[s] = CodebookStream{};
    }
    return 0;
}
