/*
 * Shows one popup of a menu model, or asks the installed answerer for an id, then both returns a
 * non-zero choice and posts it to the target.
 */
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
        qt::fillMenu(&m, popup.items, AcceleratorTable(), nullptr);
        // exec() gives null when the menu is dismissed, which leaves id at 0.
        if (QAction* chosen = m.exec(QPoint(screen.x, screen.y)))
            id = chosen->data().toInt();
    }
    if (id) {
        // Captured by address: the target must still exist when the queue runs this.
        CommandTarget* t = &target;
        postToGui([t, id] { t->onCommand(id); });
    }
    return id;
}

}  // namespace platform
