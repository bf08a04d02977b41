/*
 * Edits a vector of owned scores by index, answering an index out of range with status 1 or a null
 * pointer.
 */
#include "karaoke/ExpressionScoreList.h"

int CExpressionScoreList::InsertAt(std::unique_ptr<CExpressionScore> score, int position)
{
    if (position == -1) {
        scores_.push_back(std::move(score));
        return 0;
    }
    // A position equal to the count passes and inserts at the end, just as -1 does.
    if (position < 0 || position > GetCount())
        return 1;
    scores_.insert(scores_.begin() + position, std::move(score));
    return 0;
}

int CExpressionScoreList::RemoveAt(int index)
{
    if (index < 0 || index >= GetCount())
        return 1;
    scores_.erase(scores_.begin() + index);
    return 0;
}

CExpressionScore* CExpressionScoreList::GetAt(int index) const
{
    return index >= 0 && index < GetCount() ? scores_[static_cast<std::size_t>(index)].get() : nullptr;
}
