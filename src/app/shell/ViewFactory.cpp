/*
 * Builds the window for a view kind from a table with one row per kind, which names the data it
 * needs, its title, its maker function, a variant number and whether it takes a track. BuildView
 * checks the kind, lets Prepare load the data and put plain pointers to it into a ViewContext, and
 * then calls the row's maker. The makers read that context, so the data has to be ready before a
 * window is made. BuildView finally does the wiring common to the kinds (workspace, tip frame,
 * caption, sound and track) and passes ownership to the caller.
 */
#include "app/shell/ViewFactory.h"

#include <array>

#include "app/Workspace.h"
#include "epr/windows/BreathinessWnd.h"
#include "epr/windows/ExcitationWnd.h"
#include "epr/windows/HoarsenessWnd.h"
#include "epr/windows/ResonanceAmplitudeWnd.h"
#include "epr/windows/ResonanceFrequencyWnd.h"
#include "epr/windows/TimbreDBWnd.h"
#include "epr/windows/TimbreFrameWnd.h"
#include "epr/windows/TimbreModelWnd.h"
#include "gui/MainFrame.h"
#include "karaoke/windows/KaraokeEnergyWnd.h"
#include "karaoke/windows/KaraokeFallDownsWnd.h"
#include "karaoke/windows/KaraokeFeaturesWnd.h"
#include "karaoke/windows/KaraokeFftWnd.h"
#include "karaoke/windows/KaraokePhoneticPitchWnd.h"
#include "karaoke/windows/KaraokePitchWnd.h"
#include "karaoke/windows/KaraokeScoopUpsWnd.h"
#include "karaoke/windows/KaraokeTimingWnd.h"
#include "karaoke/windows/KaraokeVibratosWnd.h"
#include "platform/MessageSink.h"
#include "recognition/windows/RegionConfidenceWnd.h"
#include "recognition/windows/RegionInfoWnd.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TimbreDB.h"
#include "singerdb/VoiceDB.h"
#include "singerdb/windows/ArticulationDBWnd.h"
#include "singerdb/windows/ArticulationFunctionsWnd.h"
#include "singerdb/windows/ArticulationModelsWnd.h"
#include "singerdb/windows/ArticulationPhUWnd.h"
#include "singerdb/windows/ArticulationWnd.h"
#include "singerdb/windows/ModelSpaceWnd.h"
#include "singerdb/windows/NoteDBWnd.h"
#include "singerdb/windows/NotePhUWnd.h"
#include "singerdb/windows/StationaryDBWnd.h"
#include "singerdb/windows/StationaryPhUWnd.h"
#include "singerdb/windows/TemplateModelWnd.h"
#include "singerdb/windows/VibratoDBWnd.h"
#include "singerdb/windows/VibratoPhUWnd.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/Sound.h"
#include "views/FftWnd.h"
#include "views/MelWnd.h"
#include "views/ResidualSpectrumWnd.h"
#include "views/ResidualWaveWnd.h"
#include "views/SinesWnd.h"
#include "views/StereoWaveWnd.h"
#include "views/TrackCurveWnd.h"
#include "views/WaveWnd.h"

