#include "platform/qt/PopupMenu.h"

#include <QAction>
#include <QMenu>

#include "platform/qt/Application.h"
#include "platform/qt/QtSupport.h"

namespace platform {

namespace {

std::function<int(const MenuItem&, Point)>& answerer()
{
    static std::function<int(const MenuItem&, Point)> a;
    return a;
}

void fill(QMenu* menu, const std::vector<MenuItem>& items)
{
    for (const MenuItem& item : items) {
        if (item.separator) {
            menu->addSeparator();
        } else if (item.isPopup()) {
            fill(menu->addMenu(qt::toQ(item.text)), item.items);
        } else {
            QAction* a = menu->addAction(qt::toQ(item.text));
            a->setData(item.id);
            a->setEnabled(!item.greyed);
            a->setCheckable(item.checked);
            a->setChecked(item.checked);
        }
    }
}

}  // namespace

void setPopupAnswerer(std::function<int(const MenuItem&, Point)> a)
{
    answerer() = std::move(a);
}

int trackPopup(const MenuModel& menu, int popupIndex, Point screen, CommandTarget& target)
{
    if (popupIndex < 0 || popupIndex >= static_cast<int>(menu.bar().size()))
        return 0;
    const MenuItem& popup = menu.bar()[popupIndex];
    int id = 0;
    if (answerer()) {
        id = answerer()(popup, screen);
    } else {
        QMenu m;
        fill(&m, popup.items);
        if (QAction* chosen = m.exec(QPoint(screen.x, screen.y)))
            id = chosen->data().toInt();
    }
    if (id) {
        CommandTarget* t = &target;
        postToGui([t, id] { t->onCommand(id); });
    }
    return id;
}

}  // namespace platform
