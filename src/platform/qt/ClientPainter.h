// Draws into a plot window's image outside a paint, from any thread (the original's client
// device context): holds the window lock while it lives and, when it ends, presents the
// rectangle it touched.
#pragma once

#include "platform/Sync.h"
#include "platform/qt/ImagePainter.h"
#include "platform/qt/PlotSurface.h"

namespace platform {

class ClientPainter : private Lock, public ImagePainter {
public:
    explicit ClientPainter(PlotSurface& surface);
    ~ClientPainter() override;
    ClientPainter(const ClientPainter&) = delete;
    ClientPainter& operator=(const ClientPainter&) = delete;

private:
    PlotSurface& surface_;
};

} // namespace platform
