// What analysis-match-morph asks of its engine: it follows the phonetic units of a reference
// track frame by frame with an aligner and synthesises the morphed output, appending the output
// generic to the SMS file it was made with. The analysis-match-morph processor of the
// recognition layer is the engine; until it exists the application makes none, and tests script
// one. The workspace manager owns an engine for one run.
#pragma once

#include <functional>
#include <memory>

class CPhoneticDictionary;
class CSmsFile;
class CSmsFrame;
class CSmsTrack;
class CSound;
class CSynthesisParams;

// An active unit of the aligner: the reference region it follows and one value per model state.
struct MatchMorphActiveUnit {
    int RegionIndex = 0;
    const double* StateValues = nullptr;
    int StateCount = 0;
};

// A phonetic segment the engine found in the user's sound.
struct MatchMorphSegment {
    unsigned char PhonemeCode = 0;
    double StartTime = 0.0; // seconds
};

class MatchMorphEngine {
public:
    virtual ~MatchMorphEngine() = default;
    // One analysed frame (a full copy, the engine's to keep): advances the aligner and
    // synthesises the matching model frame.
    virtual void ProcessFrame(std::unique_ptr<CSmsFrame> frame) = 0;
    // The reference time (seconds) the aligner has reached.
    virtual double GetReferenceTime() const = 0;
    virtual int GetActiveUnitCount() const = 0;
    virtual MatchMorphActiveUnit GetActiveUnit(int index) const = 0;
    virtual int GetSegmentCount() const = 0;
    virtual MatchMorphSegment GetSegment(int index) const = 0;
};

// What an engine is made with.
struct MatchMorphSetup {
    CSynthesisParams* Params = nullptr;
    CSmsTrack* ReferenceTrack = nullptr;
    CPhoneticDictionary* Dictionary = nullptr;
    CSmsFile* File = nullptr;                       // receives the output generic
    std::unique_ptr<CSound>* OutputSound = nullptr; // receives the output sound
};

using MatchMorphEngineMaker = std::function<std::unique_ptr<MatchMorphEngine>(const MatchMorphSetup&)>;
