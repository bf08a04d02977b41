// A track bar whose integer positions stand for a float range; shows "name = value unit"
// in the frame's tip while the mouse is over it; its context menu sets the value by number.
#pragma once

#include <memory>
#include <string>

#include "gui/TipMDIFrame.h"
#include "platform/CommandTarget.h"
#include "platform/qt/Controls.h"

class CFloatSliderCtrl : public platform::CommandTarget {
public:
    CFloatSliderCtrl(platform::Window* parent, int id, CTipMDIFrame* frame);
    ~CFloatSliderCtrl() override;

    double GetValue() const;
    void SetValue(double v);
    std::string GetTipText() const;
    platform::Slider& Slider() { return *m_Slider; }

    void OnMouseMove(platform::Point client);
    void OnKeyDown(int vk);
    void OnRButtonDown(platform::Point screen);
    // Command 422 "Set value".
    void OnSetValue();

    bool handles(int id) const override;
    void onCommand(int id) override;

    CTipMDIFrame* m_pFrame;
    float m_Min = 0.0f;
    float m_Max = 1.0f;
    std::string m_Name;
    std::string m_Unit;
    int m_bTip = 1;
    platform::Point m_LastTipPoint;

private:
    std::unique_ptr<platform::Slider> m_Slider;
};
