/*
 * Walks the frames of a collection, feeds their stream vectors to a trainer and turns trained
 * streams into a codebook or a text report. ForEachFrame does the walking; ForEachTrainingVector
 * adds the features filter and the vector extraction, and TrainCodebookStream repeats that walk
 * for the mean, the variance and each assignment pass. The trainer carries the state from one walk
 * to the next, so its accumulators have to be reset before a pass is repeated or a new one begins.
 * BuildCodebook and WriteCodebookReport read the trainers by stream number, and a null entry
 * leaves that stream out.
 */
#include "recognition/CodebookGeneration.h"

#include "core/StringFormat.h"
#include "core/WholeFile.h"
#include "recognition/CodebookTrainer.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

// One assignment pass; false when the observer stopped it. A Restart answer starts it over.
bool AssignAll(const CSmsFile& collection, int stream, CCodebookTrainer& trainer, CodebookGenerationObserver* observer)
{
    for (;;) {
        // Both flags start fresh for each walk; if no vector is visited they stay false and the
        // pass counts as complete.
        bool restart = false;
        bool stopped = false;
        ForEachTrainingVector(collection, stream, trainer.GetDimension(), [&](const double* x) {
            trainer.AssignVector(x);
            const CodebookPassControl control = observer ? observer->Poll() : CodebookPassControl::Continue;
            restart = control == CodebookPassControl::Restart;
            stopped = control == CodebookPassControl::Stop;
            return !restart && !stopped;
        });
        if (!restart)
            return !stopped;
        // The poll comes after AssignVector, so an interrupted pass has already added some frames.
        // Without this reset they would count twice in the new walk.
        trainer.ResetAccumulators();
    }
}

// Every frame of every region of the first track of generics first .. end - 1, in that order (frames
// kept on disk read for the call), until visit returns false; false when it did.
bool ForEachFrame(const CSmsFile& collection, int first, int end, const std::function<bool(const CSmsFrame*)>& visit)
{
    // This one frame is lent to every GetFrameContent call, so a visitor must not keep the frame
    // pointer after it returns.
    CSmsFrame scratch;
    for (int g = first; g < end && g < collection.GetGenericCount(); ++g) {
        const CSmsTrack* track = collection.GetTrack(g, 0);
        // A generic without a first track gives no frames and does not end the walk.
        for (int r = 0; track && r < track->GetRegionCount(); ++r) {
            const CSmsRegion* region = track->GetRegion(r);
            for (int i = 0; i < region->GetFrameCount(); ++i)
                if (!visit(region->GetFrameContent(i, &scratch)))
                    return false;
        }
    }
    return true;
}

// The widest vector of a stream that the features record holds.
int WidestDimension(int stream)
{
    // FindCodebookStreamData has a buffer of 19 values for these vectors, so a larger width here
    // needs a larger buffer there.
    return stream == CCodebook::Mel || stream == CCodebook::DeltaMel ? 19 : stream == CCodebook::Voiceness ? 2 : 1;
}

} // namespace

int ForEachTrainingVector(const CSmsFile& collection, int stream, int dimension,
                          const std::function<bool(const double*)>& visit)
{
    // Testing the last coefficient is enough to refuse a size: for dimension 12 it asks for the
    // word of index 11. Dimension 0 skips the test.
    if (dimension > 0 && CCodebook::GetStreamWord(stream, dimension - 1) < 0)
        return -1;
    // At least one element is kept, so that data() points to real storage even for dimension 0.
    std::vector<double> x(dimension > 0 ? static_cast<size_t>(dimension) : 1);
    int visited = 0;
    ForEachFrame(collection, 0, collection.GetGenericCount(), [&](const CSmsFrame* frame) {
        const SmsFrameFeatures* features = frame ? frame->GetFeatures() : nullptr;
        if (!features)
            return true;
        CCodebook::GetStreamVector(*features, stream, dimension, x.data());
        // Counted before visit is called, so the vector on which visit stops the walk is included.
        // Frames without features are not.
        ++visited;
        return visit(x.data());
    });
    return visited;
}

CodebookStreamData FindCodebookStreamData(const CSmsFile& collection, int first, int end)
{
    CodebookStreamData data;
    double x[19];
    ForEachFrame(collection, first, end, [&](const CSmsFrame* frame) {
        ++data.frames;
        const SmsFrameFeatures* features = frame ? frame->GetFeatures() : nullptr;
        if (!features)
            return true;
        ++data.framesWithFeatures;
        for (int s = 0; s < CCodebook::kStreamCount; ++s) {
            // One nonzero value settles a stream, so its vectors are no longer extracted; once all
            // five bits are set, the remaining frames are only counted.
            if (data.streams & (1u << s))
                continue;
            const int dimension = WidestDimension(s);
            CCodebook::GetStreamVector(*features, s, dimension, x);
            for (int d = 0; d < dimension; ++d)
                if (x[d] != 0.0)
                    data.streams |= 1u << s;
        }
        return true; // every frame is counted
    });
    return data;
}

