// The Julius back-end for Catalan singer databases: the phoneme list in temp/<T>, the sequence model of
// the Perl script "script/mk_seqmodel.pl", the recogniser's forced alignment of the 16 kHz copy (read
// from its standard input) in temp/tmp.txt, and the names of the transcription given back.
#pragma once

#include "recognition/segmentation/PhoneticAligner.h"

class CJuliusAligner : public CPhoneticAligner {
public:
    explicit CJuliusAligner(SegmenterPrograms programs = GetSegmenterPrograms());

    int Align(const std::string& segmenterFolder, const std::string& folder, const std::string& fileName,
              const std::string& recording, const std::string& copy, PhonemeSegmentList* list, platform::TextOut* log,
              SegmentationRows* rows, int row) override;

    // Parses the recogniser's output text: the lines 3 to 999 of the "=== phoneme alignment begin ==="
    // blocks, "%s %f %f %f %s" (field, begin frame, end frame, score, phone); at most 1,000 entries. A
    // line that does not parse, or names a phone longer than 23 characters, is skipped. Returns 0.
    static int ReadAlignment(const std::string& text, PhonemeSegmentList* list);

protected:
    CJuliusAligner(SegmenterPrograms programs, int table, const char* silenceName);

private:
    int table_;
    const char* silenceName_;
};
