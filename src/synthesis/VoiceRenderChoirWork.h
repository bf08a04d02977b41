// What one rendered voice's choir harmonics are worked out in: the scratch of the choir voices'
// regions and levels, the planned call, and, when the voices of a frame are rendered on several
// threads, the record of the additions into the shared bus spectra (made in the order of one voice,
// carried out later in the order of the voices, so that every sum is formed as on one thread).
// Owned by the voice renderer (one per voice) or the synthesiser (its own calls).
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "synthesis/VoiceEffectState.h"

class CEnvelope;
class CSmsFrame;
struct ChoirTemplate;

struct VoiceRenderChoirWork {
    // Per voice and harmonic: target frequency, shift and bins of the moved region.
    struct Region {
        double E = 0.0, M = 0.0;
        int from = 0, to = 0;
    };
    std::vector<Region> regions;
    std::vector<double> levels;
    std::vector<double> readX, mapped, sums;
    std::vector<float> readY;
    std::vector<int> used;
    // Per harmonic of one voice: target frequency, shift, centre and region bins; per voice and harmonic:
    // the phase each renders with.
    std::vector<double> e, m, centre, phaseNow;
    std::vector<int> from, to;
    std::array<std::vector<float>, 2> shapeLevels;

    // Recording: when set, the bus additions go into terms (zero, then added to as the bus would be).
    bool record = false;
    struct Addition {
        float* real;
        float* imag;
        int lo;
        int count;
        size_t at; // count real terms, then count imaginary ones
    };
    std::vector<Addition> additions;
    std::vector<float> terms;
    // Room for the terms of bins lo .. hi - 1 of real / imag (at least one bin); its place for Terms.
    size_t Reserve(float* real, float* imag, int lo, int hi);
    // The real terms of the addition at that place, indexed by bin; its imaginary ones follow at
    // + (hi - lo). Valid until the next Reserve.
    float* Terms(size_t at, int lo) { return terms.data() + at - lo; }
    // The recorded additions carried out in their order, and forgotten.
    void Replay();
    void ClearRecord();

    // The planned call (AddChoirHarmonics with defer set plans the voices and moves the phase tables;
    // the synthesiser's RenderPlannedChoir adds the levels and regions later, on any thread).
    struct VoicePlan {
        bool active = false;
        const ChoirTemplate* choirTemplate = nullptr;
        int shapeIndex = 0;
        SpectrumPair* bus = nullptr;
        SpectrumPair* rightBus = nullptr;
        int index = 0;
        const CSmsFrame* frame = nullptr;
        const CSmsFrame* lastFrame = nullptr; // the loop's last frame when it restarts here
        const float* phaseSteps = nullptr;    // the frame's, between its residual bins
        float meanPitch = 0.0f;
    };
    bool defer = false;
    bool pending = false; // planned, the levels and regions still to come
    std::array<VoicePlan, kChoirVoiceCount> plans;
    std::array<int, kChoirVoiceCount> usedCounts{};
    const int* harmonics = nullptr; // borrowed until the planned call is rendered
    int count = 0;
    CSmsFrame* output = nullptr;
    std::array<CEnvelope*, 25> history{};
};