namespace {

// Menu command that Prepare enables once the input sound proves to be stereo.
constexpr int kRightChannelFftCommand = 6049;

// The one-channel waveform window.
std::unique_ptr<CChildWnd> MakeWaveWnd(const ViewContext&)
{
    // The window starts without a sound; BuildView hands it over through SetSoundObject. That lets
    // the input, hybrid, output and karaoke waveforms share this maker.
    return std::make_unique<CWaveWnd>();
}

// The two-channel waveform window when the sound has a right channel, else the one-channel one.
std::unique_ptr<CChildWnd> MakeSoundWnd(const ViewContext& context)
{
    // Prepare fills rightChannel for kinds 0 and 20 when there is one. The choice is made once, at
    // creation: a right channel that turns up later does not change the window's class.
    if (context.rightChannel)
        return std::make_unique<CStereoWaveWnd>();
    return std::make_unique<CWaveWnd>();
}

// The FFT spectrum window.
std::unique_ptr<CChildWnd> MakeFftWnd(const ViewContext&)
{
    // Which channel is shown depends on the sound Prepare picked: kind 1 gets the input sound and
    // kind 78 its right channel, with the same window class.
    return std::make_unique<CFftWnd>();
}

// The sinusoidal-track window of the input, hybrid or output track, with the manager's fonts and
// level colours and the workspace's frame for its tips.
std::unique_ptr<CChildWnd> MakeSinesWnd(const ViewContext& context)
{
    // The fonts and colours are passed as plain pointers into the manager's own arrays, not as
    // copies. The track itself arrives later, through SetDataObject in BuildView.
    return std::make_unique<CSinesWnd>(context.manager.Fonts.data(), context.manager.LevelColors.data(),
                                       kLevelColourCount, context.workspace.MainFrame);
}

// The template-model views: sinusoidal-track windows with the same arguments.
std::unique_ptr<CChildWnd> MakeTemplateModelWnd(const ViewContext& context)
{
    return std::make_unique<CTemplateModelWnd>(context.manager.Fonts.data(), context.manager.LevelColors.data(),
                                               kLevelColourCount, context.workspace.MainFrame);
}

// The residual as a spectrogram, in the manager's colour ramp.
std::unique_ptr<CChildWnd> MakeResidualSpectrumWnd(const ViewContext& context)
{
    return std::make_unique<CResidualSpectrumWnd>(context.manager.LevelColors.data(),
                                                  static_cast<int>(context.manager.LevelColors.size()));
}

// The residual re-synthesised as a waveform.
std::unique_ptr<CChildWnd> MakeResidualWaveWnd(const ViewContext&)
{
    return std::make_unique<CResidualWaveWnd>();
}

// The pitch (variant 2), sinusoidal level (1) or residual level (4) curve.
std::unique_ptr<CChildWnd> MakeTrackCurveWnd(const ViewContext& context)
{
    auto window = std::make_unique<CTrackCurveWnd>();
    // The variant comes from the kind's row, for example 2 for the pitch kinds 5, 15 and 25. It is
    // set here so that the display type is in place before BuildView hands over the track.
    window->SetDisplayType(context.variant);
    return window;
}

// The mel workbench, with its own test region.
std::unique_ptr<CChildWnd> MakeMelWnd(const ViewContext&)
{
    return std::make_unique<CMelWnd>();
}

// The timbre-database strip, over the database's "timbre" node.
std::unique_ptr<CChildWnd> MakeTimbreDBWnd(const ViewContext& context)
{
    auto window = std::make_unique<CTimbreDBWnd>(context.workspace.MainFrame);
    // The cast gives null when the database has no such node or the node is of another type, so
    // the window can open without a timbre database.
    window->timbreDB = dynamic_cast<CTimbreDB*>(context.databaseNode);
    return window;
}

// The frames of one timbre model, over the same node.
std::unique_ptr<CChildWnd> MakeTimbreModelWnd(const ViewContext& context)
{
    auto window = std::make_unique<CTimbreModelWnd>(context.workspace.MainFrame);
    window->timbreDB = dynamic_cast<CTimbreDB*>(context.databaseNode);
    return window;
}

// The Timbre Frame window, empty until a timbre frame is opened into it.
std::unique_ptr<CChildWnd> MakeTimbreFrameWnd(const ViewContext& context)
{
    return std::make_unique<CTimbreFrameWnd>(context.manager.Fonts.data(), context.workspace.MainFrame);
}

// The EpR editors over the workspace's EpR track (53 .. 60); the excitation's parameter from the kind.
template <class Editor> std::unique_ptr<CChildWnd> MakeEpRWnd(const ViewContext& context)
{
    return std::make_unique<Editor>(context.manager.Fonts.data(), context.workspace.MainFrame);
}

std::unique_ptr<CChildWnd> MakeExcitationWnd(const ViewContext& context)
{
    // One class serves kinds 55 .. 58; the row's variant 0 .. 3 tells it which parameter to edit,
    // so kind 57 passes 2.
    return std::make_unique<CExcitationWnd>(context.variant, context.manager.Fonts.data(), context.workspace.MainFrame);
}

// The voice-database grids (44, 46, 48, 50, 51) on the database's "voice" node, and the PhU lists
// (45, 47, 49, 52), with the manager's fonts and the workspace's frame for their tips.
template <class Grid> std::unique_ptr<CChildWnd> MakeVoiceGridWnd(const ViewContext& context)
{
    auto window = std::make_unique<Grid>(&context.manager, context.manager.Fonts.data(), context.workspace.MainFrame);
    // Prepare looked the node up as "voice" for these kinds. Without a singer database the cast
    // yields null and the grid is still made.
    window->SetVoiceDB(dynamic_cast<CVoiceDB*>(context.databaseNode));
    // Kinds 50 and 51 use the same class, so the window has to be told which of the two it is.
    window->m_ViewKind = static_cast<unsigned char>(context.kind);
    return window;
}

template <class List> std::unique_ptr<CChildWnd> MakePhUListWnd(const ViewContext& context)
{
    // Unlike the grids, a list gets no database here. Its content comes from SelectUnit, which the
    // voice-database commands call once the window is open.
    auto window = std::make_unique<List>(&context.manager, context.manager.Fonts.data(), context.workspace.MainFrame);
    window->m_ViewKind = static_cast<unsigned char>(context.kind);
    return window;
}

// A karaoke window (kinds 64 .. 72), its data object the workspace's own track.
template <class Wnd> std::unique_ptr<Wnd> KaraokeWindow(const ViewContext& context)
{
    // Returns the concrete type rather than the base class, because MakeKaraokeFftWnd still has to
    // call SetSounds on it.
    auto window = std::make_unique<Wnd>(context.workspace.MainFrame);
    // Set here, ahead of the same assignment in BuildView, so that the window knows its workspace
    // by the time SetDataObject runs.
    window->m_pWorkspace = &context.workspace;
    // The track comes straight from the SMS file, not from the context. The karaoke rows therefore
    // have takesTrack false; otherwise BuildView would replace this track with the context's empty
    // one. Without an SMS file the window opens with no data object.
    if (context.workspace.SmsFile)
        window->SetDataObject(context.workspace.SmsFile->GetTrack(0, 0));
    return window;
}

template <class Wnd> std::unique_ptr<CChildWnd> MakeKaraokeView(const ViewContext& context)
{
    return KaraokeWindow<Wnd>(context);
}

// The karaoke FFT window over both karaoke recordings.
std::unique_ptr<CChildWnd> MakeKaraokeFftWnd(const ViewContext& context)
{
    auto window = KaraokeWindow<CKaraokeFftWnd>(context);
    // Reference first, user second, in the order Prepare fills the two. Either may be null after a
    // failed load.
    window->SetSounds(context.sound, context.secondSound);
    return window;
}

// The segmentation region windows over the kind's track.
template <class Wnd> std::unique_ptr<CChildWnd> MakeRegionWnd(const ViewContext& context)
{
    // The maker passes no track: the rows of these kinds have takesTrack set, so BuildView
    // supplies the input, hybrid or output track that Prepare found.
    return std::make_unique<Wnd>(context.workspace.MainFrame);
}

// The singer-template articulation views, with the manager's fonts and the workspace's frame.
template <class Wnd> std::unique_ptr<CChildWnd> MakeArticulationWnd(const ViewContext& context)
{
    return std::make_unique<Wnd>(context.manager.Fonts.data(), context.workspace.MainFrame);
}

using D = ViewData;
using T = TitleSuffix;

// One row per view kind, in kind order. A row whose `make` is null gets its window class with the
// issue that builds that class.
const std::array<ViewKindRow, CViewFactory::kKinds> kRows = {{
    /* 0 */ {D::InputSound, "Input sound - ", T::InputSoundName, MakeSoundWnd, 0, true},
    /* 1 */ {D::InputSound, "Input FFT - ", T::InputSoundName, MakeFftWnd, 0, true},
    /* 2 */ {D::InputTrack, "Sines - ", T::InputSmsName, MakeSinesWnd, 0, true},
    /* 3 */ {D::InputTrack, "Residual - ", T::InputSmsName, MakeResidualSpectrumWnd, 0, true},
    /* 4 */ {D::InputTrack, "Residual - ", T::InputSmsName, MakeResidualWaveWnd, 0, true},
    /* 5 */ {D::InputTrack, "Pitch - ", T::InputSmsName, MakeTrackCurveWnd, 2, true},
    /* 6 */ {D::InputTrack, "Amp Sine - ", T::InputSmsName, MakeTrackCurveWnd, 1, true},
    /* 7 */ {D::InputTrack, "Amp Spec - ", T::InputSmsName, MakeTrackCurveWnd, 4, true},
    /* 8 */ {D::InputTrack, "Region Info - ", T::InputSmsName, MakeRegionWnd<CRegionInfoWnd>, 0, true},
    /* 9 */ {D::InputTrack, "Region Confidence - ", T::InputSmsName, MakeRegionWnd<CRegionConfidenceWnd>, 0, true},
    /* 10 */ {D::HybridSound, "InputHyb sound - ", T::HybridSoundName, MakeWaveWnd, 0, true},
    /* 11 */ {D::HybridSound, "InputHyb FFT - ", T::HybridSoundName, MakeFftWnd, 0, false},
    /* 12 */ {D::HybridTrack, "Hyb Sines - ", T::HybridSmsName, MakeSinesWnd, 0, true},
    /* 13 */ {D::HybridTrack, "Residual - ", T::HybridSmsName, MakeResidualSpectrumWnd, 0, true},
    /* 14 */ {D::HybridTrack, "Residual - ", T::HybridSmsName, MakeResidualWaveWnd, 0, true},
    /* 15 */ {D::HybridTrack, "Pitch - ", T::HybridSmsName, MakeTrackCurveWnd, 2, true},
    /* 16 */ {D::HybridTrack, "Amp Sine - ", T::HybridSmsName, MakeTrackCurveWnd, 1, true},
    /* 17 */ {D::HybridTrack, "Amp Spec - ", T::HybridSmsName, MakeTrackCurveWnd, 4, true},
    /* 18 */ {D::HybridTrack, "Region Info - ", T::InputSmsName, MakeRegionWnd<CRegionInfoWnd>, 0, true},
    /* 19 */ {D::HybridTrack, "Region Confidence - ", T::InputSmsName, MakeRegionWnd<CRegionConfidenceWnd>, 0, true},
    /* 20 */ {D::Output, "Output sound - ", T::OutputSoundName, MakeSoundWnd, 0, true},
    /* 21 */ {D::Output, "Output FFT", T::None, MakeFftWnd, 0, true},
    /* 22 */ {D::Output, "Output Sines - ", T::OutputSmsName, MakeSinesWnd, 0, true},
    /* 23 */ {D::Output, "Output Residual - ", T::OutputSmsName, MakeResidualSpectrumWnd, 0, true},
    /* 24 */ {D::Output, "Output Residual - ", T::OutputSmsName, MakeResidualWaveWnd, 0, true},
    /* 25 */ {D::Output, "Output Pitch - ", T::OutputSmsName, MakeTrackCurveWnd, 2, true},
    /* 26 */ {D::Output, "Output Amp Sine - ", T::OutputSmsName, MakeTrackCurveWnd, 1, true},
    /* 27 */ {D::Output, "Output Amp Spec - ", T::OutputSmsName, MakeTrackCurveWnd, 4, true},
    /* 28 */ {D::Output, "Output Region Info - ", T::OutputSmsName, MakeRegionWnd<CRegionInfoWnd>, 0, true},
    /* 29 */ {D::Output, "Output Region Type - ", T::OutputSmsName, MakeRegionWnd<CRegionConfidenceWnd>, 0, true},
    /* 30 */ {D::None, "Mel synthesis - ", T::None, MakeMelWnd, 0, false},
    /* 31 */ {D::InputTrack, "Template model 1", T::None, MakeTemplateModelWnd, 0, true},
    /* 32 */ {D::InputTrack, "Template model 2", T::None, MakeTemplateModelWnd, 0, true},
    /* 33 */ {D::InputTrack, "model space", T::None, MakeArticulationWnd<CModelSpaceWnd>, 0, true},
    /* 34 */
    {D::InputTrack, "Articulation functions", T::None, MakeArticulationWnd<CArticulationFunctionsWnd>, 0, true},
    /* 35 */ {D::InputTrack, "Articulation", T::None, MakeArticulationWnd<CArticulationWnd>, 0, true},
    /* 36 */ {D::InputTrack, "Articulation models", T::None, MakeArticulationWnd<CArticulationModelsWnd>, 0, true},
    /* 37 */ {D::LeftSound, "Input left sound - ", T::LeftSoundName, MakeWaveWnd, 0, false},
    /* 38 */ {D::RightSound, "Input right sound - ", T::RightSoundName, MakeWaveWnd, 0, false},
    /* 39 */ {D::Present, "Output left sound", T::None, MakeWaveWnd, 0, false},
    /* 40 */ {D::Present, "Output right sound", T::None, MakeWaveWnd, 0, false},
    /* 41 */ {D::Database, "Timbre database -", T::None, MakeTimbreDBWnd, 0, false},
    /* 42 */ {D::Database, "Timbre PhU -", T::None, MakeTimbreModelWnd, 0, false},
    /* 43 */ {D::None, "Timbre Frame -", T::None, MakeTimbreFrameWnd, 0, false},
    /* 44 */ {D::Database, "Voice stationary database -", T::None, MakeVoiceGridWnd<CStationaryDBWnd>, 0, false},
    /* 45 */ {D::None, "Voice stationary PhU -", T::None, MakePhUListWnd<CStationaryPhUWnd>, 0, false},
    /* 46 */ {D::Database, "Note database -", T::VoiceDatabaseCategory, MakeVoiceGridWnd<CNoteDBWnd>, 0, false},
    /* 47 */ {D::None, "PhU - ", T::None, MakePhUListWnd<CNotePhUWnd>, 0, false},
    /* 48 */ {D::Database, "Voice Vibrato database -", T::None, MakeVoiceGridWnd<CVibratoDBWnd>, 0, false},
    /* 49 */ {D::None, "Voice Vibrato PhU -", T::None, MakePhUListWnd<CVibratoPhUWnd>, 0, false},
    /* 50 */ {D::Database, "Voice Articulation database -", T::None, MakeVoiceGridWnd<CArticulationDBWnd>, 0, false},
    /* 51 */ {D::Database, "Voice Articulation database -", T::None, MakeVoiceGridWnd<CArticulationDBWnd>, 0, false},
    /* 52 */ {D::None, "Voice Articulation PhU -", T::None, MakePhUListWnd<CArticulationPhUWnd>, 0, false},
    /* 53 */ {D::EpR, "Resonance frequency", T::None, MakeEpRWnd<CResonanceFrequencyWnd>, 0, true},
    /* 54 */ {D::EpR, "Resonance amplitude", T::None, MakeEpRWnd<CResonanceAmplitudeWnd>, 0, true},
    /* 55 */ {D::EpR, "Excitation gain", T::None, MakeExcitationWnd, 0, true},
    /* 56 */ {D::EpR, "Excitation slope", T::None, MakeExcitationWnd, 1, true},
    /* 57 */ {D::EpR, "Excitation slope depth", T::None, MakeExcitationWnd, 2, true},
    /* 58 */ {D::EpR, "Excitation PM", T::None, MakeExcitationWnd, 3, true},
    /* 59 */ {D::EpR, "Hoarseness", T::None, MakeEpRWnd<CHoarsenessWnd>, 0, true},
    /* 60 */ {D::EpR, "Breathiness", T::None, MakeEpRWnd<CBreathinessWnd>, 0, true},
    /* 61 */ {D::KaraokeSound, "reference - ", T::KaraokeReferenceName, MakeWaveWnd, 0, false},
    /* 62 */ {D::KaraokeSound, "user - ", T::KaraokeUserName, MakeWaveWnd, 0, false},
    /* 63 */ {D::KaraokeSound, "background music - ", T::KaraokeBackgroundName, MakeWaveWnd, 0, false},
    /* 64 */ {D::None, "PITCH - ", T::Karaoke, MakeKaraokeView<CKaraokePitchWnd>, 0, false},
    /* 65 */ {D::None, "ENERGY - ", T::Karaoke, MakeKaraokeView<CKaraokeEnergyWnd>, 0, false},
    /* 66 */ {D::KaraokeFft, "INPUT FFT - ", T::Karaoke, MakeKaraokeFftWnd, 0, false},
    /* 67 */ {D::None, "TIMING - ", T::Karaoke, MakeKaraokeView<CKaraokeTimingWnd>, 0, false},
    /* 68 */ {D::None, "SCOOP UPS - ", T::Karaoke, MakeKaraokeView<CKaraokeScoopUpsWnd>, 0, false},
    /* 69 */ {D::None, "FALL DOWNS - ", T::Karaoke, MakeKaraokeView<CKaraokeFallDownsWnd>, 0, false},
    /* 70 */
    {D::None, "PITCH DEPENDANT ON PHONETICS CHANGES - ", T::Karaoke, MakeKaraokeView<CKaraokePhoneticPitchWnd>, 0,
     false},
    /* 71 */ {D::None, "VIBRATO - ", T::Karaoke, MakeKaraokeView<CKaraokeVibratosWnd>, 0, false},
    /* 72 */ {D::None, "EXPRESSION FEATURES - ", T::Karaoke, MakeKaraokeView<CKaraokeFeaturesWnd>, 0, false},
    // 73 .. 77: refused by the manager with the KELV message before the factory is asked.
    /* 73 */ {D::None, "", T::None, nullptr, 0, false},
    /* 74 */ {D::None, "", T::None, nullptr, 0, false},
    /* 75 */ {D::None, "", T::None, nullptr, 0, false},
    /* 76 */ {D::None, "", T::None, nullptr, 0, false},
    /* 77 */ {D::None, "", T::None, nullptr, 0, false},
    /* 78 */ {D::InputSound, "Input FFT Right channel - ", T::InputSoundName, MakeFftWnd, 0, true},
    /* 79 */ {D::Output, "Output FFT Right Channel", T::None, MakeFftWnd, 0, true},
}};

// Loads a sound through the given manager method unless the workspace holds it already, so
// reopening a view does not read it again. Whatever code a failing load returns becomes
// kWorkspaceNoData. Several callers use the result as a truth value, which relies on kWorkspaceOk
// being zero.
int LoadWhenMissing(CWorkspaceManager& manager, CWorkspace& ws, std::unique_ptr<CSound>& slot,
                    int (CWorkspaceManager::*load)(CWorkspace*, std::string), const std::string& name)
{
    if (slot)
        return kWorkspaceOk;
    return (manager.*load)(&ws, name) == kWorkspaceOk ? kWorkspaceOk : kWorkspaceNoData;
}

} // namespace

