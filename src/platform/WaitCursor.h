// The wait cursor of a job that holds the GUI thread (analysis, synthesis, output replacement):
// scoped, nested scopes keep it until the outermost one ends. Headless it only counts; the
// running program installs what shows and restores the cursor.
#pragma once

#include <functional>

namespace platform {

class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    // How many scopes are open now.
    static int depth();
};

// Called with true when the first scope opens and false when the last one ends; an empty
// handler shows nothing.
void setWaitCursorHandler(std::function<void(bool on)> handler);

} // namespace platform
