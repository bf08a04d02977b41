#include "singerdb/windows/TemplateModelWnd.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "core/Envelope.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerTemplate.h"
#include "singerdb/TemplateFrames.h"
#include "singerdb/windows/ArticulationViewSupport.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/SynthesisParamIds.h"
#include "views/FrameSpectrumModel.h"

namespace {

constexpr int kArticulationView = 35;
constexpr int kArticulationModelsView = 36;
constexpr int kMaxSines = 10000;
constexpr int kModelWindowSize = 128;
// What the zone morph interpolates of the two bracketing template frames.
constexpr unsigned kZoneMorphMask = 1667;

} // namespace

CTemplateModelWnd::CTemplateModelWnd(const platform::Font* fonts, CTipMDIFrame* frame) : m_pFonts(fonts)
{
    m_pTipFrame = frame;
    articulationviews::SetUpWindow(*this, fonts, kItems);
    m_ToolRows[0][kComboItem].Kind = ToolStripItem::kDropDown;
    m_ToolRows[0][kComboItem].FixedWidth = 120;
    ToolStripItem& label = m_ToolRows[0][kLabelItem];
    label.Kind = ToolStripItem::kLabel;
    label.FixedWidth = 70;
    label.FillColour = platform::Colour::rgb(200, 200, 200);
    label.TextColour = platform::Colour::fromWord(0);
    m_ToolRows[0][kModeItem].Kind = ToolStripItem::kDropDown;
    m_ToolRows[0][kModeItem].FixedWidth = 90;
    articulationviews::SetUpSpectrumPane(*this);
    UpdateLabel();
    m_FrameDone.signal();
}

CTemplateModelWnd::~CTemplateModelWnd()
{
    StopPlayback();
    m_PitchSlider.reset();
    m_Combo = nullptr;
    DestroyWindow();
}

void CTemplateModelWnd::StopPlayback()
{
    if (m_FramePlayer) {
        m_FramePlayer->StopAndJoin();
        m_FramePlayer.reset();
    }
    CChildWnd::StopPlayback();
}

int CTemplateModelWnd::OnCreate()
{
    if (CChildWnd::OnCreate() == -1)
        return -1;
    m_Combo = articulationviews::MakePhonemeCombo(*this, m_pFonts, kComboId, kComboItem,
                                                  [this](int index) { SelectPhoneme(index); });
    FillCombo();
    m_ModeCombo = articulationviews::MakePhonemeCombo(*this, m_pFonts, kModeComboId, kModeItem,
                                                      [this](int index) { SetDisplayMode(index); });
    for (const char* mode : {"Zone points", "Resonances", "Excitation"})
        m_ModeCombo->addString(mode);
    m_ModeCombo->setCurrent(DisplayMode);
    m_PitchSlider = articulationviews::MakeSlider(*this, kPitchSliderId, "Pitch", "Hz", 1, 1500, 1.0f, 1500.0f,
                                                  static_cast<int>(Pitch), [this](double v) { SetPitch(v); });
    return 0;
}

void CTemplateModelWnd::SetViewKind(int kind)
{
    CChildWnd::SetViewKind(kind);
    WriteSelection();
}

void CTemplateModelWnd::WriteSelection()
{
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    if (!ws)
        return;
    std::lock_guard<platform::Mutex> inputs(ws->ArticulationLock);
    if (m_ViewKind == 31) {
        ws->ArticulationSelection.pitch1 = Pitch;
        ws->ArticulationSelection.phoneme1 = static_cast<unsigned char>(Phoneme);
    } else {
        ws->ArticulationSelection.pitch2 = Pitch;
        ws->ArticulationSelection.phoneme2 = static_cast<unsigned char>(Phoneme);
    }
}

void CTemplateModelWnd::FillCombo()
{
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    Dictionary = ws ? ws->Dictionary.get() : nullptr;
    if (!m_Combo)
        return;
    m_Combo->clear();
    if (Dictionary)
        for (int u = 0; u < std::min(Dictionary->GetUnitCount(), kMaxPhonemes); ++u)
            m_Combo->addString(Dictionary->GetUnitName(u) ? Dictionary->GetUnitName(u) : "");
    m_Combo->setCurrent(Dictionary && Dictionary->GetUnitCount() > 0 ? 0 : -1);
}

