/*
 * Keeps a list of typed parameter items, sized at creation, that callers fill and read by index.
 * The item accessors share one bounds check, so a null list or an index outside it gives -1 and
 * changes nothing. An item's value type selects which of its two value fields is copied, so the
 * type must be set before the value.
 */
#include "smsmodel/audiofile/ParamValueList.h"

#include <cstring>
#include <new>

#include "smsmodel/audiofile/AudioFile.h"

namespace {

// Runs f on item i and returns 0, or -1 for an index outside the list.
template <class F> int WithItem(ParamValueList* list, int i, F f)
{
    if (!list || i < 0 || i >= static_cast<int>(list->items.size()))
        return -1;
    f(list->items[static_cast<std::size_t>(i)]);
    return 0;
}

} // namespace

std::unique_ptr<ParamValueList> AUpvnew(int count)
{
    if (count <= 0)
        return nullptr;
    std::unique_ptr<ParamValueList> list(new (std::nothrow) ParamValueList);
    if (!list)
        return nullptr;
    // A failed resize ends as a null pointer, like a failed new, so callers have one result to
    // test.
    try {
        list->items.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return list;
}

int AUpvgetmaxitems(const ParamValueList* list)
{
    return list ? static_cast<int>(list->items.size()) : 0;
}

// Taking the pointer by value ends the list's life with this call; a null pointer also gives 0.
int AUpvfree(std::unique_ptr<ParamValueList> list)
{
    return 0;
}

int AUpvsetparam(ParamValueList* list, int i, int parameter)
{
    return WithItem(list, i, [&](ParamValueList::Item& item) { item.parameter = parameter; });
}

int AUpvsetvaltype(ParamValueList* list, int i, int type)
{
    return WithItem(list, i, [&](ParamValueList::Item& item) { item.valueType = type; });
}

int AUpvgetparam(ParamValueList* list, int i, int* parameter)
{
    return WithItem(list, i, [&](ParamValueList::Item& item) {
        if (parameter)
            *parameter = item.parameter;
    });
}

int AUpvgetvaltype(ParamValueList* list, int i, int* type)
{
    return WithItem(list, i, [&](ParamValueList::Item& item) {
        if (type)
            *type = item.valueType;
    });
}

// Reads 4 bytes for types 1 and 3 and 8 bytes for type 2. A null value or another type stores
// nothing but still returns 0.
int AUpvsetval(ParamValueList* list, int i, const void* value)
{
    return WithItem(list, i, [&](ParamValueList::Item& item) {
        if (!value)
            return;
        if (item.valueType == 1 || item.valueType == 3)
            std::memcpy(&item.word, value, sizeof item.word);
        else if (item.valueType == 2)
            std::memcpy(&item.real, value, sizeof item.real);
    });
}

// Changing the type converts nothing: 5 stored as type 1, then read as type 2, yields the separate
// double field, 0.0 in a new item.
int AUpvgetval(ParamValueList* list, int i, void* value)
{
    return WithItem(list, i, [&](ParamValueList::Item& item) {
        if (!value)
            return;
        if (item.valueType == 1 || item.valueType == 3)
            std::memcpy(value, &item.word, sizeof item.word);
        else if (item.valueType == 2)
            std::memcpy(value, &item.real, sizeof item.real);
    });
}
