/*
 * Connects the platform window to the layout owner and the base class's border dragging. OnCreate
 * loads the menu and installs the callbacks through which resizing, dragging and closing arrive.
 * The layout pointer may be null, in which case tiling, workspace closing and move filtering are
 * skipped.
 */
#include "gui/MainFrame.h"

#include "gui/SplashScreen.h"
#include "platform/qt/Application.h"
#include "resources/Resources.h"

CMainFrame::CMainFrame(gui::LayoutOwner* layout) : m_Layout(layout), m_Frame(std::make_unique<platform::MainFrame>())
{
}

CMainFrame::~CMainFrame()
{
    HideTip();
    // Members are destroyed before the base class, so the work area is detached while m_Frame
    // still exists.
    AttachClientArea(nullptr);
}

int CMainFrame::OnCreate()
{
    m_Menu = resources::LoadMenu(resources::kMainFrame);
    if (m_Menu.isEmpty())
        return -1;
    m_Frame->setTitle(resources::LoadString(resources::kMainFrame));
    m_Frame->setAcceleratorTexts(resources::LoadAccelerators(resources::kMainFrame));
    m_Frame->setMenu(m_Menu);
    AttachClientArea(&m_Frame->workArea());
    m_Frame->onSize = [this] { OnSize(); };
    m_Frame->onKillFocus = [this] { OnKillFocus(); };
    m_Frame->onCaptureMove = [this](platform::Point p) { OnBorderDrag(p); };
    m_Frame->onCaptureUp = [this](platform::Point) { EndBorderDrag(); };
    m_Frame->onCloseRequest = [this] {
        DestroyWindow();
        // Posted rather than called, so the handler does not run inside the close request.
        if (onClosed)
            platform::postToGui(onClosed);
        return true;
    };
    CSplashScreen::ShowSplashScreen(m_Frame.get());
    return 0;
}

void CMainFrame::OnSize()
{
    if (m_Layout)
        m_Layout->TileViewsOnResize();
}

void CMainFrame::OnBorderDrag(platform::Point screen)
{
    HideTip();
    CTipMDIFrame::OnBorderDrag(screen);
}

bool CMainFrame::DestroyWindow()
{
    // The count is read once, which bounds the loop whatever CloseWorkspace returns; index 0 is
    // used throughout, so no index goes stale as the list shrinks.
    if (m_Layout)
        for (int n = m_Layout->GetWorkspaceCount(); n > 0; --n)
            m_Layout->CloseWorkspace(0);
    HideTip();
    m_Frame->hide();
    m_Destroyed = true;
    return true;
}

bool CMainFrame::PreTranslateMouseMove(const void* view, std::uint32_t time) const
{
    const void* filterView = nullptr;
    std::uint32_t filterTime = 0;
    if (!m_Layout || !m_Layout->GetMouseFilter(&filterView, &filterTime))
        return false;
    // The comparison is strict: with a filter time of 500, a move at 499 is dropped and one at 500
    // passes.
    return view == filterView && time < filterTime;
}

void CMainFrame::SetDragCursor(int cursorId)
{
    m_Frame->setCursorShape(cursorId);
}

void CMainFrame::CaptureMouse()
{
    m_Frame->captureMouse();
}

void CMainFrame::ReleaseMouse()
{
    m_Frame->releaseMouse();
}
