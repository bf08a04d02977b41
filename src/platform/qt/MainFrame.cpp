/*
 * Builds the application's main window from a menu bar, a grey work area and a status bar, and
 * passes its window events on to the owner's callbacks. The menu model is turned into Qt actions
 * by rebuildBar and fillPopup; a chosen action sends its id along the command route. Popups are
 * filled again from the model whenever they open, so model changes show without a new setMenu. The
 * widget and the menu actions hold a bare pointer to Private, which therefore has to outlive them.
 */
#include "platform/qt/MainFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>

#include "platform/qt/QtSupport.h"

namespace platform {

struct MainFrame::Private {
    MainFrame* owner = nullptr;
    MenuModel* menu = nullptr;
    AcceleratorTable accelerators;
    std::vector<CommandTarget*> route;
    std::unique_ptr<ChildArea> work;
    QLabel* message = nullptr;
    QLabel* indicators[3] = {};
    bool lockOn[3] = {};
    bool captured = false;

    void rebuildBar();
    void fillPopup(QMenu* menu, const std::vector<MenuItem>& items);
    void greyUnserved(std::vector<MenuItem>& items);
};

namespace {

// The position in this array is shared with indicators, lockOn and the key mapping in
// keyPressEvent; a new order has to be made in all of them.
const char* const kIndicatorTexts[3] = {"CAP", "NUM", "SCRL"};

// Each callback of the owner may be unset, so it is tested before the call.
class FrameWidget : public QMainWindow {
public:
    explicit FrameWidget(MainFrame::Private* d) : d_(d) {}

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QMainWindow::resizeEvent(e);
        if (d_->owner->onSize)
            d_->owner->onSize();
    }
    void closeEvent(QCloseEvent* e) override
    {
        // Without a callback the close goes through; only a callback that returns false keeps the
        // frame open.
        if (d_->owner->onCloseRequest && !d_->owner->onCloseRequest())
            e->ignore();
        else
            e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (d_->captured && d_->owner->onCaptureMove)
            d_->owner->onCaptureMove(Point{int(e->globalPosition().x()), int(e->globalPosition().y())});
        QMainWindow::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The left release does not end the capture here: captured stays set until releaseMouse is
        // called, so the callback's owner decides when the drag is over.
        if (d_->captured && e->button() == Qt::LeftButton && d_->owner->onCaptureUp)
            d_->owner->onCaptureUp(Point{int(e->globalPosition().x()), int(e->globalPosition().y())});
        QMainWindow::mouseReleaseEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QMainWindow::focusOutEvent(e);
        if (d_->owner->onKillFocus)
            d_->owner->onKillFocus();
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        const int index = e->key() == Qt::Key_CapsLock ? 0 : e->key() == Qt::Key_NumLock ? 1 : e->key() == Qt::Key_ScrollLock ? 2 : -1;
        if (index >= 0) {
            // The state starts as off and flips with each press that reaches the frame. For Num
            // Lock the index is 1: the first press shows "NUM", the second empties the pane again.
            d_->lockOn[index] = !d_->lockOn[index];
            d_->indicators[index]->setText(d_->lockOn[index] ? kIndicatorTexts[index] : "");
        }
        QMainWindow::keyPressEvent(e);
    }

private:
    MainFrame::Private* d_;
};

}  // namespace

// Walks nested popups too, but greys only their leaves: a popup itself, a separator and an item
// with id 0 are left as they are.
void MainFrame::Private::greyUnserved(std::vector<MenuItem>& items)
{
    for (MenuItem& item : items) {
        if (item.isPopup())
            greyUnserved(item.items);
        else if (!item.separator && item.id && !anyHandles(route, item.id))
            item.greyed = true;
    }
}

// The callback reads route through this when an item is chosen, so it follows the route of that
// moment and not the one in force when the menu was filled.
void MainFrame::Private::fillPopup(QMenu* menu, const std::vector<MenuItem>& items)
{
    menu->clear();
    qt::fillMenu(menu, items, accelerators, [this](int id) { routeCommand(route, id); });
}

void MainFrame::Private::rebuildBar()
{
    // The cast relies on the constructor having adopted a FrameWidget, which is a QMainWindow.
    auto* frame = static_cast<QMainWindow*>(owner->widget());
    if (!frame)
        return;
    QMenuBar* bar = frame->menuBar();
    // Cleared before the model is tested, so a frame without a model shows an empty bar.
    bar->clear();
    if (!menu)
        return;
    for (std::size_t i = 0; i < menu->bar().size(); ++i) {
        MenuItem& top = menu->bar()[i];
        if (!top.isPopup()) {
            QAction* a = bar->addAction(qt::menuItemText(top, accelerators));
            const int id = top.id;
            QObject::connect(a, &QAction::triggered, [this, id] { routeCommand(route, id); });
            continue;
        }
        QMenu* popup = bar->addMenu(qt::toQ(top.text));
        fillPopup(popup, top.items);
        // Regenerated from the model whenever it opens, after greying what nobody serves.
        const std::size_t index = i;
        // The handler keeps the index and not a reference to the item, since the model's vector
        // may have changed by the time the popup opens. An index now past its end leaves the popup
        // as last filled.
        QObject::connect(popup, &QMenu::aboutToShow, [this, popup, index] {
            if (!menu || index >= menu->bar().size())
                return;
            greyUnserved(menu->bar()[index].items);
            fillPopup(popup, menu->bar()[index].items);
        });
    }
}

