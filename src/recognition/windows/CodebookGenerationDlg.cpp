/*
 * Runs codebook training for several streams from a dialog, with job_ doing the work and holding
 * the settings, files and results. ReadControls moves the edit fields into the job, OnStart
 * prepares the displays and starts or resumes it, and the job's progress callback is posted
 * through guard_ to ShowProgress, which copies the latest values into graphs and displays. A timer
 * keeps the cursor in step with the job while it runs. Adding files resets the job, whereas saving
 * just pauses it.
 */
#include "recognition/windows/CodebookGenerationDlg.h"

#include <algorithm>
#include <cstdlib>

#include "core/FileUtils.h"
#include "core/StringFormat.h"
#include "gui/ViewManager.h"
#include "platform/MessageSink.h"
#include "platform/PromptSink.h"
#include "platform/WaitCursor.h"
#include "resources/Resources.h"
#include "resources/RecognitionTrainingDialogs.h"

namespace {

constexpr int kWorkingCursor = 442;
// Five checks a second while a job runs.
constexpr int kCursorPollMs = 200;
constexpr const char* kSmsFilter = "Sms files (*.sms)|*.sms||";
constexpr const char* kSaveFilter = "Text files (*.txt)|*.txt|Codebook (*.cdb)|*.cdb|All files (*.*|*.*||";

constexpr int kFileNameWidth = 492;

// An edit field's integer; false when it holds none.
bool ReadInt(const std::string& text, int* value)
{
    // Blanks after the number are accepted and other trailing text is not: "12 " gives 12, while
    // "12a" and an empty field fail. The value is left untouched on failure.
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    if (end == text.c_str() || !end || *end != '\0' || v < -2147483647L || v > 2147483647L)
        return false;
    *value = static_cast<int>(v);
    return true;
}

} // namespace

CCodebookGenerationDlg::CCodebookGenerationDlg(platform::Window* parent)
    : CTrainingWorkerDlg(resources::kCodebookGenerationDialog, parent)
{
}

CCodebookGenerationDlg::~CCodebookGenerationDlg()
{
    job_.onProgress = nullptr;
    job_.Reset();
    // Posted progress calls hold this, so those still waiting are dropped after the job has been
    // reset and before the members go.
    guard_.dropQueued();
}

// Null for an id without a box, which is what streams with an enable id of 0 get.
platform::Button* CCodebookGenerationDlg::CheckBox(int id)
{
    for (auto& box : checkBoxes_)
        if (box->id() == id)
            return box.get();
    return nullptr;
}

// A stream has up to six displays, and its id list ends at the first 0. The pointers refer to
// members of the dialog and stay valid as long as it does.
std::vector<CCodewordDisplayCtrl*> CCodebookGenerationDlg::Displays(int stream)
{
    std::vector<CCodewordDisplayCtrl*> shown;
    const resources::CodebookStreamControls& s = resources::kCodebookStreams[stream];
    for (int d = 0; d < 6 && s.displays[d] != 0; ++d)
        shown.push_back(&displays_[static_cast<size_t>(stream)][static_cast<size_t>(d)]);
    return shown;
}

void CCodebookGenerationDlg::onInitDialog()
{
    using namespace resources;
    list_ = MakeFileList(kCodebookFileList, kFileNameWidth);
    auto addCheckBox = [this](int id, const char* text) { checkBoxes_.push_back(MakeCheckBox(id, text, true)); };
    addCheckBox(kCodebookLoadInMemory, "Load in memory");
    for (int s = 0; s < kStreams; ++s) {
        const CodebookStreamControls& controls = kCodebookStreams[s];
        if (controls.enable != 0)
            addCheckBox(controls.enable, "Train");
        auto label = std::make_unique<CColorLabel>(this);
        label->m_Text = controls.captionText;
        // Without a font table the label keeps its own font.
        if (m_pFontTable)
            label->m_Font = m_pFontTable->GetFont(3);
        label->m_TextColour = platform::Colour::rgb(0, 0, 255);
        label->m_BackColour = platform::Colour::rgb(192, 192, 192);
        label->Surface().setGeometry(controlRect(controls.caption));
        label->Surface().show();
        captions_.push_back(std::move(label));

        setSurfaceClient(controls.graph, &graphs_[static_cast<size_t>(s)]);
        for (int d = 0; d < 6 && controls.displays[d] != 0; ++d) {
            CCodewordDisplayCtrl& display = displays_[static_cast<size_t>(s)][static_cast<size_t>(d)];
            const bool mel = controls.coefficients != 0;
            // Displays of a stream with a coefficients field show successive pairs of dimensions:
            // display 0 shows 0 and 1, display 2 shows 4 and 5. Of the others, stream 3 plots
            // dimension 0 against 1, and the rest use dimension 0 for both.
            display.m_DimensionA = mel ? 2 * d : 0;
            display.m_DimensionB = mel ? 2 * d + 1 : (s == 3 ? 1 : 0);
            // Selectors count from 1, stream indexes from 0.
            display.m_Selector = static_cast<unsigned char>(s + 1);
            setSurfaceClient(controls.displays[d], &display);
        }
    }
    // Needs the check boxes created above, because CheckBox searches that list.
    ShowSettings();
    setText(kCodebookStatus, job_.StatusText());
    // Posting keeps the control updates out of the job's own callback, and lets the destructor
    // discard calls that have not run yet.
    job_.onProgress = [this](int stream) { guard_.post([this, stream] { ShowProgress(stream); }); };
}

