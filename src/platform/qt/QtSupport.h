// Private to the Qt half: conversions between the platform types and Qt's.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMenu>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "platform/Font.h"
#include "platform/Geometry.h"
#include "platform/Image.h"
#include "platform/Keys.h"
#include "platform/MenuModel.h"

namespace platform::qt {

inline QString toQ(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string fromQ(const QString& s)
{
    return s.toStdString();
}
inline QRect toQ(const Rect& r)
{
    return QRect(r.left, r.top, r.width(), r.height());
}
inline Rect fromQ(const QRect& r)
{
    return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
inline QColor toQ(Colour c)
{
    return QColor(c.red(), c.green(), c.blue());
}
// Shares the image's pixels; valid while the image is neither resized nor destroyed.
inline QImage wrap(Image& image)
{
    return QImage(reinterpret_cast<uchar*>(image.bits()), image.width(), image.height(), image.width() * 4,
                  QImage::Format_RGB32);
}
inline QImage wrap(const Image& image)
{
    return QImage(reinterpret_cast<const uchar*>(image.bits()), image.width(), image.height(), image.width() * 4,
                  QImage::Format_RGB32);
}
Image fromQ(const QImage& image);

// The bundled face at the font's pixel size, without antialiasing.
QFont font(const Font& f);
// The bundled face's family name (loads it on first use).
QString bundledFamily();
// Qt key to the original's virtual-key number (0 when it has none).
int virtualKey(int qtKey);
int modifierBits(Qt::KeyboardModifiers m);
// A command's text with the shortcut of `accelerators` after a tab, unless it names one itself.
QString menuItemText(const MenuItem& item, const AcceleratorTable& accelerators);
// Adds `items` to `menu`: separators, nested popups and commands with their id, greying and
// check mark. Choosing a command calls `onChosen` with its id, when one is given.
void fillMenu(QMenu* menu, const std::vector<MenuItem>& items, const AcceleratorTable& accelerators,
              const std::function<void(int id)>& onChosen);
// The top-left corner that centres a window of `size` over the frame of `over` (the primary
// screen's available area when null).
QPoint centredOver(const QSize& size, const QWidget* over);

}  // namespace platform::qt