// Does no range check of its own, so the kind must lie in 0 .. kKinds - 1. BuildView checks this
// before its first call; another caller of Row or Title has to do the same.
const ViewKindRow& CViewFactory::Row(int kind)
{
    return kRows[static_cast<std::size_t>(kind)];
}

// Joins the row's title with the workspace name its suffix selects. An empty name leaves the bare
// title, for example "Pitch - ".
std::string CViewFactory::Title(const CWorkspace& ws, int kind, int voiceDbCategory)
{
    const ViewKindRow& row = Row(kind);
    std::string title = row.title;
    switch (row.suffix) {
    case T::None:
        break;
    case T::InputSoundName:
        title += ws.InputSoundName;
        break;
    case T::HybridSoundName:
        title += ws.HybridSoundName;
        break;
    case T::InputSmsName:
        title += ws.InputSmsName;
        break;
    case T::HybridSmsName:
        title += ws.HybridSmsName;
        break;
    case T::OutputSoundName:
        title += ws.OutputSoundName;
        break;
    case T::OutputSmsName:
        title += ws.OutputSmsName;
        break;
    case T::LeftSoundName:
        title += ws.LeftSoundName;
        break;
    case T::RightSoundName:
        title += ws.RightSoundName;
        break;
    case T::KaraokeReferenceName:
        title += ws.KaraokeReferenceName;
        break;
    case T::KaraokeUserName:
        title += ws.KaraokeUserName;
        break;
    case T::KaraokeBackgroundName:
        title += ws.KaraokeBackgroundName;
        break;
    case T::Karaoke:
        // Both names go into one caption: for kind 64 with user "a" and reference "b" it reads
        // "PITCH - User: a | Reference: b".
        title += "User: " + ws.KaraokeUserName + " | Reference: " + ws.KaraokeReferenceName;
        break;
    case T::VoiceDatabaseCategory:
        // Kind 46 serves three categories, so the category replaces the row's title instead of
        // extending it. For any value other than 4, 5 or 6 the title stays "Note database -".
        if (voiceDbCategory == 4)
            title = "Note attack  database - ";
        else if (voiceDbCategory == 5)
            title = "Note to note database - ";
        else if (voiceDbCategory == 6)
            title = "Note release database - ";
        break;
    }
    return title;
}

