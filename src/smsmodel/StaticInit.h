// The program's start-up object: `main` and the tests create one before anything else and destroy it
// last. It registers every chunk class in the registry's fixed order, builds the global locks, the
// progress object and the two FFT plan tables, and destroys what it built in the reverse order. Objects
// of the layers above this library (the application, the plot windows' locks, the synthesis lock, their
// chunk classes) are kept as slots of the same ordered table: the caller hands them in and they are
// built and destroyed at their own step. Nothing here reads a file or shows a window.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/ChunkRegistry.h"

class CFftPlanTable;

class CStaticInit {
public:
    // Construction order; destruction runs backwards.
    enum Step {
        kModelSpaceRegistration, // "MS2D"
        kPlotDrawLock,           // the lock that serialises plot-window drawing
        kEarlyRegistrations,     // "ARR " .. "HMM "
        kProgressObject,         // the receiver of some message boxes, never shown
        kModelRegistrations,     // "PHDC" .. "RGN "
        kResidualPlanTable,      // plans of the residual analysis
        kApplication,            // the application object
        kSoundRegistration,      // "SND "
        kWaveformLocks,          // the two-channel, then the one-channel waveform window's lock
        kSpectralPlanTable,      // plans of the spectral engine
        kSynthesisLock,          // the workspace manager's synthesis lock
        kStepCount
    };

    // Builds a layer's object at its step and returns what destroys it (may be empty).
    using SlotBuilder = std::function<std::function<void()>()>;

    struct Slots {
        // Chunk classes of the layers above; each is registered at its tag's step.
        std::vector<CChunkRegistration> chunkClasses;
        // Objects of the layers above, built after this library's own part of the step.
        std::array<SlotBuilder, kStepCount> objects;
    };

    CStaticInit();
    explicit CStaticInit(Slots slots);
    ~CStaticInit();
    CStaticInit(const CStaticInit&) = delete;
    CStaticInit& operator=(const CStaticInit&) = delete;

    // The registry table index range [first, last) of a registration step; empty for other steps.
    static std::pair<int, int> RegistrationRange(Step step);

    // The plan tables of the living start-up object; without one, tables built on first use.
    static const CFftPlanTable& ResidualPlanTable();
    static const CFftPlanTable& SpectralPlanTable();

private:
    void Build(Step step);
    void RegisterRange(Step step);

    Slots slots_;
    std::unique_ptr<CFftPlanTable> residualPlans_;
    std::unique_ptr<CFftPlanTable> spectralPlans_;
    std::vector<std::function<void()>> destroyers_; // in construction order
};
