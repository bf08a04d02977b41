// Context menus: one popup of a MenuModel at a screen point. The chosen command reaches
// the target through the event queue, after the caller has tidied its menu. Tests answer
// through setPopupAnswerer instead of a real menu.
#pragma once

#include <functional>

#include "platform/CommandTarget.h"
#include "platform/Geometry.h"
#include "platform/MenuModel.h"

namespace platform {

// Shows popup `popupIndex` of `menu`; the chosen id (0 when none), also posted to `target`.
int trackPopup(const MenuModel& menu, int popupIndex, Point screen, CommandTarget& target);

// Tests: given the popup shown, returns the id to choose (0 chooses nothing).
void setPopupAnswerer(std::function<int(const MenuItem& popup, Point screen)> answerer);

}  // namespace platform
