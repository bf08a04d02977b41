// The singer definition table: CChartEntry records keyed by (kind, id), filled from the
// singer definition files by CParamFile::ReadChartDB and looked up by the performance model.
// The table owns its entries.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/ChartEntry.h"

class CChartDB {
public:
    // Only a table in mode 1 accepts new entries.
    explicit CChartDB(int mode = 0) : mode_(mode) {}

    // Appends an empty entry and makes it current (0); 1 and nothing added unless in mode 1.
    int AppendEntry();
    CChartEntry* GetCurrentEntry();
    int GetCount() const { return static_cast<int>(entries_.size()); }
    int GetMode() const { return mode_; }
    // Entry by position; null outside 0..count-1.
    CChartEntry* GetEntry(int index);
    const CChartEntry* GetEntry(int index) const;

    // Value A or B of the last entry with this kind and id; 0 when none matches.
    int GetValueA(int kind, int id) const;
    int GetValueB(int kind, int id) const;
    // Text 1 of the last matching entry into `out`; 1 when nothing matches or the text is
    // longer than 255 characters, else 0.
    int GetName(int kind, int id, std::string* out) const;

private:
    const CChartEntry* FindLast(int kind, int id) const;

    int mode_;
    std::vector<std::unique_ptr<CChartEntry>> entries_;
};
