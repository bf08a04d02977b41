/*
 * Wraps a Qt combo box that the constructor creates and the base class adopts. The methods cast
 * the adopted widget back to its type and do nothing, or return an empty result, when it is gone.
 * User choices arrive through Qt's signal and go on to onSelect with the list's id.
 */
#include "platform/qt/ComboList.h"

#include <QAbstractItemView>
#include <QComboBox>

#include "platform/qt/ElidedControls.h"
#include "platform/qt/QtSupport.h"

namespace platform {

ComboList::ComboList(Window* parent, int id) : Window(nullptr), id_(id)
{
    auto* w = new qt::ElidingCombo(parent ? parent->widget() : nullptr);
    w->setFocusPolicy(Qt::ClickFocus);
    // Like a drop-down list whose rectangle also holds the dropped list's room: the box keeps
    // the height its font gives it unless a box height is set.
    w->setMaximumHeight(w->sizeHint().height());
    adopt(w);
    // activated is sent for user choices only, so setCurrent() stays silent. It also comes when
    // the user picks the entry already selected.
    QObject::connect(w, &QComboBox::activated, [this](int index) {
        if (onSelect)
            onSelect(index, id_);
    });
}

ComboList::~ComboList()
{
    // Done here, while onSelect and id_, which the signal handler uses, still exist.
    destroyWidget();
}

void ComboList::addString(const std::string& s)
{
    if (auto* c = static_cast<QComboBox*>(widget()))
        c->addItem(qt::toQ(s));
}

void ComboList::clear()
{
    if (auto* c = static_cast<QComboBox*>(widget()))
        c->clear();
}

int ComboList::count() const
{
    auto* c = static_cast<QComboBox*>(widget());
    return c ? c->count() : 0;
}

std::string ComboList::textAt(int index) const
{
    auto* c = static_cast<QComboBox*>(widget());
    return c ? qt::fromQ(c->itemText(index)) : std::string();
}

void ComboList::setCurrent(int index)
{
    if (auto* c = static_cast<QComboBox*>(widget()))
        c->setCurrentIndex(index);
}

int ComboList::current() const
{
    auto* c = static_cast<QComboBox*>(widget());
    return c ? c->currentIndex() : -1;
}

void ComboList::setFont(const Font& font)
{
    if (auto* c = static_cast<QComboBox*>(widget())) {
        c->setFont(qt::font(font));
        // A new font changes the natural height, so the limit is measured again, unless
        // setBoxHeight() has fixed it.
        if (!boxHeightSet_)
            c->setMaximumHeight(c->sizeHint().height());
    }
}

void ComboList::setBoxHeight(int pixels)
{
    boxHeightSet_ = true;
    if (auto* c = static_cast<QComboBox*>(widget()))
        c->setMaximumHeight(pixels);
}

void ComboList::setDroppedWidth(int width)
{
    if (auto* c = static_cast<QComboBox*>(widget()))
        c->view()->setMinimumWidth(width);
}

int ComboList::widthForEntries() const
{
    auto* c = static_cast<qt::ElidingCombo*>(widget());
    return c ? c->widthForEntries() : 0;
}

bool ComboList::textCut() const
{
    auto* c = static_cast<qt::ElidingCombo*>(widget());
    return c && c->isCut();
}

void ComboList::choose(int index)
{
    auto* c = static_cast<QComboBox*>(widget());
    // An index outside the list changes nothing and tells nobody.
    if (!c || index < 0 || index >= c->count())
        return;
    c->setCurrentIndex(index);
    // setCurrentIndex does not send activated, so it is sent by hand to reach onSelect as a real
    // pick would.
    emit c->activated(index);
}

} // namespace platform
