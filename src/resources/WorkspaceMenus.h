// The menu bars of the workspace types, loaded once per workspace: the file commands, the
// view toggles of the view kinds the type shows and the settings, as the menus carried them.
#pragma once

#include "platform/MenuModel.h"

namespace resources {

// The bar of a workspace menu id (354, 346, 349, 356, 469, 403, 438, 6036); empty for others.
platform::MenuModel LoadWorkspaceMenu(int id);

// A category popup of the singer-database workspace (496, 497, 850-852, 855, 856) under its title; an
// empty item for another id.
platform::MenuItem LoadDatabasePopup(int id);

} // namespace resources
