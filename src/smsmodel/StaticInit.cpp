/*
 * Runs the start-up steps in enum order and, on destruction, the recorded destroyers from last to
 * first. A step first registers its share of the chunk factories, then builds this library's own
 * object if it has one, then calls the caller's slot. The static plan-table getters reach the
 * running object through one atomic pointer, set after the last step and cleared before the first
 * destroyer runs.
 */
#include "smsmodel/StaticInit.h"

#include <atomic>

#include "core/CoreChunks.h"
#include "core/FftPlanTable.h"
#include "platform/ProgressSink.h"
#include "platform/Sync.h"
#include "smsmodel/SmsModelChunks.h"

namespace {

std::atomic<CStaticInit*> living{nullptr};

// The factory of a tag among the given class lists; null when no library linked here has it.
ChunkFactory FactoryOf(int tag, std::initializer_list<std::span<const CChunkRegistration>> lists)
{
    // The first match wins: in the order RegisterRange passes the lists, a core or model class
    // takes precedence over a caller's class with the same tag.
    for (std::span<const CChunkRegistration> list : lists)
        for (const CChunkRegistration& entry : list)
            if (entry.tag == tag)
                return entry.factory;
    return nullptr;
}

} // namespace

CStaticInit::CStaticInit() : CStaticInit(Slots{}) {}

CStaticInit::CStaticInit(Slots slots) : slots_(std::move(slots))
{
    for (int step = 0; step < kStepCount; ++step)
        Build(static_cast<Step>(step));
    living.store(this);
}

CStaticInit::~CStaticInit()
{
    CStaticInit* self = this;
    // Clears the pointer only while it still names this object, so destroying an older one does
    // not unhook a newer one. Doing it first sends lookups made by the destroyers to the fallback
    // tables.
    living.compare_exchange_strong(self, nullptr);
    for (auto it = destroyers_.rbegin(); it != destroyers_.rend(); ++it)
        if (*it)
            (*it)();
}

std::pair<int, int> CStaticInit::RegistrationRange(Step step)
{
    switch (step) {
    case kModelSpaceRegistration:
        return {0, 1};
    case kEarlyRegistrations:
        return {1, 30};
    case kModelRegistrations:
        return {30, 37};
    case kSoundRegistration:
        return {37, 38};
    default:
        return {0, 0};
    }
}

void CStaticInit::RegisterRange(Step step)
{
    const auto [first, last] = RegistrationRange(step);
    for (int i = first; i < last; ++i) {
        const int tag = CChunkRegistry::GetTagAt(i);
        const ChunkFactory factory = FactoryOf(tag, {CoreChunkClasses(), SmsModelChunkClasses(), slots_.chunkClasses});
        if (factory)
            CChunkRegistry::SetFactory(tag, factory);
    }
}

void CStaticInit::Build(Step step)
{
    RegisterRange(step);
    switch (step) {
    case kPlotDrawLock:
        platform::globalDrawLock(); // lives until the process ends
        break;
    case kProgressObject:
        platform::progress();
        break;
    case kResidualPlanTable:
        residualPlans_ = std::make_unique<CFftPlanTable>();
        destroyers_.push_back([this] { residualPlans_.reset(); });
        break;
    case kSpectralPlanTable:
        spectralPlans_ = std::make_unique<CFftPlanTable>();
        destroyers_.push_back([this] { spectralPlans_.reset(); });
        break;
    default:
        break;
    }
    // Recorded after the step's own table, so the slot's object is destroyed before that table. An
    // empty destroyer may be stored; the destructor skips it.
    if (slots_.objects[step])
        destroyers_.push_back(slots_.objects[step]());
}

const CFftPlanTable& CStaticInit::ResidualPlanTable()
{
    if (CStaticInit* init = living.load(); init && init->residualPlans_)
        return *init->residualPlans_;
    static const CFftPlanTable fallback;
    return fallback;
}

const CFftPlanTable& CStaticInit::SpectralPlanTable()
{
    if (CStaticInit* init = living.load(); init && init->spectralPlans_)
        return *init->spectralPlans_;
    static const CFftPlanTable fallback;
    return fallback;
}
