// Index operations shared by the owning lists of the SMS file (generics) and of a generic
// (tracks): -1 names the last element for lookups and the end for insertions.
#pragma once

#include <memory>
#include <vector>

namespace ownedlist {

// Null when missing; -1 = the last.
template <class T>
T* Get(const std::vector<std::unique_ptr<T>>& list, int index)
{
    const int count = static_cast<int>(list.size());
    if (index == -1)
        index = count - 1;
    return index >= 0 && index < count ? list[static_cast<size_t>(index)].get() : nullptr;
}

// index -1 or the count appends; badIndex for a null element or an index outside [0, count].
template <class T>
int Insert(std::vector<std::unique_ptr<T>>& list, int index, std::unique_ptr<T> element, int badIndex)
{
    const int count = static_cast<int>(list.size());
    if (index == -1)
        index = count;
    if (!element || index < 0 || index > count)
        return badIndex;
    list.insert(list.begin() + index, std::move(element));
    return 0;
}

// Destroys the old element; badIndex for a null element or an index outside the list.
template <class T>
int Replace(std::vector<std::unique_ptr<T>>& list, int index, std::unique_ptr<T> element, int badIndex)
{
    if (!element || index < 0 || index >= static_cast<int>(list.size()))
        return badIndex;
    list[static_cast<size_t>(index)] = std::move(element);
    return 0;
}

// The element goes to *taken when given, else it is destroyed; badIndex outside the list.
template <class T>
int Remove(std::vector<std::unique_ptr<T>>& list, int index, std::unique_ptr<T>* taken, int badIndex)
{
    if (index < 0 || index >= static_cast<int>(list.size()))
        return badIndex;
    std::unique_ptr<T> element = std::move(list[static_cast<size_t>(index)]);
    list.erase(list.begin() + index);
    if (taken)
        *taken = std::move(element);
    return 0;
}

} // namespace ownedlist
