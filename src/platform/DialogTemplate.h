// Dialog layouts as data: numbered controls placed in dialog units.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class ControlKind {
    Label,         // left-aligned text
    LabelRight,    // right-aligned text
    LabelCentre,   // centred text
    Edit,          // one-line edit field
    MultiEdit,     // multi-line edit field with a vertical scroll bar, Return starts a line
    Button,        // push button
    DefaultButton, // the button Return presses
    Combo,         // drop-down list
    Surface,       // custom-drawn (a PlotSurface)
    Frame,         // sunken white frame
    Icon,          // the application's icon
    Radio,         // radio button; the radio buttons of a dialog exclude each other
};

struct ControlTemplate {
    int id = 0;
    ControlKind kind = ControlKind::Label;
    int x = 0, y = 0, width = 0, height = 0;  // dialog units
    std::string text;
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    int width = 0, height = 0;  // dialog units
    std::vector<ControlTemplate> controls;
    bool systemMenu = true;  // false: caption bar without close box
};

}  // namespace platform
