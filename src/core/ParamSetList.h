// The parameter sets read from one parameter file, one set per block, in file order.
// A list holds sets of one kind and owns them; the set being filled is the last appended.
#pragma once

#include <memory>
#include <vector>

#include "core/ChartEntry.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"

class CParamSetList {
public:
    enum Kind { kAnalysis = 1, kSynthesis = 2, kChartEntries = 3 };

    // A list of that kind holding one default object (none for an unknown kind).
    explicit CParamSetList(int kind);

    // Appends a new default object of the list's kind and makes it current: 0; 1 and nothing
    // added for an unknown kind.
    int Append();
    int GetCount() const { return count_; }
    int GetKind() const { return kind_; }
    int GetCurrentIndex() const { return count_ - 1; }
    // The object at index, null for another kind or an index outside 0 .. count - 1.
    CSmsAnalysisParams* GetAnalysisSet(int index) const;
    CSynthesisParams* GetSynthesisSet(int index) const;
    CChartEntry* GetChartEntry(int index) const;
    // Moves the set at index out of the list (its slot becomes empty); null outside the list.
    std::unique_ptr<CSmsAnalysisParams> TakeAnalysisSet(int index);
    std::unique_ptr<CSynthesisParams> TakeSynthesisSet(int index);

private:
    int kind_;
    int count_ = 0;
    std::vector<std::unique_ptr<CSmsAnalysisParams>> analysisSets_;
    std::vector<std::unique_ptr<CSynthesisParams>> synthesisSets_;
    std::vector<std::unique_ptr<CChartEntry>> chartEntries_;
};