// Fills the context with what the kind's window needs, loading it where necessary. kWorkspaceOk
// lets BuildView go on, a negative result means there is nothing to show and is not an error, and
// any other code is returned to BuildView's caller. The pointers put into the context belong to
// the workspace, not to the view.
int CViewFactory::Prepare(ViewContext& c)
{
    CWorkspaceManager& m = c.manager;
    CWorkspace& ws = c.workspace;
    const int kind = c.kind;
    // The data object of the sound kinds 0, 1 and 78 when the workspace has an SMS file.
    auto inputOrOutputTrack = [&]() -> CSmsTrack* {
        if (!ws.SmsFile)
            return nullptr;
        // The input track has priority; the output track stands in when the file has no input
        // track.
        if (CSmsTrack* input = ws.FindTrack(ws.InputTrack))
            return input;
        return ws.FindTrack(ws.OutputTrack);
    };
    switch (Row(kind).data) {
    case D::None:
        return kWorkspaceOk;
    case D::InputSound: {
        if (LoadWhenMissing(m, ws, ws.InputSound, &CWorkspaceManager::LoadInputSound, ws.InputSoundName))
            return kWorkspaceNoData;
        // A right channel that is already split off counts as well, so the sound is still taken as
        // stereo if its own channel count is not 2.
        const bool stereo = ws.InputSound->GetChannels() == 2 || ws.InputRightChannel;
        if (kind == 0) {
            if (stereo) {
                ws.Menu.enable(kRightChannelFftCommand, true);
                // The split has to succeed before rightChannel is read, since that pointer is what
                // makes MakeSoundWnd choose the two-channel window. If it fails, no window opens.
                if (m.SplitStereoInput(&ws) != kWorkspaceOk)
                    return kWorkspaceNoData;
                c.rightChannel = ws.InputRightChannel.get();
            }
            c.sound = ws.InputSound.get();
            c.track = inputOrOutputTrack();
        } else if (kind == 78) {
            // Without a right channel the user gets the message and the window still opens, with
            // no sound set. The output counterpart, kind 79, opens no window in that case.
            if (stereo && m.SplitStereoInput(&ws) == kWorkspaceOk) {
                c.sound = ws.InputRightChannel.get();
            } else {
                platform::messages().show("No stereo file!!!");
            }
            // The right-channel FFT goes with the right track, not with the input or output track
            // used for kinds 0 and 1.
            c.track = ws.SmsFile ? ws.FindTrack(ws.RightTrack) : nullptr;
        } else {
            c.sound = ws.InputSound.get();
            c.track = inputOrOutputTrack();
        }
        return kWorkspaceOk;
    }
    case D::InputTrack:
        // An invalid track reference is reported as kWorkspaceNotATrack before any file is read; a
        // valid one whose track cannot be found ends as kWorkspaceNoData.
        if (!ws.InputTrack.IsValid())
            return kWorkspaceNotATrack;
        if (!ws.SmsFile && m.LoadSmsFile(&ws, ws.InputSmsName) != kWorkspaceOk)
            return kWorkspaceNoData;
        c.track = ws.FindTrack(ws.InputTrack);
        return c.track ? kWorkspaceOk : kWorkspaceNoData;
    case D::HybridSound:
        if (LoadWhenMissing(m, ws, ws.HybridSound, &CWorkspaceManager::LoadHybridSound, ws.HybridSoundName))
            return kWorkspaceNoData;
        c.sound = ws.HybridSound.get();
        c.track = ws.SmsFile ? ws.FindTrack(ws.HybridTrack) : nullptr;
        return kWorkspaceOk;
    case D::HybridTrack:
        if (!ws.HybridTrack.IsValid())
            return kWorkspaceNotATrack;
        // Unlike the input track, the hybrid one is also loaded when an SMS file is present but
        // does not contain it.
        if ((!ws.SmsFile || !ws.FindTrack(ws.HybridTrack)) && m.LoadSmsFile(&ws, ws.HybridSmsName) != kWorkspaceOk)
            return kWorkspaceNoData;
        c.track = ws.FindTrack(ws.HybridTrack);
        return c.track ? kWorkspaceOk : kWorkspaceNoData;
    case D::Output: {
        CSmsTrack *input = nullptr, *hybrid = nullptr, *output = nullptr, *second = nullptr;
        // Fills four track pointers, of which only the output and the second one are used here.
        const int result = m.PrepareOutputViewData(&ws, kind, &input, &hybrid, &output, &second);
        // Kinds 22 .. 29 show tracks and cannot open without them. The sound kinds 20, 21 and 79
        // go on after a failure and take whatever sound the workspace holds.
        if (kind >= 22 && kind <= 29 && result != kWorkspaceOk)
            return result;
        // Kinds 23, 24 and 27, the two residual views and "Output Amp Spec", read the second
        // track; the other output kinds read the output track.
        c.track = (kind == 23 || kind == 24 || kind == 27) ? second : output;
        if (kind == 20 || kind == 21) {
            c.sound = ws.OutputSound.get();
            if (kind == 20)
                c.rightChannel = ws.OutputRightChannel.get();
        } else if (kind == 79) {
            // Here the input's right channel decides whether there is anything to show. The -1
            // makes BuildView return kWorkspaceOk without a window, so the user sees this message
            // and no error follows.
            if (!ws.InputRightChannel) {
                platform::messages().show("No stereo file!!!");
                return -1; // nothing to show
            }
            c.sound = ws.OutputRightChannel.get();
        }
        return kWorkspaceOk;
    }
    case D::EpR: {
        // Opening any EpR editor drops the selected resonance, even if the preparation below
        // fails.
        ws.SelectedResonance = -1;
        ws.EpRFlag = 0;
        CSmsTrack *input = nullptr, *hybrid = nullptr, *output = nullptr, *second = nullptr;
        // All editors are prepared as kind 22, the output sines, whichever editor was asked for.
        if (const int result = m.PrepareOutputViewData(&ws, 22, &input, &hybrid, &output, &second))
            return result;
        // In an SMS-file workspace the editors work on the input track, in other workspaces on the
        // output track.
        c.track = ws.WorkspaceType == kSmsFileWorkspace ? ws.FindTrack(ws.InputTrack) : ws.FindTrack(ws.OutputTrack);
        return kWorkspaceOk;
    }
    case D::LeftSound:
        if (LoadWhenMissing(m, ws, ws.LeftSound, &CWorkspaceManager::LoadLeftSound, ws.LeftSoundName))
            return kWorkspaceNoData;
        c.sound = ws.LeftSound.get();
        return kWorkspaceOk;
    case D::RightSound:
        if (LoadWhenMissing(m, ws, ws.RightSound, &CWorkspaceManager::LoadRightSound, ws.RightSoundName))
            return kWorkspaceNoData;
        c.sound = ws.RightSound.get();
        return kWorkspaceOk;
    case D::Present:
        // These sounds are only looked up, not loaded: if the workspace does not have the sound
        // yet, the view is refused.
        c.sound = kind == 39 ? ws.OutputLeftSound.get() : ws.OutputRightSound.get();
        return c.sound ? kWorkspaceOk : kWorkspaceNoData;
    case D::KaraokeSound: {
        // Each branch stores the sound pointer even when its load fails. It is then null, but the
        // returned code keeps BuildView from using it.
        int failed = kWorkspaceOk;
        if (kind == 61) {
            failed = LoadWhenMissing(m, ws, ws.KaraokeReferenceSound, &CWorkspaceManager::LoadKaraokeReferenceSound,
                                     ws.KaraokeReferenceName);
            c.sound = ws.KaraokeReferenceSound.get();
        } else if (kind == 62) {
            failed = LoadWhenMissing(m, ws, ws.KaraokeUserSound, &CWorkspaceManager::LoadKaraokeUserSound,
                                     ws.KaraokeUserName);
            c.sound = ws.KaraokeUserSound.get();
        } else {
            failed = LoadWhenMissing(m, ws, ws.KaraokeBackgroundSound, &CWorkspaceManager::LoadKaraokeBackgroundSound,
                                     ws.KaraokeBackgroundName);
            c.sound = ws.KaraokeBackgroundSound.get();
        }
        return failed;
    }
    case D::KaraokeFft:
        // A failing load leaves the window without that sound.
        LoadWhenMissing(m, ws, ws.KaraokeReferenceSound, &CWorkspaceManager::LoadKaraokeReferenceSound,
                        ws.KaraokeReferenceName);
        LoadWhenMissing(m, ws, ws.KaraokeUserSound, &CWorkspaceManager::LoadKaraokeUserSound, ws.KaraokeUserName);
        c.sound = ws.KaraokeReferenceSound.get();
        c.secondSound = ws.KaraokeUserSound.get();
        return kWorkspaceOk;
    case D::Database:
        // A missing singer database is not an error: the node stays null and the window is built
        // without it. Kinds 41 and 42 use the "timbre" node, the grids the "voice" node.
        if (ws.SingerDB)
            c.databaseNode = ws.SingerDB->FindChild(kind == 41 || kind == 42 ? "timbre" : "voice");
        return kWorkspaceOk;
    }
    return kWorkspaceOk;
}

