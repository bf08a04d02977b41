// Receivers of menu and accelerator commands. A command goes to the active window first,
// then to the application; the first target that handles the id runs it. Items of a popup
// that no target handles are greyed when the popup opens.
#pragma once

#include <vector>

namespace platform {

class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    // True when this target has a handler for the command id.
    virtual bool handles(int id) const = 0;
    virtual void onCommand(int id) = 0;
};

// Runs `id` on the first target (in order) that handles it; false when none does.
bool routeCommand(const std::vector<CommandTarget*>& route, int id);
bool anyHandles(const std::vector<CommandTarget*>& route, int id);

}  // namespace platform
