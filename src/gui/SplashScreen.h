// The start-up picture over the main frame: gone after four seconds or at the first key or
// mouse-button press anywhere in the application. At most one exists; it deletes itself.
#pragma once

#include <memory>

#include "platform/Image.h"
#include "platform/qt/Application.h"
#include "platform/qt/Splash.h"
#include "platform/qt/Timer.h"

class CSplashScreen {
public:
    static constexpr int kDisplayMs = 4000;

    static void SetEnabled(bool enabled);
    static bool IsEnabled();
    static void ShowSplashScreen(platform::Window* parent);
    // Closes the splash on a key or button press; true when it did.
    static bool HideOnUserInput(platform::InputKind kind);
    static CSplashScreen* Current();

    ~CSplashScreen();
    bool Create(platform::Window* parent);
    platform::SplashWindow* GetWindow() { return m_Window.get(); }

private:
    CSplashScreen() = default;
    // Removes the window now and deletes the object from the event queue.
    void DestroyWindow();

    platform::Image m_Bitmap;
    std::unique_ptr<platform::SplashWindow> m_Window;
    platform::Timer m_Timer;
    platform::Window* m_MainWindow = nullptr;
};
