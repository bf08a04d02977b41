// The limit on the vector forms of a family of loops: each form gives the same results, and tests lower
// the limit to compare them all. The level in use is the smaller of the limit and the widest form the
// processor runs; asking for it costs one relaxed atomic load. One static object per family owns it.
#pragma once

#include <algorithm>
#include <atomic>

#include "core/CpuFeatures.h"

class VectorLimit {
public:
    // Vector forms, narrowest first.
    static constexpr int kNoVectors = 0;
    static constexpr int kBaseVectors = 1;   // 128-bit, which every x86-64 processor has (SSE2)
    static constexpr int kWideVectors = 2;   // 256-bit (AVX2)
    static constexpr int k512BitVectors = 3; // AVX-512

    explicit constexpr VectorLimit(int limit = k512BitVectors) : limit_(limit) {}
    VectorLimit(const VectorLimit&) = delete;
    VectorLimit& operator=(const VectorLimit&) = delete;

    // Sets the limit; returns the level now in use.
    int Limit(int level)
    {
        limit_.store(level, std::memory_order_relaxed);
        return Level();
    }
    int Level() const { return std::min(Widest(), limit_.load(std::memory_order_relaxed)); }
    bool UsesWide() const { return Level() >= kWideVectors; }
    bool Uses512() const { return Level() >= k512BitVectors; }
    // The form of a loop for the level in use: the plain one, the 256-bit one or the 512-bit one.
    template <typename Form> Form FormInUse(Form plain, Form wide, Form widest) const
    {
        const int level = Level();
        return level >= k512BitVectors ? widest : level >= kWideVectors ? wide : plain;
    }

    // The widest form the processor runs.
    static int Widest()
    {
#if defined(__SSE2__)
        static const int level = !HasWideVectors() ? kBaseVectors : Has512BitVectors() ? k512BitVectors : kWideVectors;
        return level;
#else
        return kNoVectors;
#endif
    }

private:
    std::atomic<int> limit_;
};
