/*
 * Maps an integer slider onto the range m_Min to m_Max. The slider's position is the stored state:
 * GetValue derives the number from it, and SetValue writes it back and posts a scroll. Mouse moves
 * show the value as a tip, and the right-button menu leads to a dialog for typing it.
 */
#include "gui/FloatSliderCtrl.h"

#include <algorithm>
#include <cstdio>

#include "gui/GetDataDlg.h"
#include "platform/qt/PopupMenu.h"
#include "resources/Resources.h"

CFloatSliderCtrl::CFloatSliderCtrl(platform::Window* parent, int id, CTipMDIFrame* frame)
    : m_pFrame(frame), m_Slider(std::make_unique<platform::Slider>(parent, id))
{
    // The callbacks hold this object's address, so it must not move while the slider exists.
    m_Slider->onMouseMove = [this](platform::Point p) { OnMouseMove(p); };
    m_Slider->onKeyDown = [this](int vk) { OnKeyDown(vk); };
    m_Slider->onRightButtonDown = [this](platform::Point p) { OnRButtonDown(p); };
}

CFloatSliderCtrl::~CFloatSliderCtrl() = default;

double CFloatSliderCtrl::GetValue() const
{
    const int lo = m_Slider->rangeMin(), hi = m_Slider->rangeMax();
    // With positions 0 to 100 and values -1 to 1, position 75 gives 0.5. The slider's range must
    // not be empty.
    return m_Min + static_cast<double>(m_Slider->position() - lo) / (hi - lo) * (m_Max - m_Min);
}

void CFloatSliderCtrl::SetValue(double v)
{
    v = std::clamp(v, static_cast<double>(m_Min), static_cast<double>(m_Max));
    const int lo = m_Slider->rangeMin(), hi = m_Slider->rangeMax();
    // Adding 0.5 rounds to the nearest position, as the clamped value is never below m_Min. With
    // values 0 to 10 on positions 0 to 100, 3.27 lands on 33 and reads back as 3.3.
    m_Slider->setPosition(lo + static_cast<int>((v - m_Min) / (m_Max - m_Min) * (hi - lo) + 0.5));
    // The owner reacts as to a user move.
    m_Slider->postScroll(platform::kScrollLineLeft);
}

std::string CFloatSliderCtrl::GetTipText() const
{
    std::string text;
    if (!m_Name.empty())
        text = m_Name + " = ";
    char value[64];
    std::snprintf(value, sizeof value, "%.1f", GetValue());
    text += value;
    if (!m_Unit.empty())
        text += " " + m_Unit;
    return text;
}

void CFloatSliderCtrl::OnMouseMove(platform::Point client)
{
    m_Slider->setFocus();
    if (!m_pFrame)
        return;
    if (m_bTip) {
        m_LastTipPoint = m_Slider->toScreen(client);
        m_pFrame->DrawTip(m_LastTipPoint.x, m_LastTipPoint.y, 1, GetTipText(), platform::Colour{}, 1);
    } else {
        m_pFrame->ShowTip(0, 0, 0, "");
    }
}

void CFloatSliderCtrl::OnKeyDown(int)
{
    m_Slider->setFocus();
}

void CFloatSliderCtrl::OnRButtonDown(platform::Point screen)
{
    const platform::MenuModel menu = resources::LoadMenu(resources::kSliderMenu);
    platform::trackPopup(menu, 0, screen, *this);
}

bool CFloatSliderCtrl::handles(int id) const
{
    return id == resources::command::kSetValue;
}

void CFloatSliderCtrl::onCommand(int id)
{
    if (id == resources::command::kSetValue)
        OnSetValue();
}

void CFloatSliderCtrl::OnSetValue()
{
    // The dialog edits this local copy through the pointer. SetValue runs however the dialog ends,
    // so even an unchanged value posts a scroll to the owner.
    double value = GetValue();
    CGetDataDlg dialog(m_Slider.get());
    dialog.m_Label = m_Name;
    dialog.m_pValue = &value;
    dialog.DoModal();
    SetValue(value);
}
