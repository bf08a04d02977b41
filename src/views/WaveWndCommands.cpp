// The waveform window's editing and saving commands.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "core/ChunkFile.h"
#include "gui/GetDataDlg.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"
#include "platform/FileWrites.h"
#include "platform/MessageSink.h"
#include "platform/WaitCursor.h"
#include "recognition/PhoneticDictionary.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "views/WaveFiles.h"
#include "views/WaveWnd.h"

namespace {

// Trim and Remove: first = (int)max(0, n a), last = n b limited to n - 1.
void CutBounds(int n, double a, double b, int* first, int* last)
{
    *first = static_cast<int>(std::max(0.0, n * a));
    *last = static_cast<int>(n - 1 >= n * b ? n * b : n - 1);
    *first = std::clamp(*first, 0, std::max(n - 1, 0));
    *last = std::clamp(*last, *first, std::max(n - 1, 0));
}

// Mute and the selected wave: first = (int)(n a), count = (int)(n b) - first + 1, within the sound.
void SpanBounds(int n, double a, double b, int* first, int* count)
{
    *first = std::clamp(static_cast<int>(n * a), 0, std::max(n - 1, 0));
    // Both ends are included: with n = 100, a = 0.25 and b = 0.5, first is 25, last is 50 and the
    // count is 26. At b = 1.0 the product is 100 and the clamp brings it back to 99, so a
    // selection up to the end stays inside the sound.
    const int last = std::clamp(static_cast<int>(n * b), *first, std::max(n - 1, 0));
    *count = n > 0 ? last - *first + 1 : 0;
}

// Returns an empty vector both for a sound without samples and for a failed read. A caller that
// must tell the two apart compares the size with GetSampleCount().
std::vector<short> AllSamples(CSound& sound)
{
    std::vector<short> samples(static_cast<std::size_t>(sound.GetSampleCount()));
    if (!samples.empty() && sound.GetSoundData(samples.data(), static_cast<int>(samples.size()), 0) != 0)
        samples.clear();
    return samples;
}

// A writable memory sound with the samples.
std::unique_ptr<CSound> MemorySound(const CSound& like, const std::vector<short>& samples)
{
    auto sound = std::make_unique<CSound>(nullptr);
    sound->SetSampleRate(like.GetSampleRate());
    // At least one channel is set, even where the model sound reports zero. Rate and channels are
    // in place before the samples are appended.
    sound->SetChannels(static_cast<short>(std::max(1, like.GetChannels())));
    // An empty vector skips the append, so removing a whole sound still yields a sound object, one
    // with no samples.
    if (!samples.empty())
        sound->AppendSamples(samples.data(), static_cast<int>(samples.size()));
    return sound;
}

} // namespace

// Returns the address of the owning pointer, not the sound, so that StoreSound can move the old
// owner out and the new one in. Null means that there is no workspace or that this view kind has
// no slot.
std::unique_ptr<CSound>* CWaveWnd::SoundSlotOfKind() const
{
    CWorkspace* ws = Workspace();
    if (!ws)
        return nullptr;
    switch (m_ViewKind) {
    case 0:
        return &ws->InputSound;
    case 10:
        return &ws->HybridSound;
    case 20:
        return &ws->OutputSound;
    case 37:
        return &ws->LeftSound;
    case 38:
        return &ws->RightSound;
    case 39:
        return &ws->OutputLeftSound;
    case 40:
        return &ws->OutputRightSound;
    case 61:
        return &ws->KaraokeReferenceSound;
    case 62:
        return &ws->KaraokeUserSound;
    case 63:
        return &ws->KaraokeBackgroundSound;
    default:
        return nullptr;
    }
}

void CWaveWnd::StoreSound(std::unique_ptr<CSound> newSound)
{
    // The player reads the old sound until it ends.
    StopPlayback();
    // The raw pointer is taken before the ownership moves, because newSound is null once it has
    // been handed to the slot or to the Retired list.
    CSound* shown = newSound.get();
    std::unique_ptr<CSound>* slot = SoundSlotOfKind();
    CWorkspace* ws = Workspace();
    if (slot && ws) {
        if (*slot)
            ws->Retired.push_back(std::move(*slot));
        *slot = std::move(newSound);
    } else if (ws) {
        // A view without a slot of its own keeps its new sound with the workspace.
        ws->Retired.push_back(std::move(newSound));
    }
    {
        // Only the switch of the borrowed pointer happens under the window lock; playback was
        // stopped and the old sound retired before it is taken.
        platform::Lock lock(WindowLock());
        sound = shown;
    }
    // The cached peaks were computed from the old samples and would otherwise be drawn for the new
    // sound.
    peaks.Invalidate();
}

