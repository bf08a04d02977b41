// Processor features for the few loops that also come in a wider-vector form, chosen when the program
// runs (not by load-time resolvers, which run before the sanitizers are ready). Both forms give the
// same results: the loops use no fused multiply-add.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define LUMEROS_WIDE_VECTORS __attribute__((target("avx2")))
inline bool HasWideVectors()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
// Eight doubles at a time, for the loops whose scalar form the compiler widens on its own. These
// processors also fuse multiplies and adds, which would change the results: contraction stays off.
#define LUMEROS_EIGHT_DOUBLE_VECTORS __attribute__((target("avx2,avx512f,avx512bw"), optimize("fp-contract=off")))
inline bool HasWidestVectors()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has;
}
#else
#define LUMEROS_WIDE_VECTORS
#define LUMEROS_EIGHT_DOUBLE_VECTORS
inline bool HasWideVectors()
{
    return false;
}
inline bool HasWidestVectors()
{
    return false;
}
#endif
