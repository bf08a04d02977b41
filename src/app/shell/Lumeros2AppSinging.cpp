// Score singing of the singer-database and voice-synthesis workspaces: a CorvinMIDI or Tactus score is
// performed by a model bound to the workspace's singer database, optionally shaped, sung by the voice
// synthesizer engine into the output sound and a new output generic, and handed to the output views cut
// into one region per phoneme unit.
#include <algorithm>
#include <memory>
#include <string>

#include "analysis/AnalysisParamIds.h"
#include "app/Workspace.h"
#include "app/shell/AppFiles.h"
#include "app/shell/Lumeros2App.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "platform/MessageSink.h"
#include "platform/WaitCursor.h"
#include "score/PerformanceRules.h"
#include "score/Score.h"
#include "score/ScoreFile.h"
#include "singerdb/SingerDB.h"
#include "singing/PerformanceModel.h"
#include "singing/PhonemeUnitEvent.h"
#include "singing/VoiceSynthesizer.h"
#include "singing/VuvavOriraShaping.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"
#include "views/SinesWnd.h"

namespace {

namespace cmd = resources::command;

constexpr const char* kFirstLoad = "First load a singer database!";
constexpr const char* kScoreTitle = "Open CorvinMIDI / TACTUS file";
constexpr const char* kScoreFilter = "Files (*.mid;*.sco)|*.mid;*.sco||";
constexpr const char* kCorvinMidiTitle = "Open CorvinMIDI";
constexpr const char* kCorvinMidiFilter = "CorvinMIDI (*.mid)|*.mid||";
constexpr int kSoundAndTrack = CSmsSynthesizer::kSoundOutput | CSmsSynthesizer::kTrackOutput;

void SetConstant(CSynthesisParams& params, unsigned id, float value)
{
    params.SetParameter(id, value, CEnvelope::kWholeEnvelope);
}

// The settings every score synthesis makes after its own: time mode 2, sound and track output, the
// sound kept in memory, no hybridisation.
void SetScoreOutputSettings(CSynthesisParams& params)
{
    params.TimeMode = 2;
    params.SynthesisOutput = kSoundAndTrack;
    params.SetString(SynthesisParam::OutputSoundFile, "");
    params.Hybridize = 0;
}

// The generics of the workspace's SMS file from index `from` on: what a sing that failed added.
void RemoveGenericsFrom(CWorkspace& ws, int from)
{
    while (ws.SmsFile && ws.SmsFile->GetGenericCount() > from)
        ws.SmsFile->RemoveGeneric(ws.SmsFile->GetGenericCount() - 1);
}

bool IsScoreOutputView(int kind, bool epRViews)
{
    return (kind >= 22 && kind <= 29) || (epRViews && kind >= 53 && kind <= 60);
}

} // namespace

void CLumeros2App::OnSynthesizeVuvavOriraSound()
{
    SingVuvavOrira(cmd::kSynthesizeVuvavOriraSound);
}

void CLumeros2App::OnSynthesizeVuvavOriraSms()
{
    SingVuvavOrira(cmd::kSynthesizeVuvavOriraSms);
}

void CLumeros2App::OnSynthesizeVuvavOriraSine()
{
    SingVuvavOrira(cmd::kSynthesizeVuvavOriraSine);
}