void CCodebookGenerationDlg::ShowSettings()
{
    for (int s = 0; s < kStreams; ++s) {
        const resources::CodebookStreamControls& controls = resources::kCodebookStreams[s];
        const CCodebookGenerationJob::StreamSettings& settings = job_.Settings()[static_cast<size_t>(s)];
        setText(controls.symbols, FormatString("%d", settings.symbols));
        if (controls.coefficients != 0)
            setText(controls.coefficients, FormatString("%d", settings.coefficients));
        else if (platform::Button* box = CheckBox(controls.enable))
            box->setChecked(settings.enabled);
    }
}

// Takes over all fields or none. The fields are read into a copy, so a bad number in a later
// stream leaves the job's settings as they were.
bool CCodebookGenerationDlg::ReadControls()
{
    auto settings = job_.Settings();
    for (int s = 0; s < kStreams; ++s) {
        const resources::CodebookStreamControls& controls = resources::kCodebookStreams[s];
        CCodebookGenerationJob::StreamSettings& stream = settings[static_cast<size_t>(s)];
        if (!ReadInt(text(controls.symbols), &stream.symbols) ||
            (controls.coefficients != 0 && !ReadInt(text(controls.coefficients), &stream.coefficients))) {
            platform::messages().show("Please enter an integer.");
            return false;
        }
        // A stream without a check box keeps the enabled state it has in the job.
        if (controls.enable != 0)
            if (platform::Button* box = CheckBox(controls.enable))
                stream.enabled = box->isChecked();
    }
    // Validate checks the settings inside the job, so the new ones are installed first and the
    // previous ones put back if they are refused.
    const auto previous = job_.Settings();
    job_.Settings() = settings;
    const std::string refusal = job_.Validate();
    if (!refusal.empty()) {
        job_.Settings() = previous;
        platform::messages().show(refusal);
        return false;
    }
    return true;
}

void CCodebookGenerationDlg::onCommand(int id)
{
    using namespace resources;
    // The base class gets each command first, and one it handles does not reach the switch.
    if (OnTrainCommand(id))
        return;
    switch (id) {
    case kCodebookAddFiles:
        OnAddFiles();
        break;
    case kCodebookRemoveFiles:
        OnRemoveFiles();
        break;
    case kCodebookSave:
        OnSaveCodebook();
        break;
    default:
        break;
    }
}

void CCodebookGenerationDlg::OnStart()
{
    // A paused job still counts as running. It resumes with the settings it was started with,
    // since the controls are not read on this path.
    if (job_.IsRunning()) {
        job_.Start(); // resumes the paused workers
        UpdateCursor();
        return;
    }
    if (!ReadControls())
        return;
    // Streams whose vectors some file does not hold are named before anything is trained.
    if (const std::string noData = job_.NoDataMessage(); !noData.empty()) {
        bool any = false;
        for (int s = 0; s < kStreams; ++s)
            any = any || job_.WillTrain(s);
        // With no stream left to train there is nothing to ask, so the message ends the start.
        if (!any) {
            platform::messages().show(noData + "No stream can be trained.", platform::Buttons::Ok,
                                      platform::Icon::Warning);
            return;
        }
        if (platform::messages().show(noData + "Train the other streams?", platform::Buttons::YesNo,
                                      platform::Icon::Warning) != platform::kAnswerYes)
            return;
    }
    // Empties the displays of the previous run before the job starts. A stream that will not train
    // gets dimension 0, and its graph keeps the old curve because just the training ones are
    // cleared.
    for (int s = 0; s < kStreams; ++s) {
        for (CCodewordDisplayCtrl* display : Displays(s)) {
            display->m_pTrainer = nullptr;
            display->m_Codewords.clear();
            display->m_CodewordDimension = job_.WillTrain(s) ? job_.Dimension(s) : 0;
            display->m_pCollection = &job_.Collection();
            display->InvalidateBackground();
        }
        if (job_.WillTrain(s))
            graphs_[static_cast<size_t>(s)].Clear();
    }
    // Zero or less means that no training began, so neither the first progress nor the timer is
    // wanted.
    if (job_.Start(/*skipStreamsWithoutData=*/true) <= 0)
        return;
    // Shows the starting values without waiting for the first progress callback.
    for (int s = 0; s < kStreams; ++s)
        if (job_.WillTrain(s))
            ShowProgress(s);
    UpdateCursor();
    // The poll catches changes of state between progress callbacks; UpdateCursor stops the timer
    // itself once the job no longer runs.
    cursorTimer_.start(kCursorPollMs, [this] { UpdateCursor(); });
}