// Returns kWorkspaceOk both when a window was made and when there was nothing to show, and in the
// second case leaves *view untouched. A caller must therefore pass in an empty pointer and test it
// as well as the result.
int CViewFactory::BuildView(CWorkspaceManager& manager, int index, int kind, std::unique_ptr<CChildWnd>* view)
{
    CWorkspace* ws = manager.GetWorkspace(index);
    if (!ws || kind < 0 || kind >= kKinds)
        return kWorkspaceBadViewKind;
    ViewContext context{manager, *ws, kind};
    // Copied from the row before the maker runs, since the curve and excitation makers read it
    // from the context.
    context.variant = Row(kind).variant;
    const int prepared = Prepare(context);
    // Has to come before the general test below, which would pass the negative value on as an
    // error code.
    if (prepared < 0)
        return kWorkspaceOk;
    if (prepared != kWorkspaceOk)
        return prepared;
    const ViewKindRow& row = Row(kind);
    const WindowMaker make = row.make;
    // The rows of kinds 73 .. 77 have no maker, so such a kind ends here without a window and
    // without an error.
    if (!make)
        return kWorkspaceOk;
    std::unique_ptr<CChildWnd> window = make(context);
    if (!window)
        return kWorkspaceOk;
    window->m_pWorkspace = ws;
    // Tips (readouts, toolbar labels cut short) show on the workspace's frame.
    if (!window->m_pTipFrame)
        window->m_pTipFrame = ws->MainFrame;
    // The voice-database category matters only for the caption of kind 46, so other kinds pass -1.
    window->m_CaptionText = Title(*ws, kind, kind == 46 ? manager.GetVoiceDBCategory() : -1);
    // An EpR editor opened over a loaded PhU is titled with it at once.
    if (kind >= 53 && kind <= 60 && ws->SelectedPhU >= 0)
        window->m_CaptionText = CWorkspaceManager::EpRViewTitle(*ws, kind);
    // Called for every kind, with null pointers where Prepare set no sound. The track is
    // different: it is handed over only if the row asks for it, so a window that got its data
    // object from its maker keeps it.
    window->SetSoundObject(context.sound, context.rightChannel);
    if (row.takesTrack)
        window->SetDataObject(context.track);
    *view = std::move(window);
    return kWorkspaceOk;
}
