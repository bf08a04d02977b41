/*
 * Builds a Qt dialog from a template of numbered controls and turns user actions into calls of the
 * virtual hooks. The constructor makes a widget for each control template and records it by id;
 * the functions that read or change a control look it up there and do nothing, or give an empty
 * value, when the id is missing or of another kind. Button presses reach click, while Escape and
 * the close box reach pressEscape; both act only on an open dialog and end in the hooks, whose
 * defaults call endDialog. runModal and createModeless open the dialog, and endDialog closes it
 * once per opening.
 */
#include "platform/qt/Dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "platform/qt/ElidedControls.h"
#include "platform/qt/QtSupport.h"

namespace platform {

namespace {
std::atomic<ModalRunner*> installedRunner{nullptr};
}

void setModalRunner(ModalRunner* runner)
{
    installedRunner.store(runner);
}

ModalRunner* modalRunner()
{
    return installedRunner.load();
}

// The widget pointers in controls serve for lookup only, while surfaces owns its PlotSurface
// objects; the widget of a surface is entered in both.
struct Dialog::Private {
    Dialog* owner = nullptr;
    std::map<int, QWidget*> controls;
    std::map<int, std::unique_ptr<PlotSurface>> surfaces;
    // True only while QDialog::exec runs, so that endDialog knows whether there is a nested loop
    // to finish or just a window to hide.
    bool inExec = false;
    // Set when onDestroy has been called for the current opening; runModal and createModeless
    // clear it, so a dialog that was closed can be opened again.
    bool destroyed = false;