int CTemplateModelWnd::DrawToolStrip(platform::Painter* dc, bool buttonsOnly)
{
    const int result = CChildWnd::DrawToolStrip(dc, buttonsOnly);
    if (!buttonsOnly) {
        articulationviews::PlaceInRow(*this, m_Combo, kComboItem);
        articulationviews::PlaceInRow(*this, m_ModeCombo, kModeItem);
        if (m_PitchSlider)
            articulationviews::PlaceInRow(*this, &m_PitchSlider->Slider(), kPitchItem);
    }
    return result;
}

void CTemplateModelWnd::UpdateLabel()
{
    char text[250];
    std::snprintf(text, sizeof text, "Pitch %.0f", Pitch);
    m_ToolRows[0][kLabelItem].LabelText = text;
}

double CTemplateModelWnd::Nyquist() const
{
    return m_pDataObject && m_pDataObject->GetNyquistFrequency() > 0.0f ? m_pDataObject->GetNyquistFrequency()
                                                                        : 22050.0;
}

void CTemplateModelWnd::Changed()
{
    UpdateLabel();
    if (m_FramePlayer)
        m_FramePlayer->ReplaceFrame(BuildModelFrame(), /*resetVariedPitch=*/true);
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    if (Surface()) {
        DrawToolStrip(nullptr, false);
        platform::postRedrawAll(Handle(), kDrawFull);
    }
    articulationviews::PostRedrawAll(ws, kArticulationView);
    articulationviews::PostRedrawAll(ws, kArticulationModelsView);
}

void CTemplateModelWnd::SelectPhoneme(int index)
{
    if (!Dictionary)
        return;
    Phoneme =
        static_cast<signed char>(index < 0 || index >= kMaxPhonemes || index > Dictionary->GetUnitCount() ? 0 : index);
    WriteSelection();
    Changed();
}

void CTemplateModelWnd::SetPitch(double hz)
{
    Pitch = static_cast<float>(static_cast<int>(std::clamp(hz, 1.0, 1500.0) + 0.5));
    WriteSelection();
    Changed();
}

void CTemplateModelWnd::SetDisplayMode(int mode)
{
    DisplayMode = std::clamp(mode, 0, 2);
    if (m_ModeCombo && m_ModeCombo->current() != DisplayMode)
        m_ModeCombo->setCurrent(DisplayMode);
    if (m_FramePlayer)
        m_FramePlayer->ReplaceFrame(BuildModelFrame(), /*resetVariedPitch=*/true);
    if (Surface()) {
        DrawToolStrip(nullptr, false);
        platform::postRedrawAll(Handle(), kDrawFull);
    }
}

bool CTemplateModelWnd::BuildDisplayFrame()
{
    m_LowerFrame = nullptr;
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    CPhonemeModel* model = ws && ws->SingerTemplate ? ws->SingerTemplate->GetPhonemeModel() : nullptr;
    if (!model)
        return false;
    const double r = Nyquist();
    const double period =
        m_pDataObject && m_pDataObject->GetFramePeriod() > 0.0 ? m_pDataObject->GetFramePeriod() : 256.0 / 44100.0;
    const int n = Pitch > 0.0f ? static_cast<int>(std::min(r / Pitch, double{kMaxSines})) : 0;
    const int size = static_cast<int>(2.0 * r * period + 0.5);
    ModelFrame.Clear(CSmsFrame::kComponentBits, /*keepMemory=*/1);
    CSmsFrame *lower0 = nullptr, *lower1 = nullptr, *upper0 = nullptr, *upper1 = nullptr;
    float fraction0 = 0.0f, fraction1 = 0.0f;
    model->FindTemplateFrames(Pitch, Phoneme, &lower0, &lower1, &upper0, &upper1, &fraction0, &fraction1);
    m_LowerFrame = lower0;
    unsigned parts = DisplayMode == 0 ? 7u : 5u;
    if (DisplayMode == 0 && ZoneInterpolation && lower0 && upper0) {
        CFrameSpectrumModel::InterpolateWithZones(*lower0, *upper0, fraction0, kZoneMorphMask, 22050, size,
                                                  &ModelFrame);
        parts = 7u;
    } else {
        SetTemplatePitch(ModelFrame, Pitch);
        model->GetFrame(&ModelFrame, Phoneme, -30.0f, -100.0f, Pitch, 1, 1);
    }
    if (n > 0) {
        ModelFrame.AllocateSines(n, CSmsFrame::SinePhases, /*zeroFill=*/1);
        SmsHarmonicFill fill;
        fill.count = n;
        ModelFrame.Denormalize(parts, size, 0.0f, &fill, static_cast<float>(r), static_cast<float>(r), 0.0f, nullptr,
                               0.0f, 0, 1, 1);
    }
    return true;
}

