/*
 * Cuts the articulations of segmented rows into the voice database and shows each row's progress
 * in its kAdded cell. Run picks the rows through WalkRows; for each one the .seg file supplies the
 * boundaries and the .trans file the index pairs of the articulations. Samples already counted in
 * the cell are removed before new ones go in, so that a row does not add its articulations twice
 * over.
 */
#include "recognition/segmentation/CorvinSegmentateAddThread.h"

#include <cstdio>

#include "platform/MessageSink.h"
#include "recognition/segmentation/CorvinSegmentateRemoveThread.h"
#include "recognition/segmentation/CorvinSegmentateThread.h"
#include "recognition/segmentation/SegmentationRows.h"

void CCorvinSegmentateAddThread::AddArticulationsOfFile(int row, int ask)
{
    if (!rows)
        return;
    const std::string folder = rows->GetCell(row, SegmentationRows::kFolder);
    const std::string fileName = rows->GetCell(row, SegmentationRows::kFileName);
    const std::string path = folder + fileName;
    if (path.size() < 6)
        return;
    // Six characters are the length of ".trans": "a/la.trans" gives the base "a/la", to which
    // ".seg", ".wav" and the marker suffix are attached.
    const std::string base = path.substr(0, path.size() - 6);
    PhonemeSegmentList segmentation;
    ReadSegmentationFile(base + ".seg", &segmentation);
    if (segmentation.entries.empty() || !target.db)
        return;
    Transcription transcription;
    ReadTranscriptionFile(folder, fileName, &transcription, nullptr);
    const int count = AddedArticulationCount(rows->GetCell(row, SegmentationRows::kAdded));

    bool add = true;
    if (count != 0)
        add = ask && platform::messages().show("Do you want to overwrite already existing articulations?",
                                               platform::Buttons::YesNo) == platform::kAnswerYes;
    int failed = 0;
    if (add) {
        if (count != 0) {
            rows->SetCell(row, SegmentationRows::kAdded, "...");
            RemoveAddedArticulations(folder, row, count, rows, target);
        }
        // Articulations index the transcription's phonemes, while the segmentation opens with a
        // silence entry, so phoneme 0 is entry 1. Where entry 1 is a further silence that the
        // transcription does not start with, phoneme 0 is entry 2.
        const int offset = !transcription.phonemes.empty() && transcription.phonemes[0] != silenceName &&
                                   segmentation.GetCount() > 1 && segmentation.entries[1].name == silenceName
                               ? 2
                               : 1;
        for (int a = 0; a < transcription.articulationCount; ++a) {
            const std::string marker = ArticulationMarkerPath(base, a);
            // Written without a pitch first, so the marker of an articulation that fails names no
            // sample.
            const bool markerMade = WriteArticulationMarker(marker, NoPitchMarker()) == 0;
            float pitch = NoPitchMarker();
            const int b = transcription.articulationBegin[static_cast<std::size_t>(a)] + offset;
            const int e = transcription.articulationEnd[static_cast<std::size_t>(a)] + offset;
            if (AddArticulationToDatabase(target, base + ".wav", segmentation, b, e, nullptr, &pitch) == 0) {
                if (markerMade)
                    WriteArticulationMarker(marker, pitch);
            } else {
                ++failed;
            }
            rows->SetCell(row, SegmentationRows::kAdded, "..." + std::to_string(a));
        }
    }
    // Counted from the markers, so a row left as it was after a "No" shows its number again.
    std::string shown = "YES " + std::to_string(CountAddedArticulations(base, transcription.articulationCount));
    if (failed > 0)
        shown += " (" + std::to_string(failed) + " failed)";
    rows->SetCell(row, SegmentationRows::kAdded, shown);
}

void CCorvinSegmentateAddThread::Run(const std::vector<int>& selected, int rowCount)
{
    if (!rows)
        return;
    WalkRows(*rows, selected, rowCount, true, stop,
             [this, ask = selected.empty() ? 0 : 1](int row) { AddArticulationsOfFile(row, ask); });
}
