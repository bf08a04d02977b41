// The Sphinx2 back-end for English singer databases: "audio.dic", "audio.ctl" and "audio.cor" in temp/,
// the alignment script "scripts/sphinx2-align" writing temp/tmp.txt, and the transcription's names given
// back (a phoneme of two phones takes both).
#pragma once

#include "recognition/segmentation/PhoneticAligner.h"

class CSphinxAligner : public CPhoneticAligner {
public:
    explicit CSphinxAligner(SegmenterPrograms programs = GetSegmenterPrograms());

    int Align(const std::string& segmenterFolder, const std::string& folder, const std::string& fileName,
              const std::string& recording, const std::string& copy, PhonemeSegmentList* list, platform::TextOut* log,
              SegmentationRows* rows, int row) override;

    // Parses the script's output text: lines 1 to 999 of the blocks that start at the phone header line,
    // "%s %f %f %f" (phone, begin frame, end frame, score); at most 1,000 entries; bad lines skipped.
    static int ReadAlignment(const std::string& text, PhonemeSegmentList* list);
    // The names of the transcription given to the aligned phones: false when the alignment does not fit
    // the transcription (a negative offset or limit).
    static bool RestoreNames(const std::vector<std::string>& phonemes, const std::vector<int>& splits,
                             PhonemeSegmentList* list);
};
