// A drop-down list of the plot windows' tool strips: fixed entries, one selected; a change the
// user makes is told through onSelect (a change made by code is not).
#pragma once

#include <functional>
#include <string>

#include "platform/Font.h"
#include "platform/qt/Window.h"

namespace platform {

class ComboList : public Window {
public:
    ComboList(Window* parent, int id);
    ~ComboList() override;

    int id() const { return id_; }
    void addString(const std::string& s);
    // Removes every entry.
    void clear();
    int count() const;
    std::string textAt(int index) const;
    // Selects an entry (-1: none) without telling onSelect.
    void setCurrent(int index);
    int current() const;
    void setFont(const Font& font);
    // The width of the dropped list in pixels.
    void setDroppedWidth(int width);
    // The box width at which every entry shows whole in the list's font; is the current entry shown cut
    // (with its whole text as tip) now?
    int widthForEntries() const;
    bool textCut() const;
    // Keeps the box this many pixels high whatever rectangle it is moved to (a rectangle that also
    // holds the room of the dropped list); without it the box keeps its font's natural height.
    void setBoxHeight(int pixels);
    // As the user picks entry `index` (tests).
    void choose(int index);

    std::function<void(int index, int id)> onSelect;

private:
    int id_;
    bool boxHeightSet_ = false;
};

} // namespace platform
