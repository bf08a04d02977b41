/*
 * Shows one start-up picture and takes it down by timer or by user input. SetEnabled(true) has to
 * come before ShowSplashScreen, which otherwise does nothing. Both ways of closing meet in
 * DestroyWindow, which hides the window at once and leaves the deletion to the event queue.
 */
#include "gui/SplashScreen.h"

#include "platform/ImageBook.h"
#include "resources/ResourceIds.h"

namespace {
CSplashScreen* currentSplash = nullptr;
bool splashEnabled = false;
}  // namespace

void CSplashScreen::SetEnabled(bool enabled)
{
    splashEnabled = enabled;
}

bool CSplashScreen::IsEnabled()
{
    return splashEnabled;
}

CSplashScreen* CSplashScreen::Current()
{
    return currentSplash;
}

void CSplashScreen::ShowSplashScreen(platform::Window* parent)
{
    if (!splashEnabled || currentSplash)
        return;
    currentSplash = new CSplashScreen;
    if (!currentSplash->Create(parent)) {
        // The destructor also clears currentSplash, so a later call can try again.
        delete currentSplash;
        return;
    }
    currentSplash->m_Window->repaintNow();
}

bool CSplashScreen::Create(platform::Window* parent)
{
    m_Bitmap = platform::ImageBook::get(resources::kSplashBitmap);
    if (m_Bitmap.isNull())
        return false;
    m_MainWindow = parent;
    m_Window = std::make_unique<platform::SplashWindow>(m_Bitmap, parent);
    m_Timer.start(kDisplayMs, [this] { DestroyWindow(); }, /*singleShot=*/true);
    return true;
}

CSplashScreen::~CSplashScreen()
{
    if (currentSplash == this)
        currentSplash = nullptr;
}

void CSplashScreen::DestroyWindow()
{
    // Cleared before the queued deletion, so another key press finds no splash and cannot queue a
    // second delete of the same object.
    if (currentSplash == this)
        currentSplash = nullptr;
    // Stopped so that the timer does not call DestroyWindow again after a key press has closed the
    // splash.
    m_Timer.stop();
    if (m_Window)
        m_Window->hide();
    if (m_MainWindow)
        m_MainWindow->repaintNow();
    // The press that closed it may be on its way to the splash window itself.
    platform::postToGui([this] { delete this; });
}

bool CSplashScreen::HideOnUserInput(platform::InputKind kind)
{
    if (!currentSplash || kind == platform::InputKind::MouseMove)
        return false;
    currentSplash->DestroyWindow();
    return true;
}
