// The one-byte forms in which "FRM " bodies may store sinusoid and residual values: the byte a value
// is stored as, and the value a byte reads back as. The array forms give the same bytes and values as
// the single-value forms, a whole array at a time. Plain functions; nothing is owned.
#pragma once

struct SmsByteForm {
    // trunc((m + 100) * 1.27) for -100 < m <= 100 when the level is taken out of the magnitudes,
    // trunc((m + 100) * 2.54) for -100 < m <= 0 otherwise, else 0; 255 for no peak (10000).
    static unsigned char Magnitude(float m, bool levelTakenOut);
    // trunc(p * 255 / 2 pi), p taken into [0, 2 pi) first when negative; the low 8 bits.
    static unsigned char Phase(float p);
    // trunc((f - index) * 127.5), the low 8 bits: a partial's frequency as a multiple of the pitch.
    static unsigned char Frequency(float f, int index);

    static float MagnitudeOf(unsigned char b, bool levelTakenOut);
    static float PhaseOf(unsigned char b);
    static float FrequencyOf(unsigned char b, int index);

    // Entry i of the result is the form of entry i of the source (frequencies use index i).
    static void Magnitudes(const float* values, int n, bool levelTakenOut, unsigned char* bytes);
    static void Phases(const float* values, int n, unsigned char* bytes);
    static void Frequencies(const float* values, int n, unsigned char* bytes);
    static void MagnitudesOf(const unsigned char* bytes, int n, bool levelTakenOut, float* values);
    static void PhasesOf(const unsigned char* bytes, int n, float* values);
    static void FrequenciesOf(const unsigned char* bytes, int n, float* values);

    // The array forms use the widest vector code the processor has, up to a limit (kAvx2 unless
    // lowered), so that tests can compare every path; returns the level now in use.
    static constexpr int kNoVectors = 0;
    static constexpr int kSse2 = 1;
    static constexpr int kAvx2 = 2;
    static int LimitVectors(int level);
};
