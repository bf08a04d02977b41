/*
 * Keeps the entries in the order they were appended and answers lookups by kind and id. A caller
 * appends an empty entry, then fills it through the pointer to the current one, the last in the
 * list; the keyed getters share one backward search.
 */
#include "core/ChartDB.h"

int CChartDB::AppendEntry()
{
    if (mode_ != 1)
        return 1;
    entries_.push_back(std::make_unique<CChartEntry>());
    return 0;
}

CChartEntry* CChartDB::GetCurrentEntry()
{
    return entries_.empty() ? nullptr : entries_.back().get();
}

CChartEntry* CChartDB::GetEntry(int index)
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return entries_[index].get();
}

const CChartEntry* CChartDB::GetEntry(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return entries_[index].get();
}

const CChartEntry* CChartDB::FindLast(int kind, int id) const
{
    // Searching from the end lets a later entry override an earlier one with the same key. A kind
    // or id outside 0..255 finds nothing, since entries keep both as single bytes.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if ((*it)->GetKind() == kind && (*it)->GetId() == id)
            return it->get();
    }
    return nullptr;
}

int CChartDB::GetValueA(int kind, int id) const
{
    const CChartEntry* entry = FindLast(kind, id);
    return entry ? entry->GetValueA() : 0;
}

int CChartDB::GetValueB(int kind, int id) const
{
    const CChartEntry* entry = FindLast(kind, id);
    return entry ? entry->GetValueB() : 0;
}

int CChartDB::GetName(int kind, int id, std::string* out) const
{
    if (!out)
        return 1;
    out->clear();
    const CChartEntry* entry = FindLast(kind, id);
    if (!entry)
        return 1;
    return entry->GetText1(out);
}