void CWaveWnd::OnSaveSound()
{
    if (!sound)
        return;
    const std::string path = CWaveFiles::ChooseSaveFile("Save sound file", CWaveFiles::kSoundFilter);
    if (path.empty())
        return;
    const std::vector<short> samples = AllSamples(*sound);
    // A size that differs from the sample count means the read failed. A sound with no samples
    // passes, since both are 0, and goes on to be written.
    if (samples.size() != static_cast<std::size_t>(sound->GetSampleCount())) {
        platform::ShowFormattedMessage("Cannot write the sound file %s", path.c_str());
        return;
    }
    CWaveFiles::WriteSound(path, samples.data(), static_cast<int>(samples.size()), sound->GetSampleRate(), 1);
}

void CWaveWnd::OnSaveSelectedWave()
{
    double a, b;
    if (!sound || !SelectionFractions(&a, &b))
        return;
    const std::string path = CWaveFiles::ChooseSaveFile("Save sound file", CWaveFiles::kSoundFilter);
    if (path.empty())
        return;
    int first, count;
    SpanBounds(sound->GetSampleCount(), a, b, &first, &count);
    std::vector<short> samples(static_cast<std::size_t>(count));
    // Reads count samples starting at first straight from the sound, so the unselected part is not
    // copied. The read is skipped for a count of 0.
    if (count > 0 && sound->GetSoundData(samples.data(), count, first) != 0) {
        platform::ShowFormattedMessage("Cannot write the sound file %s", path.c_str());
        return;
    }
    CWaveFiles::WriteSound(path, samples.data(), count, sound->GetSampleRate(), 1);
}

void CWaveWnd::OnSaveSms()
{
    if (!m_pDataObject)
        return;
    // Declared outside the block because saved may point into it until SaveTrack has run. The
    // track on display is not changed by the merging.
    std::unique_ptr<CSmsTrack> merged;
    CSmsTrack* saved = m_pDataObject;
    if (m_ViewKind == 0 && segmentationDictionary) {
        // A segmentation: each unit's state regions become one region, in a copy.
        merged = std::make_unique<CSmsTrack>();
        m_pDataObject->CopyTimeRange(merged.get(), /*withFrames=*/1, -1.0, -1.0);
        if (merged->GetRegionCount() > 1) {
            for (int i = 0; i < merged->GetRegionCount(); ++i) {
                const int unit = merged->GetRegion(i)->GetPhoneticUnit();
                // A region without a valid unit is left as it is.
                if (unit >= segmentationDictionary->GetUnitCount())
                    continue;
                // With three states, k runs over 1 and 2 and RemoveRegion(i, 1) is called twice at
                // the same index. The region of the third state then sits at i, and the outer
                // loop's next step lands on the first region of the following unit. The i + 1 test
                // keeps the last region of the track when fewer regions follow than the unit has
                // states.
                const int states = segmentationDictionary->GetUnitStateCount(unit);
                // The first s - 1 state regions go, their frames handed on to the last state's region.
                for (int k = 1; k < states && i + 1 < merged->GetRegionCount(); ++k)
                    merged->RemoveRegion(i, 1);
            }
        }
        saved = merged.get();
    }
    const std::string path = CWaveFiles::ChooseSaveFile("Save SMS file", "SMS files *.sms|*.sms|All files (*.*)|*.*||");
    if (path.empty())
        return;
    // The track goes to a partial file first and takes the chosen name only after a successful
    // save, so a failed SaveTrack leaves an existing file of that name as it was. The partial file
    // is removed on failure.
    const std::string partial = CWaveFiles::PartialPath(path);
    CSmsFile file;
    if (file.SaveTrack(partial.c_str(), saved, 0x0FFFFFFF, 0, nullptr) != 0 ||
        !platform::files::PutInPlace(partial, path)) {
        platform::files::Remove(partial);
        platform::ShowFormattedMessage("Cannot save the SMS file %s", path.c_str());
    }
}

