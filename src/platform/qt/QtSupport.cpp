/*
 * Translates platform images, fonts, keys, menus and window positions into their Qt forms, and Qt
 * images back. The functions keep no state except the font family name, which is found once under
 * a mutex and then reused by each call to font(). Menus are filled recursively, with the text of
 * each command built from its item and the accelerator table.
 */
#include "platform/qt/QtSupport.h"

#include <QAction>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMutex>
#include <QScreen>

#include "platform/Keys.h"

namespace platform::qt {

Image fromQ(const QImage& source)
{
    QImage rgb = source.convertToFormat(QImage::Format_RGB32);
    Image out(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(rgb.constScanLine(y));
        // Copied row by row because the source may have its own row stride, while the target is
        // packed: at width 10, row 3 starts at pixel 30.
        std::copy_n(line, rgb.width(), out.bits() + static_cast<std::size_t>(y) * rgb.width());
    }
    return out;
}

QString bundledFamily()
{
    static QMutex mutex;
    static QString family;
    // Held through the load and the copy of the name, so two threads cannot register the font
    // twice.
    QMutexLocker lock(&mutex);
    if (family.isEmpty()) {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/lumeros/fonts/DejaVuSans.ttf"));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        // A failed load falls back to an installed face of this name; either way the result is
        // kept and the load is not tried again.
        family = families.isEmpty() ? QStringLiteral("DejaVu Sans") : families.first();
    }
    return family;
}

QFont font(const Font& f)
{
    QFont q(bundledFamily());
    // Qt rejects pixel sizes of zero or less.
    q.setPixelSize(std::max(f.pixelSize(), 1));
    q.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoFontMerging));
    q.setHintingPreference(QFont::PreferFullHinting);
    q.setKerning(false);
    return q;
}

int virtualKey(int k)
{
    // Letters, digits and function keys are consecutive on both sides, so the offset carries over:
    // Key_F3 gives kF1 + 2.
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return 'A' + (k - Qt::Key_A);
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return '0' + (k - Qt::Key_0);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return key::kF1 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Backspace: return key::kBack;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own.
    case Qt::Key_Backtab: return key::kTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return key::kReturn;
    case Qt::Key_Shift: return key::kShift;
    case Qt::Key_Control: return key::kControl;
    case Qt::Key_Alt: return key::kMenu;
    case Qt::Key_CapsLock: return key::kCapital;
    case Qt::Key_Escape: return key::kEscape;
    case Qt::Key_Space: return key::kSpace;
    case Qt::Key_Period: return key::kPeriod;
    case Qt::Key_Left: return key::kLeft;
    case Qt::Key_Up: return key::kUp;
    case Qt::Key_Right: return key::kRight;
    case Qt::Key_Down: return key::kDown;
    case Qt::Key_Insert: return key::kInsert;
    case Qt::Key_Delete: return key::kDelete;
    case Qt::Key_NumLock: return key::kNumLock;
    case Qt::Key_ScrollLock: return key::kScroll;
    default: return 0;
    }
}

int modifierBits(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? kModShift : 0) | (m & Qt::ControlModifier ? kModControl : 0) |
           (m & Qt::AltModifier ? kModAlt : 0);
}

QPoint centredOver(const QSize& size, const QWidget* over)
{
    QRect area;
    if (over)
        area = over->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    QRect r(QPoint(0, 0), size);
    // A 200x100 window over a frame at (100, 100) of size 800x600 lands at (400, 350).
    r.moveCenter(area.center());
    return r.topLeft();
}

QString menuItemText(const MenuItem& item, const AcceleratorTable& accelerators)
{
    QString text = toQ(item.text);
    // Qt shows the text after a tab as the shortcut, so an item that already has one is left
    // alone.
    if (!text.contains('\t') && item.id) {
        const std::string shortcut = accelerators.textFor(item.id);
        if (!shortcut.empty())
            text += '\t' + toQ(shortcut);
    }
    return text;
}

void fillMenu(QMenu* menu, const std::vector<MenuItem>& items, const AcceleratorTable& accelerators,
              const std::function<void(int id)>& onChosen)
{
    for (const MenuItem& item : items) {
        if (item.separator) {
            menu->addSeparator();
        } else if (item.isPopup()) {
            fillMenu(menu->addMenu(toQ(item.text)), item.items, accelerators, onChosen);
        } else {
            QAction* a = menu->addAction(menuItemText(item, accelerators));
            a->setData(item.id);
            a->setEnabled(!item.greyed);
            // Must come before setChecked, which has no effect on an action that is not checkable.
            a->setCheckable(item.checked);
            a->setChecked(item.checked);
            if (onChosen) {
                // The id and the callback are copied into the connection, since the references may
                // be gone when the command is chosen.
                const int id = item.id;
                QObject::connect(a, &QAction::triggered, [onChosen, id] { onChosen(id); });
            }
        }
    }
}

}  // namespace platform::qt
