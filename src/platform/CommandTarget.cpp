/*
 * Walks a route in order, skipping null entries, and stops at the first target that handles the
 * id; routeCommand also runs it there.
 */
#include "platform/CommandTarget.h"

namespace platform {

bool anyHandles(const std::vector<CommandTarget*>& route, int id)
{
    for (CommandTarget* t : route)
        if (t && t->handles(id))
            return true;
    return false;
}

bool routeCommand(const std::vector<CommandTarget*>& route, int id)
{
    for (CommandTarget* t : route) {
        if (t && t->handles(id)) {
            t->onCommand(id);
            return true;
        }
    }
    return false;
}

}  // namespace platform
