/*
 * Holds the surface's lock for the painter's whole life and presents the touched rectangle at the
 * end.
 */
#include "platform/qt/ClientPainter.h"

namespace platform {

// The Lock base comes first in the class, so the lock is taken before the image is fetched and
// released after the destructor body has presented.
ClientPainter::ClientPainter(PlotSurface& surface)
    : Lock(surface.lock()), ImagePainter(surface.image()), surface_(surface)
{
}

ClientPainter::~ClientPainter()
{
    const Rect r = touched();
    if (!r.isEmpty())
        surface_.present(r);
}

} // namespace platform
