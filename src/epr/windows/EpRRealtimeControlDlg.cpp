/*
 * Builds the dialog from one table of slider rows and runs a player thread from the slider values.
 * The row index ties everything together: it picks the label, the range, the start value, the
 * control id and the slot in the published values. Each slider movement publishes a complete set
 * into m_Control, which a running player reads through a pointer. The player therefore has to be
 * joined before the dialog's members go, and START, STOP, closing and destruction all pass through
 * OnStop.
 */
#include "epr/windows/EpRRealtimeControlDlg.h"

#include "epr/PlayEpRThread.h"

namespace {

// Dialog units, not pixels: onInitDialog converts the slider geometry with units(), and the labels
// use the same row formula so that both stay level.
constexpr int kLabelX = 7, kSliderX = 130, kSliderWidth = 174, kRowHeight = 20, kFirstRowY = 8;

} // namespace

const std::array<CEpRRealtimeControlDlg::SliderSpec, CEpRControlValues::kCount>& CEpRRealtimeControlDlg::Sliders()
{
    // SliderValues writes row i into value i, so the order must follow the value indices of
    // CEpRControlValues. A missing row would still compile and leave a null label with an empty
    // range.
    static const std::array<SliderSpec, CEpRControlValues::kCount> specs = {{
        {"EpR excitation gain change", -50.0f, 50.0f, 0.0f},
        {"EpR excitation slope change", -0.001f, 0.001f, 0.0f},
        {"EpR resonance frequency change", 0.1f, 4.0f, 1.0f},
        {"EpR resonance bandwith change", 0.1f, 4.0f, 1.0f},
        {"EpR pitch change", 0.01f, 6.0f, 0.35f},
        {"EpR articulation duration", 0.005f, 0.25f, 0.14f},
        {"EpR vibrato rate change", 0.1f, 4.0f, 1.0f},
        {"EpR vibrato depth change", 0.1f, 8.0f, 1.0f},
        {"Tempo", 0.1f, 4.0f, 1.0f},
        {"EpR Harmonic 1 Change", -20.0f, 20.0f, 0.0f},
    }};
    return specs;
}

platform::DialogTemplate CEpRRealtimeControlDlg::Template()
{
    using platform::ControlKind;
    platform::DialogTemplate t{kDialogId, "EpR Realtime control synthesis", 311, 259, {}};
    // Label ids start 100 above the slider ids, at 1179, clear of the sliders and of the buttons
    // from 1092 on.
    for (int i = 0; i < CEpRControlValues::kCount; ++i)
        t.controls.push_back({kFirstSlider + 100 + i, ControlKind::Label, kLabelX, kFirstRowY + i * kRowHeight + 3,
                              kSliderX - kLabelX - 4, 8, Sliders()[static_cast<size_t>(i)].label});
    // Ten rows put the buttons at 8 + 10 * 20 + 10 = 218, inside the dialog's height of 259.
    const int buttonsY = kFirstRowY + CEpRControlValues::kCount * kRowHeight + 10;
    t.controls.push_back({kStart, ControlKind::Button, kLabelX, buttonsY, 50, 14, "START"});
    t.controls.push_back({kStop, ControlKind::Button, kLabelX + 56, buttonsY, 50, 14, "STOP"});
    t.controls.push_back({kReset, ControlKind::Button, kLabelX + 112, buttonsY, 50, 14, "RESET"});
    t.controls.push_back({platform::kIdOk, ControlKind::DefaultButton, 311 - 7 - 50, buttonsY, 50, 14, "OK"});
    return t;
}

CEpRRealtimeControlDlg::CEpRRealtimeControlDlg(platform::Window* parent) : platform::Dialog(Template(), parent)
{
}

CEpRRealtimeControlDlg::~CEpRRealtimeControlDlg()
{
    // Members are destroyed in reverse order of declaration, so m_Control would go before the
    // player that points to it; joining here ends the reader first.
    OnStop();
}

void CEpRRealtimeControlDlg::onInitDialog()
{
    for (int i = 0; i < CEpRControlValues::kCount; ++i) {
        const SliderSpec& spec = Sliders()[static_cast<size_t>(i)];
        auto slider = std::make_unique<CFloatSliderCtrl>(this, kFirstSlider + i, /*frame=*/nullptr);
        const platform::Point origin = units(kSliderX, kFirstRowY + i * kRowHeight);
        const platform::Point size = units(kSliderWidth, 15);
        slider->Slider().setGeometry({origin.x, origin.y, origin.x + size.x, origin.y + size.y});
        slider->Slider().setRange(0, kSliderPositions);
        slider->m_Min = spec.minimum;
        slider->m_Max = spec.maximum;
        slider->m_Name = spec.label;
        slider->Slider().onScroll = [this](int, int, int) { ApplySliders(); };
        slider->Slider().show();
        m_Sliders[static_cast<size_t>(i)] = std::move(slider);
    }
    OnReset();
}

CEpRControlValues::Values CEpRRealtimeControlDlg::SliderValues() const
{
    CEpRControlValues::Values values{};
    for (int i = 0; i < CEpRControlValues::kCount; ++i) {
        const auto& slider = m_Sliders[static_cast<size_t>(i)];
        // Before onInitDialog has made the sliders, the table's initial value stands in.
        values[static_cast<size_t>(i)] = slider ? slider->GetValue() : Sliders()[static_cast<size_t>(i)].initial;
    }
    return values;
}

void CEpRRealtimeControlDlg::ApplySliders()
{
    m_Control.Publish(SliderValues());
}

void CEpRRealtimeControlDlg::OnStart()
{
    if (m_pPlayingThread && m_pPlayingThread->IsRunning())
        return;
    // A player that ended by itself is collected before a new one starts.
    OnStop();
    auto thread = std::make_unique<CPlayEpRThread>();
    thread->phoneticTrack = m_pPhoneticTrack;
    thread->singerTemplate = m_pSingerTemplate;
    thread->dictionary = m_pDictionary;
    thread->showProgress = 0;
    thread->control = &m_Control;
    // The first run starts with the slider values: they are in its parameters before the thread exists.
    ApplySliders();
    CEpRControlValues::Apply(m_Control.Snapshot(), &thread->params, nullptr);
    m_pPlayingThread = std::move(thread);
    m_pPlayingThread->Start();
}

void CEpRRealtimeControlDlg::OnStop()
{
    if (!m_pPlayingThread)
        return;
    m_pPlayingThread->StopAndJoin();
    m_pPlayingThread.reset();
}

void CEpRRealtimeControlDlg::OnReset()
{
    for (int i = 0; i < CEpRControlValues::kCount; ++i)
        if (const auto& slider = m_Sliders[static_cast<size_t>(i)])
            slider->SetValue(Sliders()[static_cast<size_t>(i)].initial);
    // Published once after the loop, so the values go out whether or not SetValue raises a scroll
    // event.
    ApplySliders();
}

void CEpRRealtimeControlDlg::onCommand(int id)
{
    if (id == kStart)
        OnStart();
    else if (id == kStop)
        OnStop();
    else if (id == kReset)
        OnReset();
}

void CEpRRealtimeControlDlg::onDestroy()
{
    // The window can go before the object does; the destructor's later OnStop then finds no player
    // and returns.
    OnStop();
}
