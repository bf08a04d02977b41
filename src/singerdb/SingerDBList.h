// A list of singer-database roots, each built with no dictionary, 44100 Hz and language 1. The list owns
// its roots and grows as they are added.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSingerDB;

class CSingerDBList {
public:
    CSingerDBList();
    // Mode 1 accepts roots; capacity reserves room for that many.
    CSingerDBList(int mode, int capacity);
    ~CSingerDBList();

    // In mode 1 appends a new root for folder/name, sets lastIndex to its index and returns 0; 1 otherwise.
    int AddDB(const std::string& folder, const std::string& name);
    int GetCount() const { return static_cast<int>(roots_.size()); }
    CSingerDB* GetDB(int index) const;

    int32_t lastIndex = 0;
    int8_t mode = 0;

private:
    std::vector<std::unique_ptr<CSingerDB>> roots_;
};
