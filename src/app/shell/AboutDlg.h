// Help > About: "About Lumeros2&CorvinTools" (300) with the version texts and OK.
#pragma once

#include "platform/qt/Dialog.h"

class CAboutDlg : public platform::Dialog {
public:
    explicit CAboutDlg(platform::Window* parent);
};