MainFrame::MainFrame() : Window(nullptr), d_(std::make_unique<Private>())
{
    // Set before the widget is made, because the widget's event handlers reach the callbacks
    // through owner.
    d_->owner = this;
    auto* frame = new FrameWidget(d_.get());
    adopt(frame);
    frame->setMinimumSize(kMinimumWidth, kMinimumHeight);
    d_->work = std::make_unique<ChildArea>(nullptr);
    // The work area looks like an empty multiple-document client area.
    QPalette palette = d_->work->widget()->palette();
    palette.setColor(QPalette::Window, QColor(171, 171, 171));
    d_->work->widget()->setPalette(palette);
    // A child widget fills its background from its own palette only with this on; without it the
    // grey set above would not be painted.
    d_->work->widget()->setAutoFillBackground(true);
    frame->setCentralWidget(d_->work->widget());
    QStatusBar* status = frame->statusBar();
    d_->message = new QLabel(QStringLiteral("Ready"));
    // The stretch of 1 lets the message take the spare width, while the permanent widgets added
    // below stay at the right end.
    status->addWidget(d_->message, 1);
    for (int i = 0; i < 3; ++i) {
        d_->indicators[i] = new QLabel;
        d_->indicators[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        d_->indicators[i]->setAlignment(Qt::AlignCenter);
        // The pane starts empty, so its width is reserved from the text it will show, plus 8
        // pixels. Otherwise the panes would change width as the locks go on and off.
        d_->indicators[i]->setMinimumWidth(d_->indicators[i]->fontMetrics().horizontalAdvance(kIndicatorTexts[i]) + 8);
        status->addPermanentWidget(d_->indicators[i]);
    }
}

MainFrame::~MainFrame()
{
    // Has to run in the destructor's body: members are destroyed after it, and the widget's
    // handlers and menu actions still use d_ until the widget is gone.
    destroyWidget();
}

void MainFrame::setMenu(MenuModel& menu)
{
    d_->menu = &menu;
    d_->rebuildBar();
}

MenuModel* MainFrame::menu() const
{
    return d_->menu;
}

void MainFrame::setAcceleratorTexts(const AcceleratorTable& table)
{
    d_->accelerators = table;
    // The shortcut texts are built into the actions, so existing ones have to be made again.
    d_->rebuildBar();
}

void MainFrame::setCommandRoute(std::vector<CommandTarget*> route)
{
    // No rebuild is needed, as the menu handlers look the route up when they run.
    d_->route = std::move(route);
}

void MainFrame::refreshMenus()
{
    if (!d_->menu)
        return;
    // Covers the whole model at once, whereas opening a popup greys only the items below that one.
    d_->greyUnserved(d_->menu->bar());
    d_->rebuildBar();
}

std::vector<std::string> MainFrame::menuTitles() const
{
    std::vector<std::string> out;
    if (auto* frame = static_cast<QMainWindow*>(widget()))
        for (QAction* a : frame->menuBar()->actions())
            out.push_back(qt::fromQ(a->text()));
    return out;
}

std::vector<std::string> MainFrame::menuItemTexts(int popup) const
{
    std::vector<std::string> out;
    auto* frame = static_cast<QMainWindow*>(widget());
    if (!frame)
        return out;
    const QList<QAction*> bar = frame->menuBar()->actions();
    // A plain command on the bar has no menu and gives an empty list, as an index out of range
    // does. The texts are those of the last fill, since reading them does not count as opening the
    // popup.
    if (popup < 0 || popup >= bar.size() || !bar[popup]->menu())
        return out;
    for (QAction* a : bar[popup]->menu()->actions())
        out.push_back(a->isSeparator() ? std::string() : qt::fromQ(a->text()));
    return out;
}

bool MainFrame::chooseMenuItem(int id)
{
    auto* frame = static_cast<QMainWindow*>(widget());
    if (!frame)
        return false;
    // Plays the opening of each popup so that its items are regenerated and greyed by the current
    // route. This has to come before the search, because refilling replaces the actions and
    // earlier pointers to them would be stale.
    for (QAction* top : frame->menuBar()->actions()) {
        if (QMenu* m = top->menu())
            emit m->aboutToShow();
    }
    // Depth first in menu order, so the first item with the id wins. It is a std::function because
    // the lambda calls itself for nested menus; an action that opens a menu is searched but never
    // returned.
    std::function<QAction*(const QList<QAction*>&)> search = [&](const QList<QAction*>& actions) -> QAction* {
        for (QAction* a : actions) {
            if (a->menu()) {
                if (QAction* found = search(a->menu()->actions()))
                    return found;
            } else if (!a->isSeparator() && a->data().toInt() == id) {
                return a;
            }
        }
        return nullptr;
    };
    QAction* a = search(frame->menuBar()->actions());
    if (!a || !a->isEnabled())
        return false;
    a->trigger();
    return true;
}

Window& MainFrame::workArea()
{
    return *d_->work;
}

std::vector<std::string> MainFrame::statusTexts() const
{
    std::vector<std::string> out{qt::fromQ(d_->message->text())};
    for (QLabel* l : d_->indicators)
        out.push_back(qt::fromQ(l->text()));
    return out;
}

int MainFrame::statusBarHeight() const
{
    auto* frame = static_cast<QMainWindow*>(widget());
    return frame ? frame->statusBar()->height() : 0;
}

void MainFrame::captureMouse()
{
    if (QWidget* w = widget())
        w->grabMouse();
    // Set even when there is no widget to grab with; the mouse handlers go by this flag.
    d_->captured = true;
}

void MainFrame::releaseMouse()
{
    if (QWidget* w = widget())
        w->releaseMouse();
    d_->captured = false;
}

bool MainFrame::hasCapture() const
{
    return d_->captured;
}

void MainFrame::close()
{
    // Passes through closeEvent, so onCloseRequest can still refuse.
    if (QWidget* w = widget())
        w->close();
}

}  // namespace platform
