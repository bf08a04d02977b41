/*
 * Wraps a combo box that can only select, and reports the user's choice through onSelect together
 * with the list's id. Changes made by select are silent, while choose reports them as the user's
 * action would.
 */
#include "platform/qt/DropDownList.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "platform/qt/QtSupport.h"

namespace platform {

DropDownList::DropDownList(Window* parent, int id) : Window(nullptr), id_(id)
{
    auto* w = new QComboBox(parent ? parent->widget() : nullptr);
    w->setEditable(false);
    // The item rectangle includes the room of the dropped list; the box itself keeps one row.
    w->setMaximumHeight(20);
    adopt(w);
    // activated comes only from the user, also when the current entry is picked again, and not
    // from setCurrentIndex.
    QObject::connect(w, QOverload<int>::of(&QComboBox::activated), [this](int index) {
        if (onSelect)
            onSelect(index, id_);
    });
}

DropDownList::~DropDownList()
{
    // Done here, while onSelect still exists, because the widget's handler uses it.
    destroyWidget();
}

void DropDownList::addEntry(const std::string& text)
{
    if (auto* w = static_cast<QComboBox*>(widget()))
        w->addItem(qt::toQ(text));
}

int DropDownList::count() const
{
    auto* w = static_cast<QComboBox*>(widget());
    return w ? w->count() : 0;
}

std::string DropDownList::entry(int index) const
{
    auto* w = static_cast<QComboBox*>(widget());
    return w ? qt::fromQ(w->itemText(index)) : std::string();
}

void DropDownList::select(int index)
{
    if (auto* w = static_cast<QComboBox*>(widget())) {
        const QSignalBlocker block(w);
        w->setCurrentIndex(index);
    }
}

int DropDownList::selected() const
{
    auto* w = static_cast<QComboBox*>(widget());
    return w ? w->currentIndex() : -1;
}

void DropDownList::choose(int index)
{
    // select is silent, so the owner is told exactly once, by the call below.
    select(index);
    if (onSelect)
        onSelect(index, id_);
}

}  // namespace platform
