// Seeded uniform and normal random deviates. The generators keep one process-wide state
// (a shuffle table and a spare normal deviate); the caller owns the seed and passes it by
// pointer. A sequence is reproducible when one thread draws from it. CRandomGenerator is
// an empty object that callers create around their use of the functions.
#pragma once

class CRandomGenerator {
public:
    CRandomGenerator() = default;
    virtual ~CRandomGenerator() = default;
};

// Uniform deviate in (0, 1): minimal standard generator (16807 mod 2^31 - 1) with a
// 32-entry Bays-Durham shuffle. A seed <= 0 (or the first call) restarts the sequence.
double RandomUniform(long* seed);

// Normal deviate (mean 0, variance 1) by the polar method; the second value of each pair
// is kept for the next call. A negative seed restarts the generator and drops that value.
double RandomGaussian(long* seed);