    // The control of that id, null when there is none.
    QWidget* control(int id) const
    {
        auto it = controls.find(id);
        return it == controls.end() ? nullptr : it->second;
    }
    // qobject_cast passes null through, so a missing id and a control that is no combo box both
    // give null.
    QComboBox* combo(int id) const { return qobject_cast<QComboBox*>(control(id)); }
};

namespace {

// Sends the ways in which Qt would end a dialog by itself to the owner instead, so that the hooks
// decide whether it closes. The base accept and reject are not called from here; the window goes
// away through endDialog.
class DialogWidget : public QDialog {
public:
    DialogWidget(QWidget* parent, Dialog::Private* d) : QDialog(parent), d_(d) {}
    void accept() override { d_->owner->click(kIdOk); }
    void reject() override { d_->owner->pressEscape(); }
    void closeEvent(QCloseEvent* e) override
    {
        // Ignoring the event keeps the window up until endDialog hides it. If it were accepted,
        // the window would vanish even when an onCancel override leaves the dialog open.
        e->ignore();
        d_->owner->pressEscape();
    }

private:
    Dialog::Private* d_;
};

class FrameLabel : public QLabel {
public:
    FrameLabel(QWidget* parent) : QLabel(parent)
    {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // A child widget fills its background from the palette only with this set; otherwise the
        // dialog's own colour would show instead of the white set below.
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
    }
};

}  // namespace

// The horizontal base is the average width of the 52 letters, rounded: dividing by 26 gives twice
// the average, and adding 1 before halving rounds it. With letters 312 pixels wide in all and a
// height of 13, the bases are (12 + 1) / 2 = 6 and 13, so (100, 50) becomes (100 * 6 / 4, 50 * 13
// / 8) = (150, 81). The font is measured once, at the first call, which needs the application
// object to exist.
Point Dialog::units(int x, int y)
{
    static const QFontMetrics m(qt::font(Font{"MS Sans Serif", 80}));
    static const int baseX =
        (m.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
    static const int baseY = m.height();
    return Point{x * baseX / 4, y * baseY / 8};
}

Dialog::Dialog(const DialogTemplate& t, Window* parent) : Window(nullptr), d_(std::make_unique<Private>())
{
    templateId_ = t.id;
    d_->owner = this;
    // The parent's top-level window is taken, so the dialog belongs to the whole window even when
    // the parent is a control inside it.
    QWidget* parentWidget = parent && parent->widget() ? parent->widget()->window() : nullptr;
    auto* w = new DialogWidget(parentWidget, d_.get());
    adopt(w);
    w->setWindowTitle(qt::toQ(t.caption));
    // CustomizeWindowHint drops the default title bar buttons, so the close button appears only
    // when the template asks for a system menu.
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
    if (t.systemMenu)
        flags |= Qt::WindowCloseButtonHint;
    w->setWindowFlags(flags);
    const Point size = units(t.width, t.height);
    w->setFixedSize(size.x, size.y);
    // The latest label with a mnemonic that still waits for a control able to take the focus.
    QLabel* pendingBuddy = nullptr;
    for (const ControlTemplate& c : t.controls) {
        const Point tl = units(c.x, c.y), sz = units(c.width, c.height);
        QWidget* control = nullptr;
        const QString text = qt::toQ(c.text);
        switch (c.kind) {
        case ControlKind::Label:
        case ControlKind::LabelRight:
        case ControlKind::LabelCentre: {
            auto* l = new qt::ElidingLabel(text, w);
            l->setAlignment((c.kind == ControlKind::LabelRight    ? Qt::AlignRight
                             : c.kind == ControlKind::LabelCentre ? Qt::AlignHCenter
                                                                  : Qt::AlignLeft) |
                            Qt::AlignVCenter);
            control = l;
            break;
        }
        case ControlKind::Edit:
            control = new QLineEdit(text, w);
            break;
        case ControlKind::MultiEdit: {
            auto* e = new QPlainTextEdit(text, w);
            e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            e->setTabChangesFocus(true);
            control = e;
            break;
        }
        case ControlKind::Button:
        case ControlKind::DefaultButton: {
            auto* b = new qt::ElidingButton(text, w);
            // An auto-default button would take over the Enter key while it has the focus; with
            // this off, Enter stays with the button the template marks as default.
            b->setAutoDefault(false);
            b->setDefault(c.kind == ControlKind::DefaultButton);
            // The id is copied for the lambda, which outlives both the loop variable and possibly
            // the template.
            const int id = c.id;
            QObject::connect(b, &QPushButton::clicked, [this, id] { click(id); });
            control = b;
            break;
        }
        case ControlKind::Combo: {
            auto* combo = new QComboBox(w);
            combo->setEditable(false);
            control = combo;
            break;
        }
        case ControlKind::Surface: {
            auto surface = std::make_unique<PlotSurface>(this, nullptr);
            control = surface->widget();
            d_->surfaces[c.id] = std::move(surface);
            break;
        }
        case ControlKind::Frame:
            control = new FrameLabel(w);
            break;
        case ControlKind::Radio: {
            auto* b = new QRadioButton(text, w);
            const int id = c.id;
            QObject::connect(b, &QRadioButton::clicked, [this, id] { click(id); });
            control = b;
            break;
        }
        case ControlKind::Icon: {
            auto* l = new QLabel(w);
            l->setPixmap(w->style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
            control = l;
            break;
        }
        }
        control->setGeometry(tl.x, tl.y, sz.x, sz.y);
        // When an id occurs twice, the later control replaces the earlier one in the lookup; both
        // stay visible, but only the later one can be reached by id.
        d_->controls[c.id] = control;
        // A label's mnemonic moves the focus to the control that follows it.
        if (pendingBuddy && control->focusPolicy() != Qt::NoFocus) {
            pendingBuddy->setBuddy(control);
            pendingBuddy = nullptr;
        }
        // Text that changes when its mnemonics are removed contains one. After "&Name", a plain
        // label "(optional)" takes no focus and leaves the wait in place, so an edit field after
        // both becomes the buddy of "&Name".
        if (auto* l = qobject_cast<QLabel*>(control); l && qt::withoutMnemonics(l->text()) != l->text())
            pendingBuddy = l;
    }
}

Dialog::~Dialog()
{
    // The surfaces go while the dialog's widget is still there, and destroyWidget runs before the
    // members are released, because DialogWidget keeps a bare pointer to d_.
    d_->surfaces.clear();
    destroyWidget();
}

// The state is reset before onInitDialog, which can fill the controls before the window shows. The
// result is kIdCancel unless endDialog stores another, and on return the dialog is closed on
// either path.
int Dialog::runModal()
{
    auto* w = static_cast<DialogWidget*>(widget());
    open_ = true;
    d_->destroyed = false;
    result_ = kIdCancel;
    onInitDialog();
    // With a runner there is no nested loop: the window is shown, the runner acts through calls
    // such as click and pressEscape, and endDialog merely hides the window because inExec is
    // false.
    if (ModalRunner* runner = modalRunner()) {
        w->show();
        runner->run(*this);
        if (open_)
            endDialog(kIdCancel);  // the script left it open: as if closed
        return result_;
    }
    d_->inExec = true;
    w->setModal(true);
    w->exec();
    d_->inExec = false;
    // exec can also return without endDialog, for instance when the application quits; the dialog
    // then counts as cancelled and onDestroy still runs.
    if (open_)
        endDialog(kIdCancel);
    return result_;
}

// The object must outlive the shown window, since the button handlers call back into it.
void Dialog::createModeless()
{
    open_ = true;
    d_->destroyed = false;
    onInitDialog();
    if (auto* w = static_cast<QDialog*>(widget())) {
        // An earlier runModal may have left the widget modal.
        w->setModal(false);
        w->show();
    }
}

// The first call of an opening wins. open_ is cleared before onDestroy runs, so click, pressEscape
// or endDialog called from that hook do nothing: after endDialog(kIdOk), a nested
// endDialog(kIdCancel) leaves the result at 1.
void Dialog::endDialog(int result)
{
    if (!open_)
        return;
    result_ = result;
    open_ = false;
    if (!d_->destroyed) {
        d_->destroyed = true;
        onDestroy();
    }
    auto* w = static_cast<QDialog*>(widget());
    if (!w)
        return;
    // done hides the window and ends the exec loop without passing through accept or reject, which
    // would lead back to the hooks.
    if (d_->inExec)
        w->QDialog::done(result);
    else
        w->hide();
}

void Dialog::centre(Window* over)
{
    QWidget* w = widget();
    if (!w)
        return;
    // An owner that is hidden or has no widget counts as none, so the dialog is then centred as
    // for a null owner. The frame size is used below so that the title bar is counted too.
    const bool overShown = over && over->widget() && over->widget()->isVisible();
    w->move(qt::centredOver(w->frameGeometry().size(), overShown ? over->widget()->window() : nullptr));
}

// Radio buttons come through here as well as push buttons, so onCommand also receives their ids.
void Dialog::dispatchButton(int id)
{
    if (id == kIdOk)
        onOK();
    else if (id == kIdCancel)
        onCancel();
    else
        onCommand(id);
}

bool Dialog::hasControl(int id) const
{
    return d_->controls.count(id) != 0;
}

std::string Dialog::text(int id) const
{
    QWidget* c = d_->control(id);
    if (auto* l = qobject_cast<QLabel*>(c))
        return qt::fromQ(l->text());
    if (auto* e = qobject_cast<QLineEdit*>(c))
        return qt::fromQ(e->text());
    if (auto* e = qobject_cast<QPlainTextEdit*>(c))
        return qt::fromQ(e->toPlainText());
    // This test must come before the one for QPushButton, which an eliding button also is: its Qt
    // text may be the shortened one, while fullText is what was set.
    if (auto* b = dynamic_cast<qt::ElidingButton*>(c))
        return qt::fromQ(b->fullText());
    if (auto* b = qobject_cast<QPushButton*>(c))
        return qt::fromQ(b->text());
    if (auto* combo = qobject_cast<QComboBox*>(c))
        return qt::fromQ(combo->currentText());
    return {};
}

// The same order of tests as in text, so a shortened button gets a new whole text and is fitted
// again. Combo boxes, radio buttons and missing ids are left as they are.
void Dialog::setText(int id, const std::string& text)
{
    QWidget* c = d_->control(id);
    const QString q = qt::toQ(text);
    if (auto* l = qobject_cast<QLabel*>(c))
        l->setText(q);
    else if (auto* e = qobject_cast<QLineEdit*>(c))
        e->setText(q);
    else if (auto* e = qobject_cast<QPlainTextEdit*>(c))
        e->setPlainText(q);
    else if (auto* b = dynamic_cast<qt::ElidingButton*>(c))
        b->setFullText(q);
    else if (auto* b = qobject_cast<QPushButton*>(c))
        b->setText(q);
}

Image Dialog::controlImage(int id) const
{
    QWidget* c = d_->control(id);
    // grab paints the widget into a picture of its own, so this works for a dialog that is not on
    // the screen.
    return c ? qt::fromQ(c->grab().toImage()) : Image();
}

std::string Dialog::toolTip(int id) const
{
    QWidget* c = d_->control(id);
    return c ? qt::fromQ(c->toolTip()) : std::string();
}

// Real and scripted presses both come here. For a real press the radio button is already checked
// and setChecked changes nothing; for a scripted one it does the checking, and as it emits no
// clicked signal it does not lead back here.
void Dialog::click(int id)
{
    if (!open_)
        return;
    if (auto* b = qobject_cast<QRadioButton*>(d_->control(id)))
        b->setChecked(true);
    dispatchButton(id);
}

bool Dialog::checked(int id) const
{
    auto* b = qobject_cast<QRadioButton*>(d_->control(id));
    return b && b->isChecked();
}

void Dialog::pressEscape()
{
    if (open_)
        onCancel();
}

void Dialog::addComboString(int id, const std::string& s)
{
    if (QComboBox* combo = d_->combo(id)) {
        const QSignalBlocker block(combo);
        // Qt selects the first item put into an empty box, which would turn -1 into 0, so the
        // index is saved here and put back after the item is added.
        const int selected = combo->currentIndex();
        combo->addItem(qt::toQ(s));
        combo->setCurrentIndex(selected);  // adding never selects
    }
}

int Dialog::comboCount(int id) const
{
    QComboBox* combo = d_->combo(id);
    return combo ? combo->count() : 0;
}

int Dialog::comboSelection(int id) const
{
    QComboBox* combo = d_->combo(id);
    return combo ? combo->currentIndex() : -1;
}

// An index outside the entries clears the selection: with three entries, 2 selects the last one
// and 3 selects nothing.
void Dialog::setComboSelection(int id, int index)
{
    if (QComboBox* combo = d_->combo(id))
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

// The dialog keeps ownership, so the pointer is good only as long as the dialog lives.
PlotSurface* Dialog::surface(int id)
{
    auto it = d_->surfaces.find(id);
    return it == d_->surfaces.end() ? nullptr : it->second.get();
}

void Dialog::setSurfaceClient(int id, SurfaceClient* client)
{
    if (PlotSurface* s = surface(id))
        s->setClient(client);
}

Rect Dialog::controlRect(int id) const
{
    QWidget* c = d_->control(id);
    return c ? qt::fromQ(c->geometry()) : Rect{};
}

// What is painted reaches the screen only once the window system has exposed the window, which it
// reports through the event queue: a job running on the interface thread (no event loop) and no
// window manager would otherwise leave the dialog blank. Pending non-input events are delivered, for a
// newly shown window until it is exposed (briefly), and the dialog is painted at once.
void Dialog::redrawNow()
{
    QWidget* w = widget();
    if (!w)
        return;
    // Bounds the wait when no exposure is ever reported: the call then goes on to paint after
    // about this time.
    constexpr auto kExposeWait = std::chrono::milliseconds(200);
    // No input, timers or socket handlers run inside a job: only the window system's own events.
    constexpr auto kFlags = QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers |
                            QEventLoop::X11ExcludeTimers;
    const auto until = std::chrono::steady_clock::now() + kExposeWait;
    // Runs even for a window already exposed, so that waiting window system events are taken in
    // before painting.
    QCoreApplication::processEvents(kFlags);
    // A hidden dialog, or one without a native window yet, would never be exposed, so it skips the
    // wait.
    while (w->isVisible() && w->windowHandle() && !w->windowHandle()->isExposed() &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QCoreApplication::processEvents(kFlags);
    }
    // repaint paints at once, whereas update would only queue a paint event that a busy interface
    // thread does not get to.
    w->repaint();
}

}  // namespace platform
