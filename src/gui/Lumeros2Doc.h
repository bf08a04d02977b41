// The document and view of the document template: empty shells, since all data lives in
// workspaces. Nothing creates them during normal use (File > New does nothing).
#pragma once

#include "platform/Painter.h"

class CLumeros2Doc {
public:
    bool OnNewDocument() { return true; }
    // Stores and loads nothing.
    void Serialize() {}
};

class CLumeros2View {
public:
    void OnDraw(platform::Painter&) {}
};

// The plain child frame of the document template.
class CChildFrame {};
