/*
 * Counts open scopes in one atomic shared by all threads and calls the installed handler only when
 * the count leaves or returns to zero. Nested or overlapping scopes in between change the count
 * alone.
 */
#include "platform/WaitCursor.h"

#include <atomic>

#include "platform/Installable.h"

namespace platform {

namespace {

std::atomic<int> openScopes{0};

Installable<std::function<void(bool)>>& handler()
{
    static Installable<std::function<void(bool)>> installed;
    return installed;
}

} // namespace

WaitCursor::WaitCursor()
{
    // fetch_add returns the count before the change: 0 marks the first scope, as 1 marks the last
    // one in the destructor.
    if (openScopes.fetch_add(1) == 0)
        if (auto show = handler().get())
            show(true);
}

WaitCursor::~WaitCursor()
{
    if (openScopes.fetch_sub(1) == 1)
        if (auto show = handler().get())
            show(false);
}

int WaitCursor::depth()
{
    return openScopes.load();
}

void setWaitCursorHandler(std::function<void(bool on)> show)
{
    handler().install(std::move(show));
}

} // namespace platform
