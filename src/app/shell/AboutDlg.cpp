/*
 * Builds the About dialog from its resource under the given parent.
 */
#include "app/shell/AboutDlg.h"

#include "resources/Resources.h"

CAboutDlg::CAboutDlg(platform::Window* parent) : platform::Dialog(resources::LoadDialog(resources::kAboutDialog), parent)
{
}
