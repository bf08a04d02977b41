// One expression region of a score note: its type and label (indices into the expression model's
// taxonomy), its times and the rule texts the detectors attach. Owned by its note.
#pragma once

#include <string>
#include <vector>

class CExpressionRegion {
public:
    static constexpr int kMaxTexts = 50;

    CExpressionRegion() = default;
    CExpressionRegion(int type, int label) : typeIndex(type), labelIndex(label) {}
    virtual ~CExpressionRegion() = default;

    double GetBegin() const { return begin; }
    double GetEnd() const { return end; }
    double GetLength() const { return end - begin; }
    // Snapped to the frame grid of period T: k = (int)(t / T + 0.5), stored k T; returns k.
    int SetBeginOnGrid(double t, double T);
    int SetEndOnGrid(double t, double T);
    // Appends a copy (at most 50 are kept); the text count.
    int AddText(const std::string& text);
    void ClearTexts() { texts.clear(); }
    // Type, label and times; no texts.
    CExpressionRegion CopyWithoutTexts() const { return CExpressionRegion(typeIndex, labelIndex, begin, end); }

    int typeIndex = 0;
    int labelIndex = 0;
    double begin = 0.0;
    double end = 0.0;
    std::vector<std::string> texts;

private:
    CExpressionRegion(int type, int label, double b, double e) : typeIndex(type), labelIndex(label), begin(b), end(e) {}
};

// k = t / T + 0.5 truncated toward zero (0 for a period that is not positive); *out = k T.
int SnapToFrameGrid(double t, double T, double* out);
