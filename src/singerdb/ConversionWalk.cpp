/*
 * Visits the PhUs of one kind in a voice database, category by category, while a progress display
 * runs from construction to destruction. The total comes from counting categories or from the
 * caller, and Walk advances the display once per finished category. Units whose storage file
 * cannot be opened are reported and skipped. Two static helpers tell voiced phonemes and supply
 * synthesis settings.
 */
#include "singerdb/ConversionWalk.h"

#include <cstdint>
#include <string>

#include "core/ChunkFile.h"
#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "platform/MessageSink.h"
#include "platform/ProgressSink.h"
#include "singerdb/DictionaryNames.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"
#include "singerdb/VoiceDB.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

CConversionWalk::CConversionWalk(CSingerDB* db, const char* caption, std::initializer_list<int> countedKinds) : db_(db)
{
    // The kinds counted here should be the ones later walked, each once, for the display to end at
    // 1. Kinds with 3 and 5 categories give steps of 1/8; a kind without a list adds 0.
    for (int kind : countedKinds)
        total_ += CategoryCount(kind);
    platform::progress().begin(caption, 0.0f, 1.0f, 0.0f, "", 0);
}

CConversionWalk::CConversionWalk(CSingerDB* db, const char* caption, int total) : db_(db), total_(total)
{
    platform::progress().begin(caption, 0.0f, 1.0f, 0.0f, "", 0);
}

CConversionWalk::~CConversionWalk()
{
    platform::progress().end();
}

int CConversionWalk::CategoryCount(int kind) const
{
    const CVoiceDB* voice = db_ ? db_->GetVoiceDB() : nullptr;
    const CChunkArray* list = voice ? voice->GetKindList(kind) : nullptr;
    return list ? list->GetChildCount() : 0;
}

void CConversionWalk::Advance()
{
    ++done_;
    // An empty total makes no step, which avoids a division by zero.
    if (total_ > 0)
        platform::progress().step(static_cast<float>(done_) / static_cast<float>(total_), "", 0.0f);
}

// False means that the visitor stopped the walk; a missing database, voice or list counts as a
// completed walk.
bool CConversionWalk::Walk(int kind, const Visit& visit)
{
    const CVoiceDB* voice = db_ ? db_->GetVoiceDB() : nullptr;
    const CChunkArray* list = voice ? voice->GetKindList(kind) : nullptr;
    if (!list)
        return true;
    const int units = DictionaryUnitCount(db_->GetDictionary());
    for (int c = 0; c < list->GetChildCount(); ++c) {
        auto* category = dynamic_cast<CTemplateCategory*>(list->GetChildAt(c));
        // Units are looked up by id, so they are visited in id order whatever their order in the
        // category, and ids outside the dictionary's range are not reached.
        for (int id = 0; category && id < units; ++id) {
            auto* unit = dynamic_cast<CTemplateUnit*>(FindChildById(category, id));
            if (unit && !StorageReadable(*unit))
                continue;
            for (int p = 0; unit && p < unit->GetChildCount(); ++p) {
                CPhU* phu = unit->GetPhU(p);
                if (phu && !visit(*category, *unit, *phu))
                    return false;
            }
        }
        // Runs even for a child that is not a template category, because CategoryCount counted it
        // as well.
        Advance();
    }
    return true;
}

bool CConversionWalk::StorageReadable(CTemplateUnit& unit)
{
    const int count = unit.GetChildCount();
    // The first PhU's file stands for the whole unit. A unit without PhUs or without a file name
    // passes, and the file opened for the test is closed again at once.
    CPhU* first = count > 0 ? unit.GetPhU(0) : nullptr;
    const std::string path = first ? first->GetStorageFile() : std::string();
    if (path.empty() || CChunkFile::OpenFile(path, "rb"))
        return true;
    platform::ShowFormattedMessage("The singer database file %s cannot be opened: its %d PhU(s) are skipped.",
                                   path.c_str(), count);
    return false;
}

bool CConversionWalk::IsVoiced(const CSingerDB* db, int phoneme)
{
    // Only the low byte counts, read as signed, so 0xFF is looked up as -1. Unlike CategoryCount,
    // this needs a non-null db.
    return IsDictionaryUnitUnvoiced(db->GetDictionary(), static_cast<int8_t>(phoneme & 0xFF)) == 0;
}

// The caller owns the result. Only the sampling rate varies, and the numeric settings hold over
// the whole envelope instead of starting at a time.
std::unique_ptr<CSynthesisParams> CConversionWalk::EdgeSettings(float rate)
{
    using namespace SynthesisParam;
    auto params = std::make_unique<CSynthesisParams>();
    params->SetParameter(SynthesisOutput, static_cast<float>(CSmsSynthesizer::kSoundOutput), CEnvelope::kWholeEnvelope);
    params->SetParameter(SamplingRate, rate, CEnvelope::kWholeEnvelope);
    params->SetParameter(Type, 2.0f, CEnvelope::kWholeEnvelope);
    params->SetString(OutputSoundFile, "");
    params->SetParameter(ImpulseResponse, 0.0f, CEnvelope::kWholeEnvelope);
    return params;
}
