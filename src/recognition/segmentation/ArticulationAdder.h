// Articulations of segmented recordings in the voice database: each articulation of a transcription is
// cut from the recording around its phoneme boundaries (0.3 s margins), analysed into a track of four
// regions (lead-in, first phoneme, second phoneme, tail) and stored as a new sample of the articulation
// unit; a ".db<i>" marker beside the recording remembers the sample's key so it can be removed again.
// The routines run in a worker of the revision dialog; nothing else changes the database meanwhile.
#pragma once

#include <string>

#include "recognition/segmentation/SegmentationFiles.h"

namespace platform {
class TextOut;
}
class CSingerDB;
class CSmsAnalysisParams;
class CSmsFrame;
class SegmentationRows;

// What the routines change: the open singer database and the analysis parameters of its workspace.
struct SegmentationDatabase {
    CSingerDB* db = nullptr;
    CSmsAnalysisParams* params = nullptr;
};

// The cut of one articulation over a segmentation (seconds from the recording's start): start s,
// transition t (the begin of entry b + 1) and end f after the boundary rules; false when b, e or b + 1
// lie outside the list or a time is not finite.
struct ArticulationTimes {
    double s = 0.0;
    double t = 0.0;
    double f = 0.0;
};
bool ComputeArticulationTimes(const CSingerDB& db, const PhonemeSegmentList& list, int b, int e, double framePeriod,
                              ArticulationTimes* times);

// Adds the articulation of entries b to e of list, cut from the recording: 0 added (the root saved, *pitch
// the sample's key), 1 not added (logged when log is given; nothing of it stays in the database).
int AddArticulationToDatabase(const SegmentationDatabase& target, const std::string& recording,
                              const PhonemeSegmentList& list, int b, int e, platform::TextOut* log, float* pitch);

// Removes the samples the row's markers name (one sample per marker with a real pitch) and deletes the
// markers; column 8 counts the articulations and ends empty. Returns 0.
int RemoveAddedArticulations(const std::string& folder, int row, int addedCount, SegmentationRows* rows,
                             const SegmentationDatabase& target);

// A frame with partials and a pitch (stored in cents, its partial frequencies relative to the pitch):
// the pitch becomes the mean of F0 x v_k / (k + 1) over the first 15 partials with v_k above 0, and the
// partials are rescaled to it. Frames of another form stay as they are. True when it changed the frame.
bool ReestimateFramePitch(CSmsFrame* frame);
