// One expression region of a score note: its type and label (indices into the expression model's
// taxonomy), its times and the rule texts the detectors attach. Owned by its note.
#pragma once

#include <string>
#include <vector>

class CExpressionRegion {
public:
    CExpressionRegion() = default;
    CExpressionRegion(int type, int label) : typeIndex(type), labelIndex(label) {}
    virtual ~CExpressionRegion() = default;

    double GetBegin() const { return begin; }
    double GetEnd() const { return end; }
    double GetLength() const { return end - begin; }
    // Snapped to the frame grid of period T: k = (int)(t / T + 0.5), stored k T; returns k.
    int SetBeginOnGrid(double t, double T);
    int SetEndOnGrid(double t, double T);
    int AddText(const std::string& text);
    void ClearTexts() { texts.clear(); }

    int typeIndex = 0;
    int labelIndex = 0;
    double begin = 0.0;
    double end = 0.0;
    std::vector<std::string> texts;
};