void CWaveWnd::OnSaveHoarsenessTemplate()
{
    const std::string path =
        CWaveFiles::ChooseSaveFile("Save hoarseness template", "Template files (*.tmpl)|*.tmpl|All files (*.*)|*.*||");
    if (path.empty())
        return;
    const std::string partial = CWaveFiles::PartialPath(path);
    bool written = false;
    if (std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(partial, "wb+")) {
        const bool body = hoarsenessTemplate.WriteBody(file.get()) == 0;
        // Close() stands before body in the condition so that it is called even when writing the
        // body failed. An error reported on closing counts as a failed write too.
        written = file->Close() == 0 && body;
    }
    if (!written || !platform::files::PutInPlace(partial, path)) {
        platform::files::Remove(partial);
        platform::ShowFormattedMessage("Cannot write the hoarseness template %s", path.c_str());
    }
}

// Overwrites the selected samples in place with zeros. The length stays the same, so the sound
// object, its workspace slot and the selection remain, and only the peaks need renewing.
void CWaveWnd::OnMute()
{
    double a, b;
    CSound* target = EditedSound();
    if (!target || !SelectionFractions(&a, &b))
        return;
    int first, count;
    SpanBounds(target->GetSampleCount(), a, b, &first, &count);
    const std::vector<short> zeros(static_cast<std::size_t>(count), 0);
    if (count > 0 && target->WriteSamples(zeros.data(), count, first) != 0)
        platform::messages().show("The sound cannot be changed.");
    peaks.Invalidate();
    PostPaneRedraw(0);
}

bool CWaveWnd::HoldsArticulationAnalysis() const
{
    CWorkspaceManager* manager = Manager();
    const CWorkspace* ws = Workspace();
    // The pointer tests come first because the later terms dereference them, and the track
    // reference must be valid before its indexes are used for the lookup.
    return manager && ws && ws->SmsFile && manager->GetVoiceDBCategory() == 2 && ws->OutputTrack.IsValid() &&
           ws->SmsFile->GetTrack(ws->OutputTrack.GenericIndex, ws->OutputTrack.TrackIndex);
}

// Does nothing outside voice-database category 2. The sample count is passed in, but the rate is
// read from the workspace, so OnTrim and OnRemove call this after StoreSound has put the new sound
// in place.
void CWaveWnd::ResetArticulationAnalysis(int sampleCount)
{
    CWorkspaceManager* manager = Manager();
    CWorkspace* ws = Workspace();
    if (!manager || !ws || manager->GetVoiceDBCategory() != 2)
        return;
    // One generic with one track (frame period 0) holding one empty region over the new sound.
    auto file = std::make_unique<CSmsFile>();
    CSmsGeneric* generic = file->AddNewGeneric(-1);
    CSmsTrack* track = generic ? generic->AddNewTrack(-1) : nullptr;
    if (!track)
        return;
    track->SetFramePeriod(0.0);
    auto region = std::make_unique<CSmsRegion>();
    const int rate = ws->InputSound ? ws->InputSound->GetSampleRate() : sound->GetSampleRate();
    // The duration is in seconds: 22050 samples at a rate of 44100 give 0.5. A rate of 0 gives an
    // empty region instead of a division by zero.
    region->SetDuration(rate > 0 ? static_cast<double>(sampleCount) / rate : 0.0);
    track->AddRegion(std::move(region), -1);
    // Read now because file is null once it has been released to the workspace; the count is
    // needed afterwards for the track reference.
    const int generics = file->GetGenericCount();
    // The workspace takes the file over; the old one lives on while views may still show it.
    for (int i = 0; i < CWorkspaceManager::kMaxWorkspaces; ++i) {
        // WorkspaceCommand takes an index, so the workspace is looked up by comparing pointers.
        if (manager->GetWorkspace(i) != ws)
            continue;
        CSmsFile* raw = file.release();
        manager->WorkspaceCommand(i, kSetSmsFile, &raw, 0);
        break;
    }
    // Still owning the file means that no index matched. It is then freed on return, and the
    // output track and the views keep what they had.
    if (file)
        return;
    // The new generic is referred to as the last one, hence generics - 1, and its single track has
    // index 0.
    ws->OutputTrack = TrackReference::Of(generics - 1, 0);
    manager->AttachTrackToViews(track, nullptr);
}

