// The resource table: menus assembled from their item texts, accelerator tables, dialog
// layouts, strings and bitmap sizes, looked up by id as the original loaded them.
#pragma once

#include <string>

#include "platform/DialogTemplate.h"
#include "platform/Keys.h"
#include "platform/MenuModel.h"
#include "resources/ResourceIds.h"

namespace resources {

// The menu of that id; an empty model for an id the table has not got.
platform::MenuModel LoadMenu(int id);
platform::AcceleratorTable LoadAccelerators(int id);
// The layout of that id; a template with id 0 for an unknown id.
platform::DialogTemplate LoadDialog(int id);
// "" for an unknown id.
std::string LoadString(int id);
// Gives the image book every bitmap: drawn at its first request in its resource size.
void RegisterBitmaps();

}  // namespace resources