void CLumeros2App::SingVuvavOrira(int command)
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    if (!ws->SingerDB)
        EnsureSingerDatabase();
    // Without a database there is nothing to sing with.
    if (!ws->SingerDB) {
        platform::messages().show(kFirstLoad);
        return;
    }
    const std::string path = appfiles::ChooseOpenFile(kScoreTitle, kScoreFilter);
    if (path.empty())
        return;
    m_WorkspaceManager.RedrawAllViews(true);

    CSmsAnalysisParams* analysis = ws->GetAnalysisParams(/*create=*/true);
    const double frameRate = analysis ? analysis->GetValue(AnalysisParam::FrameRate, 0.0f) : 0.0;
    if (!(frameRate > 0.0)) {
        platform::messages().show("The analysis parameters have no frame rate!");
        return;
    }
    const int hop = static_cast<int>(44100.0 / frameRate + 1e-8);

    const bool midi = appfiles::HasExtension(path, ".mid");
    CPerformanceModel model(midi ? 1 : 0);
    model.dictionary = ws->SingerDB->GetDictionary();
    if (ws->Dictionary)
        model.dictionary = ws->Dictionary;
    model.singerDB = ws->SingerDB.get();
    CScoreFile reader; // owns the notes of score
    // A MIDI-driven model takes the notes and control events while the file is read; a score-mode
    // model builds the notes of a bound copy of the read score.
    CScore score(midi ? &model : nullptr);
    if (reader.LoadScore(score, path.c_str()) != 1) {
        platform::messages().show("Error reading from input file: " + path);
        return;
    }
    // A file that gives no note leaves the previous output as it is.
    if (!CScoreFile::HasNotes(score)) {
        platform::messages().show(reader.NoNotesMessage(path));
        return;
    }
    if (midi)
        score.InsertNote(nullptr);
    CPerformanceRules rules(score);
    std::unique_ptr<CScore> rulesScore;
    if (command != cmd::kSynthesizeVuvavOriraSms)
        rulesScore = std::make_unique<CScore>(&rules, nullptr);
    if (!midi) {
        CScore performed(&score, &model);
        performed.InsertNote(nullptr);
    }
    model.DumpTracks();
    if (command == cmd::kSynthesizeVuvavOriraSms)
        CVuvavOriraShaping::ShapeModel(model, score, hop);

    if (!m_pVoiceSynthesizer)
        m_pVoiceSynthesizer = std::make_unique<CVoiceSynthesizer>();
    CVoiceSynthesizer& engine = *m_pVoiceSynthesizer;
    engine.SetSingerDB(ws->SingerDB.get());
    const bool sinesOnly = command == cmd::kSynthesizeVuvavOriraSine;
    if (sinesOnly)
        engine.clearFrameAfterSynthesis = 1;

    if (!ws->SynthesisParams)
        ws->SynthesisParams = std::make_unique<CSynthesisParams>();
    CSynthesisParams& params = *ws->SynthesisParams;
    SetConstant(params, SynthesisParam::Type, 2.0f);
    params.SamplingRate = 44100.0f;
    SetConstant(params, SynthesisParam::FrameSize, static_cast<float>(hop));
    params.WindowSize = std::clamp(analysis->GetValue(AnalysisParam::ResWindowSize, 0.0f), 1.0f, 64.0f);
    params.WindowType = static_cast<signed char>(
        std::clamp(static_cast<int>(analysis->GetValue(AnalysisParam::ResWindowType, 0.0f)), 0, 12));
    SetScoreOutputSettings(params);

    DiscardScoreOutput(*ws);
    platform::WaitCursor wait;
    const bool withTrack = command != cmd::kSynthesizeVuvavOriraSound;
    if (withTrack && !ws->SmsFile)
        ws->SmsFile = std::make_unique<CSmsFile>();
    const int generics = ws->SmsFile ? ws->SmsFile->GetGenericCount() : 0;
    const int failed =
        engine.SynthesizeScore(&model, &params, withTrack ? ws->SmsFile.get() : nullptr, &ws->OutputSound, nullptr);
    // The sinusoids-only run leaves the engine as it found it, so later runs keep their residual.
    if (sinesOnly)
        engine.clearFrameAfterSynthesis = 0;
    if (failed) {
        RemoveGenericsFrom(*ws, generics); // the engine said why and emptied them
        return;
    }
    if (withTrack) {
        HandScoreOutputToViews(*ws, model, /*windowSettings=*/true, /*epRViews=*/true);
    } else {
        for (int kind : {20, 21})
            if (CChildWnd* view = ws->GetView(kind))
                view->SetSoundObject(ws->OutputSound.get(), nullptr);
        for (auto& view : ws->Views)
            if (view)
                view->RedrawAll();
    }
    EnableOutputViewCommands(*ws);
}

void CLumeros2App::DiscardScoreOutput(CWorkspace& ws)
{
    if (!ws.OutputSound && ws.OutputTrack.Tag != TrackReference::kTrackTag)
        return;
    platform::WaitCursor wait;
    for (int kind = 22; kind < CWorkspace::kViewKinds; ++kind)
        if (CChildWnd* view = ws.GetView(kind); view && IsScoreOutputView(kind, /*epRViews=*/true)) {
            view->SetDataObject(nullptr);
            if (auto* sines = dynamic_cast<CSinesWnd*>(view))
                sines->ReleaseCurrentFrame();
        }
    // Views 20-27, the output generic, the output reference's tag and the output sound.
    m_WorkspaceManager.RemoveOutputData(ws);
}

