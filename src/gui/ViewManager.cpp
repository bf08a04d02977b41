/*
 * Holds the process-wide manager pointer in an atomic, so concurrent reads never tear.
 */
#include "gui/ViewManager.h"

#include <atomic>

namespace gui {

namespace {
std::atomic<ViewManager*> theManager{nullptr};
}

ViewManager* GetViewManager()
{
    return theManager.load();
}

void SetViewManager(ViewManager* manager)
{
    theManager.store(manager);
}

} // namespace gui