void CWaveWnd::OnTrim()
{
    double a, b;
    if (!sound || !SelectionFractions(&a, &b))
        return;
    // The question is asked only when there is an analysis to lose, and before anything changes,
    // so any answer but OK leaves sound and selection intact.
    if (HoldsArticulationAnalysis() && platform::messages().show("You will lose the analyzed data!",
                                                                 platform::Buttons::OkCancel) != platform::kAnswerOk)
        return;
    std::vector<short> samples = AllSamples(*sound);
    if (samples.empty())
        return;
    int first, last;
    CutBounds(static_cast<int>(samples.size()), a, b, &first, &last);
    // The + 1 makes the end inclusive: for 100 samples and a selection from 0.25 to 0.5, first is
    // 25, last is 50 and 26 samples are kept.
    std::vector<short> kept(samples.begin() + first, samples.begin() + last + 1);
    // The selection was measured against the old length and would mark a different stretch of the
    // shortened sound.
    m_SelectionPresent = 0;
    const int count = static_cast<int>(kept.size());
    // The argument is built from *sound before StoreSound runs, so the rate and channels still
    // come from the old sound. The views are reattached last, when both the sound and the analysis
    // have been replaced.
    StoreSound(MemorySound(*sound, kept));
    ResetArticulationAnalysis(count);
    if (CWorkspaceManager* manager = Manager())
        manager->ReattachViewData();
    PostPaneRedraw(0);
}

void CWaveWnd::OnRemove()
{
    double a, b;
    if (!sound || !SelectionFractions(&a, &b))
        return;
    platform::WaitCursor wait;
    std::vector<short> samples = AllSamples(*sound);
    if (samples.empty())
        return;
    int first, last;
    CutBounds(static_cast<int>(samples.size()), a, b, &first, &last);
    // Erases first to last inclusive, the same stretch OnTrim would keep. If everything is
    // selected the vector ends up empty, count is 0, and the new articulation region gets a
    // duration of 0.
    samples.erase(samples.begin() + first, samples.begin() + last + 1);
    m_SelectionPresent = 0;
    const int count = static_cast<int>(samples.size());
    StoreSound(MemorySound(*sound, samples));
    ResetArticulationAnalysis(count);
    if (CWorkspaceManager* manager = Manager())
        manager->ReattachViewData();
    PostPaneRedraw(0);
}

void CWaveWnd::OnChangeVolume()
{
    if (!EditedSound())
        return;
    double factor = 1.0;
    CGetDataDlg dialog(Surface());
    dialog.m_Label = "Volume change factor";
    dialog.m_pValue = &factor;
    dialog.DoModal();
    // The dialog writes through m_pValue, so a factor left at 1.0 ends the command without
    // touching the samples.
    if (factor == 1.0)
        return;
    // Every channel the window shows, saturated to 16 bits.
    for (CSound* channel : ScaledChannels()) {
        std::vector<short> samples = AllSamples(*channel);
        // Tells a failed read from a channel that has no samples; the latter is skipped without a
        // message.
        if (samples.empty() && channel->GetSampleCount() > 0) {
            platform::messages().show("Error while trying to get a pointer to the sound buffer!");
            return;
        }
        // The product is cut toward zero and clamped in a wider type before it is narrowed. With
        // factor 2, 20000 becomes 40000 and is stored as 32767 instead of wrapping to a negative
        // value; with 0.5, 3 becomes 1.
        for (short& s : samples)
            s = static_cast<short>(std::clamp(static_cast<long long>(s * factor), -32768LL, 32767LL));
        if (!samples.empty() && channel->WriteSamples(samples.data(), static_cast<int>(samples.size()), 0) != 0)
            platform::messages().show("Error while trying to get a pointer to the sound buffer!");
    }
    peaks.Invalidate();
    PostPaneRedraw(0);
}

void CWaveWnd::OnConvertSelectionToRegion()
{
    double a, b;
    if (!m_pDataObject || !SelectionFractions(&a, &b))
        return;
    CSmsTrack& track = *m_pDataObject;
    if (track.GetRegionCount() >= 2) {
        platform::messages().show("Undo analysis or open a new sound file to create a new articulation template");
        return;
    }
    const double d = track.GetDuration();
    const double t0 = a * d, t1 = b * d;
    track.InsertRegion(0);
    track.MoveRegionBoundary(0, 1, t0);
    track.InsertRegion(1);
    track.MoveRegionBoundary(1, 1, t1);
    // Regions split in halves here: the new half before the selection shrinks to an empty region at t0.
    track.InsertRegion(1);
    track.MoveRegionBoundary(1, 1, t0);
    if (CWorkspace* ws = Workspace(); ws && track.GetRegionCount() >= 3) {
        // Region 1 is the empty one at t0 and carries the preceding phoneme; region 2 is the
        // selection itself and carries the current one.
        track.GetRegion(1)->SetPhoneticUnit(ws->PrecedingPhoneme);
        track.GetRegion(2)->SetPhoneticUnit(static_cast<std::uint8_t>(ws->CurrentPhoneme));
    }
    m_SelectionPresent = 0;
    m_RegionsShown = 1;
    if (CWorkspaceManager* manager = Manager())
        manager->RedrawAllViews(true);
    if (Surface())
        Surface()->invalidateAll();
}