std::unique_ptr<CSmsFrame> CTemplateModelWnd::BuildModelFrame() const
{
    auto frame = std::make_unique<CSmsFrame>();
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    CPhonemeModel* model = ws && ws->SingerTemplate ? ws->SingerTemplate->GetPhonemeModel() : nullptr;
    // Display mode 0 ("Zone points") plays an empty frame.
    if (model && DisplayMode != 0) {
        model->GetFrame(frame.get(), Phoneme, -30.0f, -100.0f, Pitch, 1, 1);
        const float pitch = frame->GetFlags() & CSmsFrame::Pitch ? frame->GetPitch() : 0.0f;
        if (pitch > 0.0f) {
            const double r = Nyquist();
            const int n = static_cast<int>(std::min(r / pitch, double{kMaxSines}));
            RenderTemplateSines(*frame, n, kModelWindowSize, static_cast<float>(r));
            frame->Clear(CSmsFrame::Resonances0, /*keepMemory=*/1);
        }
    }
    frame->SetTime(0.0);
    return frame;
}

int CTemplateModelWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool)
{
    platform::Lock lock(WindowLock());
    if (!dc || !pane || pane->PlotRect.isEmpty() || !m_pDataObject)
        return 0;
    CWorkspace* ws = articulationviews::WorkspaceOf(*this);
    if (ws && ws->Dictionary.get() != Dictionary)
        FillCombo();
    const double r = Nyquist();
    pane->XTo = pane->DataXEnd = r;
    dc->fillRect(pane->PlotRect, platform::Colour::fromWord(0));
    if (!BuildDisplayFrame())
        return CChildWnd::DrawPane(dc, pane, true);
    if (m_LowerFrame)
        articulationviews::DrawShapeLine(*dc, *m_LowerFrame, *pane, r);
    if (DisplayMode == 0)
        articulationviews::DrawZonePoints(*dc, ModelFrame, *pane, r, SelectedZonePoint, m_pColours);
    else if (m_pColours)
        articulationviews::DrawFrameSpectrum(*dc, ModelFrame, *pane, r, m_pColours);
    return CChildWnd::DrawPane(dc, pane, true);
}

int CTemplateModelWnd::OnChar(int character)
{
    if (character == 'z' || character == 'Z') {
        ZoneInterpolation = !ZoneInterpolation;
        if (Surface())
            platform::postRedrawAll(Handle(), kDrawFull);
        return 0;
    }
    if (character != 's' && character != 'S')
        return CChildWnd::OnChar(character);
    if (m_FramePlayer) {
        m_FramePlayer->StopAndJoin();
        m_FramePlayer.reset();
        return 0;
    }
    if (!m_pDataObject)
        return 0;
    using namespace SynthesisParam;
    auto manager = dynamic_cast<CWorkspaceManager*>(m_pWorkspaceManager);
    auto player = std::make_unique<CPlaySmsFrameThread>();
    player->link =
        PlaybackLink{&m_FrameDone, &m_FramePlaying, manager ? &manager->OutputSoundMethod : &m_OutputMode, nullptr};
    player->currentFrame = BuildModelFrame();
    player->framePeriod = m_pDataObject->GetFramePeriod() > 0.0 ? m_pDataObject->GetFramePeriod() : 256.0 / 44100.0;
    player->nyquist = static_cast<float>(Nyquist());
    player->windowSizeFactor = 2.0f;
    player->params.TimeMode = 1;
    player->params.SetParameter(Type, 1.0f, CEnvelope::kWholeEnvelope);
    m_FramePlayer = std::move(player);
    m_FramePlayer->Start();
    return 0;
}
