// Trains the unit models of a phonetic dictionary from recordings whose frames carry codeword indices:
// a flat start from files cut into one region per unit, an estimation from files cut into one region
// per model state, Viterbi segmentation of a file against the chain of its transcription's unit models
// (writing one region per state into the file's track) with count accumulation, re-estimation from the
// counts, and the training loop that repeats both until the total log-probability stops growing.
// A collection is an SMS file whose generics are the training files (track 0 of each); an optional
// observation file holds, per generic, one track with one region carrying every frame of that file.
// The trainer shares (and writes) the dictionary's unit models; it touches no widget: progress goes to
// a progress sink or nowhere, refused files are reported through the message sink.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "recognition/Hmm.h"

class CCodebook;
class CPhoneticDictionary;
class CSmsFile;
class CSmsTrack;
namespace platform {
class ProgressSink;
}

class CHmmTrainer {
public:
    static constexpr int kStreams = 5;
    static constexpr double kLogZero = -1e300;
    // A Viterbi pass holding more back pointers than this refuses its file.
    static constexpr long long kMaxTrellisCells = 1LL << 27;

    // Occupancy: one int per state of each unit (frames assigned to the state).
    using Occupancy = std::vector<std::vector<int>>;
    using Observation = std::array<int, kStreams>;

    // The chain model of one file's unit sequence, log domain: per composite state its unit, its state
    // within the unit, and the logarithms of its self and forward transitions (the forward transition of
    // a unit's last state leads to the next unit's first state).
    struct Composite {
        std::vector<int> unit;
        std::vector<int> state;
        std::vector<double> self;
        std::vector<double> forward;
        std::vector<int> unitFirst; // first composite state of each unit of the sequence
        std::vector<double> initial;
        // Log outputs of each unit used, stream by stream, state-major rows.
        std::vector<std::array<std::vector<double>, kStreams>> logOutputs; // indexed by unit code
        int GetStateCount() const { return static_cast<int>(unit.size()); }
    };

    // Which curve table the Energy stream's heuristic rows come from.
    enum EnergyTable { kTrainerCurves = 0, kAlignerCurves = 1 };

    // selection: five flags in stream order (Energy, Delta Energy, Mel, Delta Mel, Voiceness); null for
    // all five.
    CHmmTrainer(CPhoneticDictionary* dictionary, const int* selection);
    ~CHmmTrainer();
    CHmmTrainer(const CHmmTrainer&) = delete;
    CHmmTrainer& operator=(const CHmmTrainer&) = delete;

    void SetEstimationCollection(CSmsFile* collection, CSmsFile* observations);
    void SetDatabaseCollection(CSmsFile* collection, CSmsFile* observations);

    // Flat start from one region per unit (also fills the duration and energy histograms). Returns 0.
    int EstimateInitialModels(CSmsFile* collection, CSmsFile* observations, platform::ProgressSink* progress);
    // Estimation from one region per model state. Returns 0.
    int EstimateFromStateSegmentation(CSmsFile* collection, CSmsFile* observations, platform::ProgressSink* progress);
    // The chain model of a unit sequence into the composite-model field; 1 (nothing built) when a code
    // is no unit with a model fitting the trainer's streams.
    int BuildCompositeModel(const std::vector<unsigned char>& units);
    // Viterbi segmentation of file `file` of the estimation (estimation set) or database collection
    // against the composite model: one region per model state written into the file's track, counts
    // added. 0 done; 1 the file was refused (message shown, nothing counted, track unchanged).
    int SegmentAndReestimate(int file, Occupancy& occupancy, int estimation, const CSmsTrack* constraint,
                             platform::ProgressSink* progress);
    // Counts to probabilities; clears counts and occupancies. Returns 0.
    int ReestimateModels(Occupancy& occupancy);
    // Database pass (and, without singlePass, estimation pass and re-estimation) until the gain of a
    // pass is 0.001 or less. Returns 0.
    int Train(int singlePass);
    // Told before each file of a pass: its position in the pass, whether it is an estimation file, and
    // its index in its collection.
    using FileStep = std::function<void(int position, bool estimation, int file)>;
    // One pass of Train: Viterbi segmentation and counting of every database file (the selected one only
    // when one is selected), then, unless databaseOnly, of every estimation file constrained by its own
    // regions, whose per-state regions are merged back into one region per unit. No re-estimation. The
    // pass total.
    double TrainPass(Occupancy& occupancy, bool databaseOnly, const FileStep& step = {});

