// Processor features for the few loops that also come in a wider-vector form, chosen when the program
// runs (not by load-time resolvers, which run before the sanitizers are ready). All forms give the
// same results: the loops use no fused multiply-add (the build contracts none).
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define LUMEROS_WIDE_VECTORS __attribute__((target("avx2")))
inline bool HasWideVectors()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
// 512-bit vectors, for the loops that gain from them where the processor has them. These processors
// also fuse multiplies and adds, which would change the results: contraction stays off (clang has no
// per-function optimize attribute; its builds contract nothing anywhere, see CMakeLists.txt).
#if defined(__clang__)
#define LUMEROS_512_BIT_VECTORS __attribute__((target("avx2,avx512f,avx512dq,avx512vl,avx512bw")))
#else
#define LUMEROS_512_BIT_VECTORS                                                                                   \
    __attribute__((target("avx2,avx512f,avx512dq,avx512vl,avx512bw"), optimize("fp-contract=off")))
#endif
inline bool Has512BitVectors()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
    return has;
}
// Fused multiply-add instructions for the explicit std::fma of a loop, where the processor has them;
// every other expression stays unfused.
#if defined(__clang__)
#define LUMEROS_FUSED_MULTIPLY_ADD __attribute__((target("fma")))
#else
#define LUMEROS_FUSED_MULTIPLY_ADD __attribute__((target("fma"), optimize("fp-contract=off")))
#endif
inline bool HasFusedMultiplyAdd()
{
    static const bool has = __builtin_cpu_supports("fma");
    return has;
}
#else
#define LUMEROS_WIDE_VECTORS
inline bool HasWideVectors()
{
    return false;
}
#define LUMEROS_512_BIT_VECTORS
inline bool Has512BitVectors()
{
    return false;
}
#define LUMEROS_FUSED_MULTIPLY_ADD
inline bool HasFusedMultiplyAdd()
{
    return false;
}
#endif
