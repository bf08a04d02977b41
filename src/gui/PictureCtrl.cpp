/*
 * Stretches the bitmap over the area last given to onResize, skipping empty areas.
 */
#include "gui/PictureCtrl.h"

#include "platform/ImageBook.h"

void CPictureCtrl::onPaint(platform::Painter& painter, const platform::Rect&)
{
    if (m_Area.width() > 0 && m_Area.height() > 0)
        painter.stretch(platform::ImageBook::get(m_BitmapId), m_Area);
}
