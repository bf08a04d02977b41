// A growable list of expression scores that owns them: the scores of the training and test
// recordings of the supervision dialog and the trainers.
#pragma once

#include <memory>
#include <vector>

#include "karaoke/ExpressionScore.h"

class CExpressionScoreList {
public:
    // Takes the score: -1 appends, else inserts before position; 1 (score dropped) for a position
    // that is negative (other than -1) or beyond the count.
    int InsertAt(std::unique_ptr<CExpressionScore> score, int position);
    // 1 for an index out of range.
    int RemoveAt(int index);
    CExpressionScore* GetAt(int index) const;
    int GetCount() const { return static_cast<int>(scores_.size()); }
    void RemoveAll() { scores_.clear(); }

private:
    std::vector<std::unique_ptr<CExpressionScore>> scores_;
};
