/*
 * Keeps three vectors of owned objects; the kind given at construction decides which one Append
 * fills. The other two stay empty, so an accessor for another kind gives null. Objects keep the
 * index they were appended at.
 */
#include "core/ParamSetList.h"

namespace {

template <typename T> T* At(const std::vector<std::unique_ptr<T>>& items, int index)
{
    return index >= 0 && index < static_cast<int>(items.size()) ? items[index].get() : nullptr;
}

} // namespace

CParamSetList::CParamSetList(int kind) : kind_(kind)
{
    Append();
}

int CParamSetList::Append()
{
    switch (kind_) {
    case kAnalysis:
        analysisSets_.push_back(std::make_unique<CSmsAnalysisParams>());
        break;
    case kSynthesis:
        synthesisSets_.push_back(std::make_unique<CSynthesisParams>());
        break;
    case kChartEntries:
        chartEntries_.push_back(std::make_unique<CChartEntry>());
        break;
    default:
        // Returns before count_ rises, so a list of unknown kind keeps GetCurrentIndex at -1.
        return 1;
    }
    ++count_;
    return 0;
}

CSmsAnalysisParams* CParamSetList::GetAnalysisSet(int index) const
{
    return At(analysisSets_, index);
}

CSynthesisParams* CParamSetList::GetSynthesisSet(int index) const
{
    return At(synthesisSets_, index);
}

namespace {

template <typename T> std::unique_ptr<T> TakeAt(std::vector<std::unique_ptr<T>>& sets, int index)
{
    if (index < 0 || index >= static_cast<int>(sets.size()))
        return nullptr;
    // Moves only the pointer out and leaves a null slot: later sets keep their indexes, count_
    // does not change, and a second take or a get at this index gives null.
    return std::move(sets[static_cast<std::size_t>(index)]);
}

} // namespace

std::unique_ptr<CSmsAnalysisParams> CParamSetList::TakeAnalysisSet(int index)
{
    return TakeAt(analysisSets_, index);
}

std::unique_ptr<CSynthesisParams> CParamSetList::TakeSynthesisSet(int index)
{
    return TakeAt(synthesisSets_, index);
}

CChartEntry* CParamSetList::GetChartEntry(int index) const
{
    return At(chartEntries_, index);
}
