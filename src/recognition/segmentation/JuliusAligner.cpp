/*
 * Aligns a recording with its known phonemes by running two programs in the segmenter folder.
 * Align writes the phonemes as the map's symbols, lets the script build a sequence model from
 * them, feeds the recogniser the path of the copy and parses its output into the list. The parsed
 * symbols then give way to the transcription's own names. The intermediate files in temp/ have
 * fixed names, so two alignments must not use one segmenter folder at the same time.
 */
#include "recognition/segmentation/JuliusAligner.h"

#include <cstdio>
#include <utility>

#include "core/WholeFile.h"
#include "platform/Launcher.h"
#include "platform/TextOut.h"
#include "recognition/segmentation/AlignerPhonemeMap.h"

CJuliusAligner::CJuliusAligner(SegmenterPrograms programs)
    : CJuliusAligner(std::move(programs), CAlignerPhonemeMap::kCatalan, "Sil")
{
}

CJuliusAligner::CJuliusAligner(SegmenterPrograms programs, int table, const char* silenceName)
    : CPhoneticAligner(std::move(programs)), table_(table), silenceName_(silenceName)
{
}

int CJuliusAligner::ReadAlignment(const std::string& text, PhonemeSegmentList* list)
{
    return ReadAlignmentBlocks(text, "=== phoneme alignment begin ===", 'r', 3, /*phoneLast=*/true, list);
}

int CJuliusAligner::Align(const std::string& segmenterFolder, const std::string& folder, const std::string& fileName,
                          const std::string& recording, const std::string& copy, PhonemeSegmentList* list,
                          platform::TextOut* log, SegmentationRows* rows, int row)
{
    Transcription transcription;
    if (const int read = ReadTranscriptionFile(folder, fileName, &transcription, log); read != 0)
        return read;
    Mark(rows, row, "...");
    CAlignerPhonemeMap map;
    map.SetTable(table_);
    std::vector<std::string> symbols;
    map.Convert(transcription.phonemes, &symbols, nullptr);

    const std::string& s = segmenterFolder;
    const std::string phonemeList = s + "temp/" + fileName;
    std::string text;
    for (const std::string& symbol : symbols)
        text += symbol + "\n";
    if (!wholefile::Write(phonemeList.c_str(), text))
        return kInputNotWritten;
    // Emptied here so that a failure of either program shows as an empty list after the clean-up.
    list->entries.clear();

    bool aligned = false;
    // The "../" arguments below lead back to the segmenter folder, as script/ and temp/ lie
    // directly under it.
    const std::string script = s + "script/mk_seqmodel.pl";
    platform::LaunchIo scriptIo;
    scriptIo.outputFile = s + "temp/tmp";
    // The read only tests that the script is there; ReadOutput replaces the text later.
    if (!wholefile::Read(script.c_str(), &text)) {
        if (log)
            log->printf("    ERROR: program %s not found\n", script.c_str());
    } else if (RunProgram({programs_.Perl(), script, "-g", "../data/corvin.htkdic", "-startsil", "silB", "-endsil",
                           "silE", phonemeList, "../temp/tmp"},
                          s + "script/", scriptIo, log, rows, SegmenterPrograms::kPerlKey) &&
               RemoveCarriageReturns(s + "temp/tmp.2gram", 10000, rows) == 0 &&
               RemoveCarriageReturns(s + "temp/tmp.3gram.rev", 10000, rows) == 0 &&
               RemoveCarriageReturns(s + "temp/tmp.dict", 10000, rows) == 0) {
        const std::string output = s + "temp/tmp.txt";
        // Without this, the output of an earlier run could be read as this one's.
        std::remove(output.c_str());
        platform::LaunchIo io;
        io.inputText = copy + "\n";
        io.outputFile = output;
        if (RunProgram({programs_.Recogniser(s), "-lv", "1", "-h", "../data/hmmdefs", "-nlr", "../temp/tmp.2gram",
                        "-nrl", "../temp/tmp.3gram.rev", "-v", "../temp/tmp.dict", "-palign", "-input", "rawfile",
                        "-palign"},
                       s + "temp/", io, log, rows, SegmenterPrograms::kRecogniserKey) &&
            ReadOutput(output, &text, log)) {
            ReadAlignment(text, list);
            aligned = true;
        }
    } else if (log) {
        log->printf("    ERROR: sequence model not made\n");
    }
    CleanUp(s, log, rows);
    Mark(rows, row, ".....");

    if (list->entries.empty()) {
        if (log)
            log->printf("    ERROR: Failed to read segmentation\n");
        return kAlignmentFailed;
    }
    const int count = list->GetCount();
    // The alignment carries a silence at each end: 5 phonemes need 7 entries. Any other number
    // would pair names with the wrong times below.
    if (!aligned || count - 2 != transcription.GetPhonemeCount()) {
        if (log)
            log->printf("    ERROR: the alignment has %d entries for %d phonemes\n", count,
                        transcription.GetPhonemeCount());
        list->entries.clear();
        return kAlignmentFailed;
    }
    // Entry i takes phoneme i - 1, since entry 0 is the leading silence.
    for (int i = 1; i <= count - 2; ++i)
        list->entries[static_cast<std::size_t>(i)].name = transcription.phonemes[static_cast<std::size_t>(i - 1)];
    for (PhonemeSegment* edge : {&list->entries.front(), &list->entries.back()})
        if (edge->name == "silB" || edge->name == "silE")
            edge->name = silenceName_;
    return 0;
}