// Pauses the workers; a later Start goes on from there, unlike after OnReset.
void CCodebookGenerationDlg::OnStop()
{
    platform::WaitCursor wait;
    job_.Stop();
    UpdateCursor();
}

void CCodebookGenerationDlg::OnReset()
{
    platform::WaitCursor wait;
    job_.Reset();
    UpdateCursor();
}

// A paused job shows the arrow but keeps the timer, which ends when IsRunning turns false.
void CCodebookGenerationDlg::UpdateCursor()
{
    setCursorShape(job_.IsPausedOrIdle() ? platform::kCursorArrow : kWorkingCursor);
    if (!job_.IsRunning())
        cursorTimer_.stop();
}

// Called through guard_ for each progress notice and directly by OnStart. All displays of the
// stream receive the same codewords and differ in the dimensions set in onInitDialog.
void CCodebookGenerationDlg::ShowProgress(int stream)
{
    const resources::CodebookStreamControls& controls = resources::kCodebookStreams[stream];
    CCodebookGenerationJob::Progress progress = job_.GetProgress(stream);
    setText(controls.distortion, job_.DistortionText(stream));
    setText(controls.average, job_.AverageText(stream));
    setText(controls.pass, job_.PassText(stream));
    graphs_[static_cast<size_t>(stream)].SetValues(progress.distortions);
    // A control without a surface is skipped; its values are stored all the same.
    if (platform::PlotSurface* surface = this->surface(controls.graph))
        surface->invalidateAll();
    for (int d = 0; d < 6 && controls.displays[d] != 0; ++d) {
        CCodewordDisplayCtrl& display = displays_[static_cast<size_t>(stream)][static_cast<size_t>(d)];
        display.m_Codewords = progress.codewords;
        display.m_CodewordDimension = progress.dimension;
        if (platform::PlotSurface* surface = this->surface(controls.displays[d]))
            surface->invalidateAll();
    }
    UpdateCursor();
}

// Rebuilds the list in the order of the job's rows. OnRemoveFiles relies on this, because it
// passes the selected list indexes straight to the job.
void CCodebookGenerationDlg::RefreshList()
{
    list_->clear();
    const auto& rows = job_.Rows();
    for (size_t r = 0; r < rows.size(); ++r) {
        const CCodebookGenerationJob::FileRow& row = rows[r];
        const int at = list_->insertRow(-1, row.path, row.firstGeneric);
        const std::string cells[] = {row.size, row.duration, row.generics, row.frames, row.inMemory};
        // Column 0 holds the path from insertRow, so the five cells go to columns 1 to 5: size to
        // 1, inMemory to 5.
        for (int c = 0; c < 5; ++c)
            list_->setCell(at, c + 1, cells[c]);
    }
    setText(resources::kCodebookStatus, job_.StatusText());
}

void CCodebookGenerationDlg::OnAddFiles()
{
    if (!ReadControls())
        return;
    const std::vector<std::string> paths =
        platform::prompts().openFiles("Open sms files", platform::Filter::fromLegacy(kSmsFilter));
    if (paths.empty())
        return;
    // Done after the prompt, so cancelling the file choice leaves a running or paused training as
    // it was.
    job_.Reset();
    const platform::Button* inMemory = CheckBox(resources::kCodebookLoadInMemory);
    for (const std::string& path : paths) {
        // Files with another ending are passed over without a message.
        if (!EndsWithNoCase(path, ".sms"))
            continue;
        platform::WaitCursor wait;
        job_.AddFile(path, inMemory && inMemory->isChecked());
    }
    RefreshList();
    UpdateCursor();
}

void CCodebookGenerationDlg::OnRemoveFiles()
{
    platform::WaitCursor wait;
    const std::vector<int> rows = list_->selectedRows();
    if (rows.empty())
        return;
    job_.RemoveRows(rows);
    RefreshList();
    UpdateCursor();
}

void CCodebookGenerationDlg::OnSaveCodebook()
{
    if (!job_.HasTrainer()) {
        platform::messages().show("No codebook generated");
        return;
    }
    // Pauses the training before the prompt, so the codebook does not change while a name is
    // chosen. It stays paused after saving or cancelling, until Start is pressed.
    job_.Stop();
    UpdateCursor();
    const std::string path =
        platform::prompts().saveFile("Save codebook", platform::Filter::fromLegacy(kSaveFilter), "");
    if (path.empty())
        return;
    int result = 0;
    // The ending picks the format, in either case of letters: ".txt" writes the report, ".cdb" the
    // codebook itself.
    if (EndsWithNoCase(path, ".txt"))
        result = job_.WriteReport(path);
    else if (EndsWithNoCase(path, ".cdb"))
        result = job_.SaveCodebook(path);
    if (result != 0)
        platform::messages().show("Cannot write the file " + path);
}

// Discards the job through StopWorkers and returns true in every case, so it does not hold up the
// caller.
bool CCodebookGenerationDlg::FinishWorkers()
{
    StopWorkers();
    return true;
}

void CCodebookGenerationDlg::StopWorkers()
{
    job_.Reset();
    // The timer is stopped directly, as no later UpdateCursor call is made here to do it.
    cursorTimer_.stop();
}
