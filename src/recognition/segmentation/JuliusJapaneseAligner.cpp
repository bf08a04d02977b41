/*
 * Selects the Japanese table and silence name for the inherited alignment; nothing else differs
 * here.
 */
#include "recognition/segmentation/JuliusJapaneseAligner.h"

#include <utility>

#include "recognition/segmentation/AlignerPhonemeMap.h"

CJuliusJapaneseAligner::CJuliusJapaneseAligner(SegmenterPrograms programs)
    : CJuliusAligner(std::move(programs), CAlignerPhonemeMap::kJapanese, "SILENCE")
{
}
