/*
 * Searches and edits a tree of menu items. check, enable and state reach their command through
 * find, a depth-first search by id, while insertPopup, removeAt and append change the top level.
 * Each successful change calls touch; a failed one leaves the revision alone.
 */
#include "platform/MenuModel.h"

namespace platform {

namespace {

template <class Item>
Item* findIn(std::vector<Item>& items, int id)
{
    for (Item& item : items) {
        // Separators and popups keep id 0 by default, so without these tests a search for 0 could
        // return one of them.
        if (!item.separator && !item.isPopup() && item.id == id)
            return &item;
        // Descends before going on to the next sibling; if an id occurs twice, only the first in
        // menu order is found.
        if (Item* found = findIn(item.items, id))
            return found;
    }
    return nullptr;
}

}  // namespace

MenuItem* MenuModel::find(int id)
{
    return findIn(bar_, id);
}

const MenuItem* MenuModel::find(int id) const
{
    // The cast lets both overloads share one template; findIn changes nothing and the result is
    // const again.
    return findIn(const_cast<std::vector<MenuItem>&>(bar_), id);
}

bool MenuModel::check(int id, bool checked)
{
    MenuItem* item = find(id);
    if (!item)
        return false;
    item->checked = checked;
    touch();
    return true;
}

bool MenuModel::enable(int id, bool enabled)
{
    MenuItem* item = find(id);
    if (!item)
        return false;
    item->greyed = !enabled;
    touch();
    return true;
}

std::uint32_t MenuModel::state(int id) const
{
    const MenuItem* item = find(id);
    if (!item)
        return kAbsent;
    // Greyed and checked together give 0x1 | 0x8 = 0x9.
    return (item->greyed ? kGreyed : 0) | (item->checked ? kChecked : 0);
}

void MenuModel::insertPopup(int position, MenuItem popup)
{
    popup.popup = true;
    // Any position outside the bar means the end: with three popups, -1 and 7 both become 3.
    if (position < 0 || position > static_cast<int>(bar_.size()))
        position = static_cast<int>(bar_.size());
    bar_.insert(bar_.begin() + position, std::move(popup));
    touch();
}

bool MenuModel::removeAt(int position)
{
    if (position < 0 || position >= static_cast<int>(bar_.size()))
        return false;
    // Shifts the later popups, so pointers obtained from find before this must not be kept.
    bar_.erase(bar_.begin() + position);
    touch();
    return true;
}

void MenuModel::append(MenuItem item)
{
    bar_.push_back(std::move(item));
    touch();
}

}  // namespace platform
