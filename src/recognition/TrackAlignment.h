// Labels a whole analysed track with phonetic units: by one Viterbi pass of the HMM trainer against
// the track's transcription (one region per unit), or by following another file's segmented track
// frame by frame with the aligner (regions cut at the decided unit changes). Messages go through the
// message sink; the track keeps its frames.
#pragma once

#include <vector>

class CPhoneticDictionary;
class CSmsFile;
class CSmsTrack;

class CTrackAlignment {
public:
    // The stream selection of segmentation and alignment: Energy off, the other four on.
    static const int kStreams[5];

    // Cuts track 0 of generic `generic` of `file` into one region per unit of `units` (replacing its
    // transcription): regions merged, codeword indices computed (the frames keep every other component),
    // one trainer pass, state regions collapsed per unit (unless collapseStates is false: one region per
    // model state), index lists cleared. 0 done; 1 the trainer refused the track (message shown; the
    // track is then one region).
    static int SegmentByTranscription(CSmsFile& file, int generic, const std::vector<unsigned char>& units,
                                      CPhoneticDictionary& dictionary, bool collapseStates = true);
    // Its steps around the trainer pass: the track given its transcription, merged into one region and
    // quantised (null without the track; the merged region's statistics and features are brought up to
    // date by the pass's cuts or by FinishSegmentation); then its state regions collapsed per unit (when
    // asked) and its index lists cleared.
    static CSmsTrack* PrepareSegmentation(CSmsFile& file, int generic, const std::vector<unsigned char>& units,
                                          const CPhoneticDictionary& dictionary);
    static void FinishSegmentation(CSmsTrack& track, const CPhoneticDictionary& dictionary, bool collapseStates);

    // Cuts `track` at the unit changes the aligner decides against `reference` with a delay of `delay`
    // frames (at least 1, at most the frames - 1). 0 done; 1 nothing to do (no frames); 2 the aligner
    // refused the dictionary or the reference (message shown).
    static int AlignToReference(CSmsTrack& track, CSmsTrack& reference, CPhoneticDictionary& dictionary, int delay);
};
