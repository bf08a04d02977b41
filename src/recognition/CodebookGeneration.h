// Training the streams of a codebook over a collection of analysed files, and what is made of trained
// streams: the codebook itself and the text report. The codebook generation dialog runs one stream per
// worker through TrainCodebookStream and steers it through an observer.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "smsmodel/Codebook.h"

class CCodebookTrainer;
class CSmsFile;

enum class CodebookPassControl {
    Continue,
    Restart, // reset the accumulators and start the pass again from the first frame
    Stop,    // end the training
};

class CodebookGenerationObserver {
public:
    virtual ~CodebookGenerationObserver() = default;
    // Asked before every assignment pass and after every frame of one; a pausing caller waits inside it
    // and then answers Restart.
    virtual CodebookPassControl Poll() { return CodebookPassControl::Continue; }
    // After every pass that did not end the training, and once after a pass ended by Stop: the trainer
    // holds the previous total distortion and the pass counter.
    virtual void PassDone(const CCodebookTrainer& trainer) {}
};

// The stream vectors of the training frames (every frame with a features record, of every region of the
// first track of every generic, in that order; frames kept on disk are read for the call) go to visit,
// which returns false to stop. The number of vectors visited, or -1 when vectors of that dimension do
// not fit the features record.
int ForEachTrainingVector(const CSmsFile& collection, int stream, int dimension,
                          const std::function<bool(const double*)>& visit);

// What the frames of generics first .. end - 1 hold for the five streams: bit (1 << s) of `streams` is
// set when some frame's vector of stream s (at the stream's widest: 19 coefficients for the mel
// streams) holds a value other than 0. The analysis leaves the cepstra 0 when it makes no mel data
// (MelAnalysis off), and a stream trained on such frames is one codeword of variance 0.
struct CodebookStreamData {
    unsigned streams = 0;
    int frames = 0;             // frames of the first tracks
    int framesWithFeatures = 0; // of them, frames with a features record
};
CodebookStreamData FindCodebookStreamData(const CSmsFile& collection, int first, int end);

// Trains one stream with the trainer (of the stream's dimension): mean pass, variance pass, start from
// the mean, then assignment passes until the trainer converges or the observer stops it. The number of
// training vectors, or -1 (nothing trained) when the stream's vectors do not fit the features record.
int TrainCodebookStream(const CSmsFile& collection, int stream, CCodebookTrainer& trainer,
                        CodebookGenerationObserver* observer = nullptr);

// A codebook whose stream s holds trainer s's variances and all its codewords (active or not); streams
// without a trainer stay empty.
std::unique_ptr<CCodebook> BuildCodebook(const std::array<const CCodebookTrainer*, CCodebook::kStreamCount>& trainers);

// One file of the report's list: its path and the number its size text starts with.
struct CodebookReportFile {
    std::string path;
    int size = 0;
};

// Writes the text report of the trained streams (list of files, then per stream in the order Mel, Delta
// Energy, Delta Mel, Voiceness, Energy: sizes, passes, distortions and every symbol) with carriage
// returns and line feeds, as a new file that replaces `path`. 0, or 1 when it cannot be written.
int WriteCodebookReport(const std::string& path, const std::vector<CodebookReportFile>& files,
                        const std::array<const CCodebookTrainer*, CCodebook::kStreamCount>& trainers, int vectors);
