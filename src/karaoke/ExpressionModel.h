// The expression model as far as scores need it: the fixed taxonomy of expression regions (six
// types, each with its labels) by which score regions name their type and label. The karaoke
// workspace owns one; the feature spaces and mixtures of the full model come with its own issue.
#pragma once

#include <string>
#include <vector>

class CExpressionModel {
public:
    // One region type and its labels (label 0 is "null", 1 "normal").
    struct RegionType {
        std::string name;
        std::vector<std::string> labels;
        // The label's index, -1 when the type has none of that name (exact comparison).
        int FindLabel(const std::string& label) const;
    };

    CExpressionModel();

    // The six types: attack, sustain, vibrato, release, transition, silence.
    void InitTaxonomy();
    // 0 .. 5, -1 when absent (exact, case-sensitive).
    int FindTypeIndex(const std::string& name) const;
    // The type of that index, null outside 0 .. 5.
    const RegionType* GetType(int index) const;

    int typeCount = 0;
    std::vector<RegionType> types;
};