int TrainCodebookStream(const CSmsFile& collection, int stream, CCodebookTrainer& trainer,
                        CodebookGenerationObserver* observer)
{
    // This first walk also checks the dimension: on -1 the trainer has received no sample.
    const int vectors = ForEachTrainingVector(collection, stream, trainer.GetDimension(), [&](const double* x) {
        trainer.AddMeanSample(x);
        return true;
    });
    if (vectors < 0)
        return -1;
    // The frames are walked again instead of being collected, so only one vector is held here at a
    // time.
    ForEachTrainingVector(collection, stream, trainer.GetDimension(), [&](const double* x) {
        trainer.AddVarianceSample(x);
        return true;
    });
    trainer.InitFromMean();
    for (;;) {
        // Polling before the pass lets a Stop take effect without another walk over the
        // collection.
        const CodebookPassControl control = observer ? observer->Poll() : CodebookPassControl::Continue;
        if (control == CodebookPassControl::Stop)
            break;
        // No pass is under way at this point, so clearing the accumulators is all a Restart needs.
        if (control == CodebookPassControl::Restart)
            trainer.ResetAccumulators();
        // A stopped pass has seen only part of the vectors. It is reported, but the codewords are
        // not updated from it.
        if (!AssignAll(collection, stream, trainer, observer)) {
            if (observer)
                observer->PassDone(trainer);
            break;
        }
        // Convergence is tested before the update, so the final codewords are the ones this last
        // pass assigned vectors to. PassDone is not called for it.
        if (trainer.IsConverged())
            break;
        trainer.UpdateCodewords();
        // The observer sees the updated codewords before they are split for the next pass.
        if (observer)
            observer->PassDone(trainer);
        trainer.SplitCodewords();
        trainer.ResetAccumulators();
    }
    return vectors;
}

std::unique_ptr<CCodebook> BuildCodebook(const std::array<const CCodebookTrainer*, CCodebook::kStreamCount>& trainers)
{
    auto codebook = std::make_unique<CCodebook>();
    for (int s = 0; s < CCodebook::kStreamCount; ++s) {
        const CCodebookTrainer* trainer = trainers[static_cast<size_t>(s)];
        if (!trainer)
            continue;
        // The stream has to be allocated first: the variances and codewords below are then set in
        // it.
        codebook->AllocateStream(static_cast<unsigned char>(s), trainer->GetDimension(), trainer->GetMaxCodewords());
        CodebookStream& stream = codebook->GetStream(s);
        stream.SetVariances(trainer->GetVariance());
        for (int j = 0; j < trainer->GetMaxCodewords(); ++j)
            stream.SetCodeword(j, trainer->GetCodeword(j));
    }
    return codebook;
}

int WriteCodebookReport(const std::string& path, const std::vector<CodebookReportFile>& files,
                        const std::array<const CCodebookTrainer*, CCodebook::kStreamCount>& trainers, int vectors)
{
    std::string text;
    text += FormatString("Number of files = %d\n", static_cast<int>(files.size()));
    for (const CodebookReportFile& file : files) {
        text += "     File name = " + file.path + "\n";
        text += FormatString("     File size = %d Kbytes\n", file.size);
    }
    text += "\n";
    // The table fixes the report's order apart from the stream numbers. Only headers with a %d go
    // through FormatString with the dimension.
    const struct {
        int stream;
        const char* header;
        bool withDimension;
    } order[] = {
        {CCodebook::Mel, "\n**** %d MEL ****\n", true},
        {CCodebook::DeltaEnergy, "\n**** DELTA ENERGY ****\n", false},
        {CCodebook::DeltaMel, "\n**** %d DELTA MEL ****\n", true},
        {CCodebook::Voiceness, "\n**** VOICENESS ****\n", false},
        {CCodebook::Energy, "\n**** ENERGY ****\n", false},
    };
    for (const auto& entry : order) {
        const CCodebookTrainer* trainer = trainers[static_cast<size_t>(entry.stream)];
        if (!trainer)
            continue;
        const int dimension = trainer->GetDimension();
        if (entry.withDimension)
            text += FormatString(entry.header, dimension);
        else
            text += entry.header;
        text +=
            FormatString("Number of symbols = %d\nNumber of dimensions = %d\n", trainer->GetMaxCodewords(), dimension);
        text += FormatString("Number of iterations = %d\nNumber of vectors = %d\n", trainer->GetPassCount(), vectors);
        // With no vectors the average would divide by zero, so both distortion lines are left out.
        if (vectors > 0) {
            const double distortion = trainer->GetPreviousTotalDistortion();
            text += FormatString("Total distorsion = %f\nAverage distorsion per vector = %f\n", distortion,
                                 distortion / vectors);
        }
        for (int j = 0; j < trainer->GetMaxCodewords(); ++j) {
            text += FormatString("Symbol[%d] = { ", j);
            const double* c = trainer->GetCodeword(j);
            // The last value closes the brace: a codeword of 1 and 2 prints as "{ 1.000000,
            // 2.000000 }".
            for (int d = 0; d < dimension; ++d)
                text += FormatString(d + 1 < dimension ? "%f, " : "%f }\n", c[d]);
            // With no values the loop above never writes the closing brace.
            if (dimension <= 0)
                text += "}\n";
        }
    }

    std::string crlf;
    // The extra sixteenth is only an estimate of the carriage returns; the string still grows if
    // the lines are shorter than that.
    crlf.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return wholefile::Write(path.c_str(), crlf) ? 0 : 1;
}