void CWaveWnd::SaveSegmentation(int scoreSlot, const char* title, bool checkFirst)
{
    double a, b;
    CWorkspace* ws = Workspace();
    if (!ws || !SelectionFractions(&a, &b))
        return;
    const CExpressionScore* source = ws->KaraokeScores[static_cast<std::size_t>(scoreSlot)].get();
    // This track supplies only the frame period to which the selection ends are rounded; the notes
    // come from the score.
    const CSmsTrack* track = ws->KaraokeFiles[1] ? ws->KaraokeFiles[1]->GetTrack(0, 0) : nullptr;
    if (checkFirst && (!source || !track))
        return;
    const std::string path =
        CWaveFiles::ChooseSaveFile(title, "Segmentation files (*.seg)|*.seg|All files (*.*)|*.*||");
    if (path.empty() || !source || !track || source->GetNoteCount() == 0)
        return;
    const double p = track->GetFramePeriod();
    if (!(p > 0.0))
        return;
    // Rounds to the nearest frame: with p = 0.01, a start of 0.234 gives 23.9, cut to 23, so t0 is
    // 0.23. Cuts thus fall on frame boundaries.
    const double t0 = static_cast<int>(m_SelXStart / p + 0.5) * p;
    const double t1 = static_cast<int>(m_SelXEnd / p + 0.5) * p;
    int i0 = 0, i1 = 0;
    double into0 = 0.0, left0 = 0.0, into1 = 0.0, left1 = 0.0;
    source->FindNoteAtTime(t0, &i0, &into0, &left0);
    source->FindNoteAtTime(t1, &i1, &into1, &left1);
    // A negative index means that no note was found at that time. The start then falls back to the
    // first note and the end to the last.
    if (i0 < 0)
        i0 = 0;
    if (i1 < 0)
        i1 = source->GetNoteCount() - 1;
    if (i1 < i0)
        return;
    CExpressionScore extract;
    extract.SetNoteCount(i1 - i0 + 1);
    extract.frameCount = static_cast<int>((t1 - t0) / p);
    for (int i = i0; i <= i1; ++i) {
        const CExpressionNote& from = source->Note(i);
        CExpressionNote& to = extract.Note(i - i0);
        // Times are made relative to the selection. With notes at 1.0 to 1.5 and 1.5 to 2.0 and a
        // selection from 1.2 to 1.8, the first copy begins at 0 and lasts left0 = 0.3; the second
        // begins at 0.3 and lasts into1 = 0.3.
        to.begin = i == i0 ? 0.0 : from.begin - t0;
        to.duration = i == i0 ? left0 : from.duration;
        // The last note is cut at t1. When it is also the first, both ends are cut and its length
        // is that of the whole selection.
        if (i == i1)
            to.duration = i == i0 ? t1 - t0 : into1;
        to.pitch = from.pitch;
        to.energy = from.energy;
        to.type = from.type;
        to.sourceIndex = from.sourceIndex;
        to.timingOffset = from.timingOffset;
        to.timingDeviation = from.timingDeviation;
        to.timingDeviationChange = from.timingDeviationChange;
        // Each region j of the source note becomes a region of type j with its label, moved by -t0.
        for (int r = 0; r < from.regionCount; ++r) {
            const CExpressionRegion& region = *from.regions[static_cast<std::size_t>(r)];
            auto copy = std::make_unique<CExpressionRegion>(r, region.labelIndex);
            // A part of a region that lies before t0 is cut off at 0; a region that ends before t0
            // is kept with zero length, so the note keeps its number of regions.
            copy->begin = std::max(0.0, region.begin - t0);
            copy->end = std::max(0.0, region.end - t0);
            to.AddRegion(std::move(copy));
        }
    }
    extract.WriteUserScoreV2(path, ws->KaraokeModel.get());
}

void CWaveWnd::OnSaveUserSegmentation()
{
    SaveSegmentation(1, "Save user segmentation file", /*checkFirst=*/false);
}

void CWaveWnd::OnSaveMidiSegmentation()
{
    // With checkFirst set, no file dialog opens when the score or the track is absent.
    SaveSegmentation(3, "Save MIDI segmentation file", /*checkFirst=*/true);
}