    // The trellis of the composite model. AllocateViterbi(frames) resets it; Viterbi fills back pointers,
    // path and total (kLogZero when the last state is not reached at the last frame).
    int AllocateViterbi(int frames);
    int Viterbi(int frames, const std::vector<Observation>& observations, const CSmsTrack* constraint);
    int FreeViterbi(int frames);

    // Merges every region of the track into its last one, as removing the first region again and again
    // with its frames given to the next would, but in halving rounds (each region gives its frames to its
    // right neighbour), so that a round moves every frame once instead of the growing merged region at
    // every step.
    static void MergeIntoLastRegion(CSmsTrack& track);

    // The heuristic Energy row of a unit: the unit's curve read at 0.0005 x each codeword's first
    // component, normalised to sum 1; empty when the codebook's Energy stream has no codewords.
    static std::vector<double> EnergyRow(const CCodebook& codebook, const char* unitName, EnergyTable table);

    double GetTotal() const { return total_; }
    int GetSelectedDatabaseFile() const { return selectedDatabaseFile_; }
    void SetSelectedDatabaseFile(int file) { selectedDatabaseFile_ = file; }
    int GetStreamSize(int m) const { return sizes_[static_cast<size_t>(m)]; }
    int GetUnitCount() const { return unitCount_; }
    const Composite& GetComposite() const { return composite_; }
    const std::vector<int>& GetBestPath() const { return path_; }
    CHmm* GetCountModel(int unit) const { return counts_[static_cast<size_t>(unit)].get(); }
    Occupancy& GetOccupancy() { return occupancy_; }
    // Total of each database pass of the last Train, in order.
    const std::vector<double>& GetPassTotals() const { return passTotals_; }
    // Texts of the files refused since construction.
    const std::vector<std::string>& GetRefusals() const { return refusals_; }

private:
    // The frames of a file's regions as observations, or a refusal text.
    bool GatherObservations(const CSmsFile* collection, const CSmsFile* observationFile, int file,
                            std::vector<int>* regionFrames, std::vector<Observation>* observations,
                            std::string* refusal) const;
    bool UnitFits(int unit) const;
    bool ObservationFits(const Observation& o, std::string* refusal) const;
    void Refuse(const std::string& text);
    void RefuseSequence(int file);
    void ResetUnitsForEstimation(bool histograms);
    int Estimate(CSmsFile* collection, CSmsFile* observations, platform::ProgressSink* progress, bool perState);
    void NormaliseUnits(const Occupancy& occupancy, bool clearCounts, bool estimated);
    // The unit sequence of a file's track: its transcription, else its regions' codes.
    static std::vector<unsigned char> UnitSequence(const CSmsTrack& track);

    CPhoneticDictionary* dictionary_;
    std::array<int, kStreams> sizes_{};
    int unitCount_ = 0;
    std::vector<CHmm*> units_;
    std::vector<std::unique_ptr<CHmm>> counts_;
    CSmsFile* estimation_ = nullptr;
    CSmsFile* estimationObservations_ = nullptr;
    CSmsFile* database_ = nullptr;
    CSmsFile* databaseObservations_ = nullptr;
    Composite composite_;
    int selectedDatabaseFile_ = -1;
    std::vector<int> backPointers_; // frames x composite states
    // Set while TrainPass runs: the trellis stays allocated from file to file and is freed at the end
    // of the pass, so that a pass does not allocate and free a trellis of every file.
    bool keepTrellis_ = false;
    std::vector<int> path_;
    double total_ = 0.0;
    std::vector<double> scores_[2];
    Occupancy occupancy_;
    std::vector<double> passTotals_;
    std::vector<std::string> refusals_;
};
