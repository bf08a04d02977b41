// The View menu's commands: which view kind (or group of kinds) each command opens or closes, in
// which workspace types it acts, and how. One row per command; the application's handler reads it.
#pragma once

#include <span>

struct ViewToggle {
    enum Behaviour : unsigned char {
        kToggle,        // opens the kind when it is closed, else closes it
        kGroupOpen,     // opens every kind of the range in turn, then shows all views
        kGroupClose,    // closes every kind of the range in turn, then shows all views
        kToggleRefresh, // a toggle after which the views are redrawn and shown
        kMenuStateFlip, // opens when the command's menu item is neither checked nor greyed, else closes
        kOpenRefresh,   // opens every kind of the range, then the views are redrawn and shown
        kUncheckClose,  // unchecks the kinds' commands and closes them
    };
    static constexpr unsigned kAnyType = 0x1FF;

    int Command;
    signed char FirstKind;
    signed char LastKind; // the range FirstKind .. LastKind; equal for a single kind
    unsigned Types;       // bit t: acts in workspaces of type t
    Behaviour How;

    bool ActsIn(int workspaceType) const
    {
        return workspaceType >= 0 && workspaceType < 9 && (Types >> workspaceType) & 1u;
    }
};

class ViewToggleTable {
public:
    // Every command of the View menus that opens or closes views.
    static std::span<const ViewToggle> Rows();
    // The row of a command, or null.
    static const ViewToggle* Find(int command);
};
