/*
 * Stores the tables of one model and carries them to and from a chunk file: transitions between
 * states, one output table per stream and the initial values. Both constructors and ReadBody go
 * through Allocate, which drops the old tables, sizes new ones and lets Reset set the starting
 * values. In a model with states, sizes_ and outputs_ have one entry per stream, even for a stream
 * without outputs. WriteBody and ReadBody must keep the same field order.
 */
#include "recognition/Hmm.h"

#include <algorithm>

#include "core/ChunkFile.h"
#include "smsmodel/Codebook.h"

CHmm::CHmm(int states, int streams, const int* sizes) : CChunk(kTag)
{
    Allocate(states, streams, sizes);
}

CHmm::CHmm(int states, const CCodebook* codebook) : CChunk(kTag)
{
    int sizes[CCodebook::kStreamCount] = {};
    // Without a codebook the sizes stay 0, which gives a model whose streams have no output
    // tables.
    for (int m = 0; codebook && m < CCodebook::kStreamCount; ++m)
        sizes[m] = codebook->GetStream(m).GetCount();
    Allocate(states, CCodebook::kStreamCount, sizes);
}

CHmm::~CHmm()
{
    Free();
}

std::unique_ptr<CChunk> CHmm::CreateObject()
{
    return std::make_unique<CHmm>(0, 0, nullptr);
}

void CHmm::Allocate(int states, int streams, const int* sizes)
{
    // This empties sizes_, so the sizes argument must not point into this model's own vector.
    Free();
    states_ = states;
    streams_ = streams;
    if (streams > 0)
        sizes_.assign(sizes, sizes + streams);
    if (states <= 0)
        return;
    const size_t n = static_cast<size_t>(states);
    transitions_.assign(n * n, 0.0);
    outputs_.assign(sizes_.size(), {});
    // A stream of size 0 keeps its empty table, so stream numbers still match the indices.
    for (size_t m = 0; m < sizes_.size(); ++m)
        if (sizes_[m] >= 1)
            outputs_[m].assign(n * static_cast<size_t>(sizes_[m]), 0.0);
    initial_.assign(n, 0.0);
    Reset();
}

void CHmm::Reset()
{
    if (states_ <= 0)
        return;
    std::fill(transitions_.begin(), transitions_.end(), 0.0);
    for (std::vector<double>& rows : outputs_)
        std::fill(rows.begin(), rows.end(), 0.0);
    std::fill(initial_.begin(), initial_.end(), 0.0);
    // All the initial weight goes to state 0. The early return above protects this access in a
    // model without states.
    initial_[0] = 1.0;
}

void CHmm::Free()
{
    if (states_ > 0) {
        transitions_ = {};
        outputs_ = {};
        initial_ = {};
        states_ = 0;
    }
    // Tested apart from the states, because a model can hold stream sizes without having any
    // state.
    if (streams_ > 0) {
        sizes_ = {};
        streams_ = 0;
    }
}

void CHmm::FreeStream(signed char stream)
{
    if (states_ <= 0 || stream < 0 || stream >= streams_ || sizes_[static_cast<size_t>(stream)] < 1)
        return;
    outputs_[static_cast<size_t>(stream)] = {};
    // The stream keeps its place with size 0, so later streams keep their numbers and
    // AllocateStream can fill it again.
    sizes_[static_cast<size_t>(stream)] = 0;
}

void CHmm::AllocateStream(int stream, int size)
{
    if (states_ <= 0 || stream < 0 || stream >= streams_ || size < 0)
        return;
    sizes_[static_cast<size_t>(stream)] = size;
    // Earlier outputs of the stream are lost, even if the size is unchanged.
    outputs_[static_cast<size_t>(stream)].assign(static_cast<size_t>(states_) * static_cast<size_t>(size), 0.0);
}

std::unique_ptr<CHmm> CHmm::Clone() const
{
    auto copy = std::make_unique<CHmm>(states_, streams_, sizes_.data());
    copy->transitions_ = transitions_;
    copy->outputs_ = outputs_;
    return copy;
}

double* CHmm::OutputRow(int m, int i)
{
    if (m < 0 || m >= static_cast<int>(outputs_.size()) || outputs_[static_cast<size_t>(m)].empty())
        return nullptr;
    // Rows lie one after another: for size 256, state 2 starts at 512. Only the stream is checked,
    // so the caller keeps i within the states.
    return outputs_[static_cast<size_t>(m)].data() + static_cast<size_t>(i) * sizes_[static_cast<size_t>(m)];
}

int CHmm::WriteBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    file->WriteInt(&states_);
    file->WriteInt(&streams_);
    // The sizes precede the tables because the reader needs them to know which output tables
    // follow and how long they are.
    if (streams_ > 0)
        file->WriteInts(sizes_.data(), streams_);
    if (states_ > 0) {
        file->WriteDoubles(transitions_.data(), static_cast<int>(transitions_.size()));
        for (const std::vector<double>& rows : outputs_)
            if (!rows.empty())
                file->WriteDoubles(rows.data(), static_cast<int>(rows.size()));
        file->WriteDoubles(initial_.data(), states_);
    }
    return 0;
}

int CHmm::ReadBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    // Done before reading, so a body that fails the checks leaves an empty model instead of the
    // old one.
    Free();
    int states = 0;
    int streams = 0;
    // A negative state count would be kept as the model's count (and summed by the groups).
    bool fits = file->ReadInt(&states) == 4 && states >= 0 && file->ReadInt(&streams) == 4;
    // A stream count that does not fit the file leaves this vector empty, and the next line then
    // fails the read before a large allocation.
    std::vector<int> sizes(fits && streams > 0 && file->CheckSize(streams, 4) ? static_cast<size_t>(streams) : 0);
    fits = fits && (streams <= 0 || (!sizes.empty() && file->ReadInts(sizes.data(), streams) == 4 * streams));
    if (fits && states > 0) {
        // Doubles of the tables: transitions, present streams' outputs, initial values; each step is
        // checked against what is left so that no product overflows.
        const long long n = states;
        // For 3 states and stream sizes 4 and 0 the tables need 9 + 12 + 3 = 24 doubles, or 192
        // bytes.
        long long room = file->GetBytesLeft() / 8;
        fits = n <= room / n;
        room -= fits ? n * n : 0;
        for (int size : sizes) {
            if (fits && size > 0) {
                fits = size <= room / n;
                room -= fits ? n * size : 0;
            }
        }
        fits = fits && n <= room;
    }
    if (!fits) {
        // A malformed body is reported through the file's error state, while the return value
        // stays 0; 1 means that the file was not open.
        file->SetError();
        return 0;
    }
    Allocate(states, streams, sizes.data());
    if (states > 0) {
        file->ReadDoubles(transitions_.data(), static_cast<int>(transitions_.size()));
        for (std::vector<double>& rows : outputs_)
            if (!rows.empty())
                file->ReadDoubles(rows.data(), static_cast<int>(rows.size()));
        file->ReadDoubles(initial_.data(), states_);
    }
    return 0;
}
