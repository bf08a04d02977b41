/*
 * Holds owned database roots in a vector: AddDB appends them in mode 1 only, and GetDB lends them
 * out by index.
 */
#include "singerdb/SingerDBList.h"

#include "recognition/PhoneticDictionary.h"
#include "singerdb/SingerDB.h"

CSingerDBList::CSingerDBList() = default;

CSingerDBList::CSingerDBList(int listMode, int capacity) : mode(static_cast<int8_t>(listMode))
{
    // Zero or negative capacity reserves nothing; reserving does not change the count.
    if (capacity > 0)
        roots_.reserve(static_cast<size_t>(capacity));
}

CSingerDBList::~CSingerDBList() = default;

int CSingerDBList::AddDB(const std::string& folder, const std::string& name)
{
    if (mode != 1)
        return 1;
    roots_.push_back(std::make_unique<CSingerDB>(nullptr, folder, name, 44100.0f, CSingerDB::kJapanese));
    lastIndex = static_cast<int32_t>(roots_.size()) - 1;
    return 0;
}

CSingerDB* CSingerDBList::GetDB(int index) const
{
    // An index outside the list gives null, and the list keeps ownership of what it returns.
    return index >= 0 && index < GetCount() ? roots_[static_cast<size_t>(index)].get() : nullptr;
}
