// The Julius back-end for Japanese singer databases: as CJuliusAligner with the Japanese phoneme table,
// its silences named "SILENCE".
#pragma once

#include "recognition/segmentation/JuliusAligner.h"

class CJuliusJapaneseAligner : public CJuliusAligner {
public:
    explicit CJuliusJapaneseAligner(SegmenterPrograms programs = GetSegmenterPrograms());
};
