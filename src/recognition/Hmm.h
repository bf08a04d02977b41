// A discrete hidden Markov model whose observations are codeword indices of several independent streams
// (the five streams of a codebook), the "HMM " chunk. Unit models of a phonetic dictionary hold
// probabilities; the composite models that trainers and aligners build for decoding hold their natural
// logarithms (-1e300 for log zero); the class itself does not interpret its numbers. A unit model is owned
// by its dictionary's unit, a composite model by the job that built it.
#pragma once

#include <memory>
#include <vector>

#include "core/Chunk.h"

class CCodebook;

class CHmm : public CChunk {
public:
    static constexpr int kTag = ChunkTag("HMM ");

    // Allocate(states, streams, sizes); (0, 0, null) makes an empty model.
    CHmm(int states, int streams, const int* sizes);
    // Five streams sized by the codeword counts of the codebook's streams, in stream order.
    CHmm(int states, const CCodebook* codebook);
    ~CHmm() override;

    // The registered factory of "HMM ": an empty model for ReadBody to fill.
    static std::unique_ptr<CChunk> CreateObject();

    // Free, then keep the counts and sizes; with states above 0 allocates the transition rows, the
    // output rows of every stream of size 1 or more and the initial vector, and resets them.
    void Allocate(int states, int streams, const int* sizes);
    // Every transition, output and initial value 0, initial[0] 1; nothing with no states.
    void Reset();
    // Frees the tables and sizes (state count 0 when there were states, stream count 0 when there were
    // streams).
    void Free();
    // Frees one stream's output rows and sets its size to 0; nothing without states or for an absent
    // stream.
    void FreeStream(signed char stream);
    // Gives stream `stream` (0 <= stream < stream count) size symbols with zeroed output rows; nothing
    // without states.
    void AllocateStream(int stream, int size);
    // A new model of the same shape, transitions and outputs, with the initial values of Reset.
    std::unique_ptr<CHmm> Clone() const;

    // State count, stream count, sizes; with states: transitions row by row, each present stream's
    // output rows state by state, initial values. 1 without an open file, else 0.
    int WriteBody(CChunkFile* file) override;
    // Replaces the model; counts that do not fit the record fail the read and leave an empty model.
    // 1 without an open file, else 0.
    int ReadBody(CChunkFile* file) override;

    int GetStateCount() const { return states_; }
    int GetStreamCount() const { return streams_; }
    // Number of symbols of stream m (0 <= m < stream count); 0 for an absent stream.
    int GetStreamSize(int m) const { return sizes_[static_cast<size_t>(m)]; }
    // transitions[i][j], probability of going from state i to state j.
    double& Transition(int i, int j) { return transitions_[static_cast<size_t>(i) * states_ + j]; }
    double Transition(int i, int j) const { return transitions_[static_cast<size_t>(i) * states_ + j]; }
    // outputs[m][i]: the probabilities of the symbols of stream m in state i; null for an absent stream.
    double* Outputs(int m, int i) { return OutputRow(m, i); }
    const double* Outputs(int m, int i) const { return const_cast<CHmm*>(this)->OutputRow(m, i); }
    double& Initial(int i) { return initial_[static_cast<size_t>(i)]; }
    double Initial(int i) const { return initial_[static_cast<size_t>(i)]; }

private:
    double* OutputRow(int m, int i);

    int states_ = 0;
    int streams_ = 0;
    std::vector<int> sizes_;
    std::vector<double> transitions_;          // states x states
    std::vector<std::vector<double>> outputs_; // per stream: states x size, empty for an absent stream
    std::vector<double> initial_;
};
