/*
 * Aligns one recording with its transcription by running an external script on files in temp/.
 * Align converts the phonemes to the script's symbols, writes the input files, runs the script,
 * parses its output with ReadAlignment and lets RestoreNames put the transcription's own names
 * back. The temp/ file names are fixed, so two runs must not share a segmenter folder at the same
 * time.
 */
#include "recognition/segmentation/SphinxAligner.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/WholeFile.h"
#include "platform/Launcher.h"
#include "platform/TextOut.h"
#include "recognition/segmentation/AlignerPhonemeMap.h"

CSphinxAligner::CSphinxAligner(SegmenterPrograms programs) : CPhoneticAligner(std::move(programs))
{
}

int CSphinxAligner::ReadAlignment(const std::string& text, PhonemeSegmentList* list)
{
    return ReadAlignmentBlocks(text, "               Phone  Beg  End Acoustic Score", 'a', 1, /*phoneLast=*/false,
                               list);
}

// Splits needs one value per phoneme. Take phonemes Sil, a, b, Sil with a split, and phones SIL,
// SIL, A1, A2, B, SIL: the offset is 2 - 1 = 1 and the limit min(4 + 1 + 1, 5) = 5. Phone 1
// becomes Sil, a takes A1 and A2, b takes B, and the outer SILs become Sil.
bool CSphinxAligner::RestoreNames(const std::vector<std::string>& phonemes, const std::vector<int>& splits,
                                  PhonemeSegmentList* list)
{
    std::vector<PhonemeSegment>& entries = list->entries;
    int leading = 0;
    while (leading < list->GetCount() && entries[static_cast<std::size_t>(leading)].name == "SIL")
        ++leading;
    int silences = 0;
    while (silences < static_cast<int>(phonemes.size()) && phonemes[static_cast<std::size_t>(silences)] == "Sil")
        ++silences;
    const int offset = leading - silences;
    int splitCount = 0;
    for (int split : splits)
        splitCount += split ? 1 : 0;
    // The last phone stays outside the renamed range. An empty list gives a limit of -1 and is
    // therefore refused below.
    int limit = std::min(static_cast<int>(phonemes.size()) + splitCount + offset, list->GetCount() - 1);
    if (offset < 0 || limit < offset)
        return false;
    std::size_t phoneme = 0;
    for (int i = offset; i < limit && phoneme < phonemes.size(); ++i, ++phoneme) {
        PhonemeSegment& entry = entries[static_cast<std::size_t>(i)];
        entry.name = phonemes[phoneme];
        if (splits[phoneme] && i + 1 < list->GetCount()) {
            // The phoneme takes over the end of its second phone, which is then removed; the limit
            // shrinks with the list so that it still marks the same phone.
            entry.end = entries[static_cast<std::size_t>(i + 1)].end;
            entries.erase(entries.begin() + i + 1);
            --limit;
        }
    }
    for (int i = 0; i < list->GetCount(); ++i) {
        PhonemeSegment& entry = entries[static_cast<std::size_t>(i)];
        if ((i < offset || i >= limit) && entry.name == "SIL")
            entry.name = "Sil";
    }
    return true;
}

int CSphinxAligner::Align(const std::string& segmenterFolder, const std::string& folder, const std::string& fileName,
                          const std::string& recording, const std::string& copy, PhonemeSegmentList* list,
                          platform::TextOut* log, SegmentationRows* rows, int row)
{
    Transcription transcription;
    if (const int read = ReadTranscriptionFile(folder, fileName, &transcription, log); read != 0)
        return read;
    Mark(rows, row, "...");
    CAlignerPhonemeMap map;
    map.SetTable(CAlignerPhonemeMap::kEnglish);
    std::vector<std::string> symbols;
    std::vector<int> splits;
    map.Convert(transcription.phonemes, &symbols, &splits);

    const std::string& s = segmenterFolder;
    // The whole phrase is declared as a single word pronounced as the full symbol chain, and
    // audio.cor then holds just that word, so the alignment covers every phone in order.
    std::string dictionary = "word\t";
    for (const std::string& symbol : symbols)
        dictionary += symbol + " ";
    if (!wholefile::Write((s + "temp/audio.dic").c_str(), dictionary) ||
        !wholefile::Write((s + "temp/audio.ctl").c_str(), "audio\n") ||
        !wholefile::Write((s + "temp/audio.cor").c_str(), "*align_all*\nword\n"))
        return kInputNotWritten;
    list->entries.clear();

    const std::string output = s + "temp/tmp.txt";
    // Removes the output of an earlier run, which would otherwise be parsed as this recording's
    // result if the script wrote nothing.
    std::remove(output.c_str());
    platform::LaunchIo io;
    io.outputFile = output;
    Mark(rows, row, "....");
    std::string text;
    if (RunProgram({programs_.SphinxScript(s)}, s + "scripts/", io, log, rows, SegmenterPrograms::kSphinxScriptKey) &&
        ReadOutput(output, &text, log))
        ReadAlignment(text, list);
    // Runs after failures too, and before the result is judged, so each return below leaves after
    // the clean-up.
    CleanUp(s, log, rows);
    Mark(rows, row, ".....");

    if (list->entries.empty()) {
        if (log)
            log->printf("    ERROR: Failed to read segmentation\n");
        return kAlignmentFailed;
    }
    if (!RestoreNames(transcription.phonemes, splits, list)) {
        if (log)
            log->printf("    ERROR: the alignment does not fit the transcription\n");
        // Names may be partly unsuitable here, so a failed alignment hands back an empty list.
        list->entries.clear();
        return kAlignmentFailed;
    }
    return 0;
}