void CLumeros2App::HandScoreOutputToViews(CWorkspace& ws, CPerformanceModel& model, bool windowSettings, bool epRViews)
{
    CSmsFile* file = ws.SmsFile.get();
    if (!file || file->GetGenericCount() == 0)
        return;
    ws.OutputTrack = ws.InputTrack;
    ws.OutputTrack.Tag = TrackReference::kTrackTag;
    ws.OutputTrack.GenericIndex = file->GetGenericCount() - 1;
    CSmsTrack* track = file->GetTrack(ws.OutputTrack.GenericIndex, ws.OutputTrack.TrackIndex);
    if (!track)
        return;
    if (windowSettings && ws.SynthesisParams) {
        track->SetResidualModel(ws.SynthesisParams->WindowSize);
        track->SetWindowType(ws.SynthesisParams->WindowType);
    }

    // One region per phoneme unit: the first n - 1 span their events, the last keeps the rest.
    CEventTrack& units = model.GetPhonemeUnitTrack();
    const int n = units.GetCount();
    track->MergeAllRegions(1);
    double t = 0.0;
    int i = 1;
    for (CTimedEvent* e = units.GetHead(); e && i < n; e = e->GetNext(), ++i) {
        track->InsertRegion(i - 1);
        t += e->GetDuration();
        track->MoveRegionBoundary(i, /*rightSide=*/0, t);
    }
    i = 0;
    for (CTimedEvent* e = units.GetHead(); e && i < std::min(n, track->GetRegionCount()); e = e->GetNext(), ++i) {
        auto* unit = dynamic_cast<CPhonemeUnitEvent*>(e);
        CSmsRegion* region = track->GetRegion(i);
        if (!unit || !region)
            continue;
        region->SetPhoneticUnit(static_cast<uint8_t>(unit->GetFromUnit()));
        region->SetSecondPhoneticUnit(static_cast<uint8_t>(unit->GetToUnit()));
        region->SetRegionFlags(region->GetRegionFlags() | CSmsRegion::kHasPhoneticUnit);
    }

    for (int kind = 20; kind < CWorkspace::kViewKinds; ++kind) {
        CChildWnd* view = ws.GetView(kind);
        if (!view)
            continue;
        if (kind == 20 || kind == 21) {
            view->SetDataObject(track);
            view->SetSoundObject(ws.OutputSound.get(), nullptr);
        } else if (IsScoreOutputView(kind, epRViews)) {
            view->SetDataObject(track);
        }
    }
    for (auto& view : ws.Views)
        if (view)
            view->RedrawAll();
}

int CLumeros2App::LoadCorvinMidiScore()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return 0;
    const std::string path = appfiles::ChooseOpenFile(kCorvinMidiTitle, kCorvinMidiFilter);
    if (path.empty())
        return 0;
    if (!ws->SingerDB) {
        platform::messages().show(kFirstLoad);
        return 0;
    }
    auto model = std::make_unique<CPerformanceModel>(1);
    model->framePeriod = CPerformanceModel::kDefaultFramePeriod;
    model->dictionary = ws->Dictionary ? ws->Dictionary : ws->SingerDB->GetDictionary();
    model->singerDB = ws->SingerDB.get();
    auto score = std::make_unique<CScore>(model.get());
    auto reader = std::make_unique<CScoreFile>();
    if (reader->LoadScore(*score, path.c_str()) != 1) {
        platform::messages().show("Error reading from input file: " + path);
        return 0;
    }
    // A file that gives no note keeps the workspace's score and outputs as they are.
    if (!CScoreFile::HasNotes(*score)) {
        platform::messages().show(reader->NoNotesMessage(path));
        return 0;
    }
    // Closing the score hands the model its last note.
    score->InsertNote(nullptr);
    ws->Score.reset();
    ws->ScoreModel.reset();
    ws->ScoreReader.reset();
    ws->Score = std::move(score);
    ws->ScoreModel = std::move(model);
    ws->ScoreReader = std::move(reader);
    return 0;
}

void CLumeros2App::OnSynthesisWithCorvinMidi()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    if (!ws->SingerDB) {
        platform::messages().show(kFirstLoad);
        return;
    }
    const CScore* before = ws->Score.get();
    LoadCorvinMidiScore();
    // Only a newly loaded score that gave the model something to sing replaces the outputs.
    if (ws->Score && ws->Score.get() != before && ws->ScoreModel &&
        ws->ScoreModel->GetPhonemeUnitTrack().GetEndTime() > 0.0)
        SynthesizeScoreIntoWorkspace(ws->ScoreModel.get());
}

void CLumeros2App::SynthesizeScoreIntoWorkspace(CPerformanceModel* model)
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || !model || !ws->SingerDB)
        return;
    CVoiceSynthesizer engine;
    engine.SetSingerDB(ws->SingerDB.get());
    if (!ws->SynthesisParams)
        ws->SynthesisParams = std::make_unique<CSynthesisParams>();
    CSynthesisParams& params = *ws->SynthesisParams;
    params.SamplingRate = 44100.0f;
    SetConstant(params, SynthesisParam::FrameSize, 256.0f);
    params.WindowSize = 8.0f;
    params.WindowType = 11;
    SetScoreOutputSettings(params);
    DiscardScoreOutput(*ws);
    platform::WaitCursor wait;
    if (!ws->SmsFile)
        ws->SmsFile = std::make_unique<CSmsFile>();
    const int generics = ws->SmsFile->GetGenericCount();
    if (engine.SynthesizeScore(model, &params, ws->SmsFile.get(), &ws->OutputSound, nullptr) != 0) {
        RemoveGenericsFrom(*ws, generics); // the engine said why and emptied them
        return;
    }
    HandScoreOutputToViews(*ws, *model, /*windowSettings=*/false, /*epRViews=*/false);
    EnableOutputViewCommands(*ws);
}
