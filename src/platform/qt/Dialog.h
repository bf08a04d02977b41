// Dialogs built from templates of numbered controls in dialog units (of the bundled face at
// 8 points). Subclasses react through the virtual hooks; tests install a ModalRunner that
// fills fields and presses a button instead of a nested event loop.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/DialogTemplate.h"
#include "platform/qt/PlotSurface.h"
#include "platform/qt/Window.h"

namespace platform {

// Results of a modal dialog.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

class Dialog : public Window {
public:
    Dialog(const DialogTemplate& t, Window* parent);
    ~Dialog() override;

    int templateId() const { return templateId_; }
    // Runs the dialog to its end; kIdOk, kIdCancel or the id given to endDialog.
    int runModal();
    // Shows the dialog and returns at once; endDialog closes it.
    void createModeless();
    bool isOpen() const { return open_; }
    void endDialog(int result);
    // Centres the dialog over `over` (the screen when null).
    void centre(Window* over);

    bool hasControl(int id) const;
    std::string text(int id) const;
    void setText(int id, const std::string& text);
    // As if the user pressed the button (a radio button becomes the checked one).
    void click(int id);
    // Is the radio button checked?
    bool checked(int id) const;
    // As if the user pressed Escape.
    void pressEscape();
    void addComboString(int id, const std::string& s);
    int comboCount(int id) const;
    int comboSelection(int id) const;  // -1 when none
    void setComboSelection(int id, int index);
    PlotSurface* surface(int id);
    void setSurfaceClient(int id, SurfaceClient* client);
    // Pixel rectangle of a control in the dialog.
    Rect controlRect(int id) const;
    // The control as it looks now, and the text it shows while the pointer rests on it.
    Image controlImage(int id) const;
    std::string toolTip(int id) const;
    void redrawNow();

    // Dialog units to pixels.
    static Point units(int x, int y);

protected:
    virtual void onInitDialog() {}
    virtual void onOK() { endDialog(kIdOk); }
    virtual void onCancel() { endDialog(kIdCancel); }
    // The dialog is ending (once, whichever way).
    virtual void onDestroy() {}
    virtual void onCommand(int id) {}

public:
    struct Private;

private:
    friend struct Private;
    void dispatchButton(int id);
    std::unique_ptr<Private> d_;
    int templateId_ = 0;
    bool open_ = false;
    int result_ = kIdCancel;
};

class ModalRunner {
public:
    virtual ~ModalRunner() = default;
    // Plays the user's part: reads and fills controls, then clicks a button or presses Escape.
    virtual void run(Dialog& dialog) = 0;
};

// Tests: every modal dialog goes to the runner (not owned; nullptr: real modal loops).
void setModalRunner(ModalRunner* runner);
ModalRunner* modalRunner();

}  // namespace platform
