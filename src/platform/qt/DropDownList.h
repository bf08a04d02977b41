// A drop-down list of a plot window's tool strip (a combo box that only selects): entries, the
// selected entry, and a callback when the user changes the selection. The box is one row high
// whatever rectangle it is given (the strip's rectangle leaves room for the dropped list).
#pragma once

#include <functional>
#include <string>

#include "platform/qt/Window.h"

namespace platform {

class DropDownList : public Window {
public:
    DropDownList(Window* parent, int id);
    ~DropDownList() override;

    int id() const { return id_; }
    void addEntry(const std::string& text);
    int count() const;
    std::string entry(int index) const;
    // Selects without calling onSelect; -1 selects nothing.
    void select(int index);
    int selected() const;
    // As the user does: selects and calls onSelect (also for the entry already selected).
    void choose(int index);

    std::function<void(int index, int id)> onSelect;

private:
    int id_;
};

}  // namespace platform
