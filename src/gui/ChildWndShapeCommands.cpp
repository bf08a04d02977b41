// Plot-window base: the spectral-shape, resonance and template commands of the region menu.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/ChunkFile.h"
#include "core/Envelope.h"
#include "gui/ChildWnd.h"
#include "platform/MessageSink.h"
#include "platform/PromptSink.h"
#include "platform/WaitCursor.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerTemplate.h"
#include "smsmodel/ResonanceFile.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

// The frequency in hertz where the two averages of the sine shape meet: points below it come from
// the whole region, points at or above it from the middle frames.
constexpr double kShapeSplitHz = 4000.0;
constexpr const char* kShapeFilter = "SMS file (*.sms)|*.sms||";

// Writes one chunk as the whole file: beside the old one first, which it then replaces. False
// (the old file kept) when it cannot be written completely.
bool WriteChunkFile(CChunk& chunk, const std::string& path)
{
    // Write reports success with 0, while WriteNewFile expects true from the callback, hence the
    // comparison.
    return CChunkFile::WriteNewFile(path, [&chunk](CChunkFile& file) { return chunk.Write(&file) == 0; }) ==
           CChunkFile::NewFile::Written;
}

// Asks for a path and writes the chunk there. An empty path means that no file was chosen and ends
// the command silently; a failed write is reported with the path.
void SaveChunkAs(CChunk& chunk, const char* title)
{
    const std::string path = platform::prompts().saveFile(title, platform::Filter::fromLegacy(kShapeFilter), "");
    if (path.empty())
        return;
    if (!WriteChunkFile(chunk, path))
        platform::ShowFormattedMessage("Cannot write the file %s", path.c_str());
}

// Reduces the selector to a row index: 0 stays 0, and any other value, negative ones included,
// becomes 1. The bit helpers and the row calls on frames rely on this.
char RowOf(signed char selector)
{
    return selector ? 1 : 0;
}

unsigned ResonanceBit(char row)
{
    return row ? CSmsFrame::Resonances1 : CSmsFrame::Resonances0;
}

} // namespace

// Builds the region's average sine shape from two averages and leaves it in statistics envelope 0,
// where OnSaveSineShape picks it up. Nothing is written to disk here.
void CChildWnd::OnCalculateSineShape()
{
    CSmsRegion* region = CommandRegion();
    if (!region || region->GetFrameCount() < 1)
        return;
    platform::WaitCursor wait;
    const float nyquist = m_pDataObject->GetNyquistFrequency();
    const int n = region->GetFrameCount();
    // The caller's statistics options are kept so that the last line can put them back; any return
    // added between the two must restore them as well.
    const std::uint8_t options = region->GetStatisticsOptions();
    region->SetStatisticsOptions(CSmsRegion::kShapeStatistics);
    // Averages frames first to last, both included. The result appears in envelope 0, which the
    // next call overwrites, so it is copied out at once. Without the reset the second average
    // would still contain the frames of the first.
    auto average = [&](int first, int last, CEnvelope* out) {
        region->ResetStatistics();
        for (int j = first; j <= last; ++j)
            region->AccumulateSpectralShape(region->GetFrame(j));
        region->ComputeShapeAverage(nyquist);
        region->GetEnvelope(0)->CopyTo(out);
    };
    // The ten frames around the middle, held to the frames that exist.
    CEnvelope centre, whole;
    // With n = 20 this takes frames 5 to 14. With n = 3 the limits -4 and 5 are held to 0 and 2,
    // and with n = 1 both become 0.
    average(std::max(n / 2 - 5, 0), std::min(n / 2 + 4, n - 1), &centre);
    average(0, n - 1, &whole);
    // Envelope 0 is now reused for the joined result, which is possible because both averages
    // already have copies of their own.
    CEnvelope* shape = region->GetEnvelope(0);
    shape->Reset();
    // The first and last points of the average are left out, here and in the loop below. An
    // average of two points or fewer therefore contributes nothing.
    for (int i = 1; i + 1 < whole.GetPointCount(); ++i) {
        double x;
        float y;
        whole.GetPoint(i, &x, &y);
        // x is a fraction of the Nyquist frequency. At 22050 Hz, x = 0.18 is 3969 Hz and is taken
        // from the whole region, while x = 0.19 is 4189.5 Hz and ends this loop. Stopping at the
        // first such point relies on the points being in ascending order.
        if (x * nyquist >= kShapeSplitHz)
            break;
        shape->AddPoint(x, y);
    }
    for (int i = 1; i + 1 < centre.GetPointCount(); ++i) {
        double x;
        float y;
        centre.GetPoint(i, &x, &y);
        if (x * nyquist >= kShapeSplitHz)
            shape->AddPoint(x, y);
    }
    region->SetStatisticsOptions(options);
}

// Saves whatever statistics envelope 0 holds at the moment and calculates nothing, so
// OnCalculateSineShape has to run first for the file to contain its result.
void CChildWnd::OnSaveSineShape()
{
    if (CSmsRegion* region = CommandRegion())
        SaveChunkAs(*region->GetEnvelope(0), "Save sine spectral shape file");
}

// Takes the maximum of the residual magnitudes per bin over the region and stores it as the sines
// of a work frame, one sine per bin. That is why the save title speaks of a sine shape. The
// region's own frames are only read.
void CChildWnd::OnCalculateResidualShape()
{
    CSmsRegion* region = CommandRegion();
    if (!region || region->GetFrameCount() < 1)
        return;
    const float nyquist = m_pDataObject->GetNyquistFrequency();
    CSmsFrame work;
    {
        // The inner block ends the wait cursor before the save prompt opens.
        platform::WaitCursor wait;
        // Frame 0 supplies the starting maxima and also fixes the number of bins for the result.
        region->GetFrame(0)->CopyTo(&work, CSmsFrame::ResidualMagnitudes | CSmsFrame::ResidualLevel, /*copyTime=*/1);
        float* bins = work.GetResidualMagnitudes();
        const int b = work.GetResidualSize();
        // One bin gives no spacing: nothing to build.
        if (!bins || b < 2)
            return;
        for (int j = 0; j < region->GetFrameCount(); ++j) {
            const CSmsFrame* frame = region->GetFrame(j);
            const float* other = frame->GetResidualMagnitudes();
            if (!other || frame->GetResidualSize() <= 0)
                continue;
            // Frames may differ in size. A shorter one affects only its own bins, and bins beyond
            // the size of frame 0 are ignored.
            for (int i = 0; i < std::min(b, frame->GetResidualSize()); ++i)
                bins[i] = std::max(bins[i], other[i]);
        }
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::SineMagnitudes | CSmsFrame::SineFrequencies | CSmsFrame::Pitch;
        request.sineCount = b;
        if (work.Allocate(request) != 0)
            return;
        // The pointer is fetched again because Allocate may have moved the frame's storage.
        bins = work.GetResidualMagnitudes();
        // The bins run from 0 to the Nyquist frequency inclusive, so b bins have b - 1 gaps. With
        // 22050 Hz and 3 bins the spacing is 11025 and the sines lie at 0, 11025 and 22050 Hz.
        const float spacing = nyquist / static_cast<float>(b - 1);
        for (int i = 0; i < b; ++i) {
            work.GetMagnitudes()[i] = bins[i];
            work.GetFrequencies()[i] = static_cast<float>(i) * spacing;
        }
        // Sine i lies at i times the spacing, so the spacing serves as the pitch of this harmonic
        // series.
        work.SetStoredPitch(spacing);
        work.Normalize(7, nyquist, /*keepMemory=*/0);
    }
    SaveChunkAs(work, "Save sine spectral shape file");
}

// Removes the resonances of the selected row from the region's frames; the other row stays. The
// track lock is held across the loop so that the change is made as one step.
void CChildWnd::OnDeleteResonances()
{
    CSmsRegion* region = CommandRegion();
    if (!region)
        return;
    const unsigned bit = ResonanceBit(RowOf(m_ResonanceDataSelector));
    platform::Lock lock(m_pDataObject->GetLock());
    for (int j = 0; j < region->GetFrameCount(); ++j)
        region->GetFrame(j)->Clear(bit, /*keepMemory=*/0);
}

// Turns the region's frames into a dynamics template in place: each spectral shape becomes its
// difference from frame 0, lowered by 50, and the sine magnitudes are dropped. No file is written
// here.
void CChildWnd::OnSaveDynamicsTemplate()
{
    CSmsRegion* region = CommandRegion();
    if (!region || region->GetFrameCount() < 1)
        return;
    const int n = region->GetFrameCount();
    constexpr unsigned kSines = CSmsFrame::SineMagnitudes | CSmsFrame::SineFrequencies;
    // The check covers the whole region before anything is modified, so a refusal leaves no
    // half-converted frames.
    for (int j = 0; j < n; ++j)
        if ((region->GetFrame(j)->GetFlags() & kSines) != kSines) {
            platform::messages().show("There is some frame in the region without the required sine data");
            return;
        }
    const float nyquist = m_pDataObject->GetNyquistFrequency();
    platform::Lock lock(m_pDataObject->GetLock());
    // The shapes are built from the sine data, so this pass has to finish before the magnitudes
    // are cleared below.
    for (int j = 0; j < n; ++j) {
        CSmsFrame* frame = region->GetFrame(j);
        if (!frame->GetSpectralShape()) {
            SmsFrameAllocRequest request;
            request.mask = CSmsFrame::SpectralShape;
            request.zeroFill = 1;
            frame->Allocate(request);
        }
        // The shape is asked for again because the allocation above may not have provided one.
        if (CEnvelope* shape = frame->GetSpectralShape())
            frame->BuildSpectralShape(shape, nyquist);
    }
    const CEnvelope* first = region->GetFrame(0)->GetSpectralShape();
    for (int j = 1; j < n; ++j) {
        CSmsFrame* frame = region->GetFrame(j);
        if (CEnvelope* shape = frame->GetSpectralShape())
            for (int i = 0; i < shape->GetPointCount(); ++i) {
                // With -20 in frame 0 and -14 here, the result is -14 - 50 + 20 = -44, which is 6
                // above the -50 level. Points beyond the end of the first shape use a base of 0.
                const float base = first && i < first->GetPointCount() ? first->GetValueAt(i) : 0.0f;
                shape->SetValueAt(i, shape->GetValueAt(i) - 50.0f - base);
            }
        frame->Clear(CSmsFrame::SineMagnitudes, /*keepMemory=*/0);
    }
    // Frame 0 is flattened last because the loop above reads it as the reference. Its difference
    // from itself is 0, which leaves the plain -50 level.
    CSmsFrame* head = region->GetFrame(0);
    if (CEnvelope* shape = head->GetSpectralShape())
        for (int i = 0; i < shape->GetPointCount(); ++i)
            shape->SetValueAt(i, -50.0f);
    head->Clear(CSmsFrame::SineMagnitudes, /*keepMemory=*/0);
}

// Saves the residual parts of the region as a track of its own with a single region. The frames
// are copied, so the open track is not changed.
void CChildWnd::OnSaveWhisperExcitation()
{
    const CSmsRegion* region = CommandRegion();
    if (!region || region->GetFrameCount() < 1)
        return;
    const std::string path = platform::prompts().saveFile(
        "Save whisper excitation",
        platform::Filter::fromLegacy("WhisperExcitation file (*.WhisperExcitation)|*.WhisperExcitation||"), "");
    if (path.empty())
        return;
    CSmsTrack track;
    // The new track takes over the rates and the residual model of the source track, which the
    // copied frames were made with.
    track.SetNyquistFrequency(m_pDataObject->GetNyquistFrequency());
    track.SetFramePeriod(m_pDataObject->GetFramePeriod());
    track.SetResidualModel(m_pDataObject->GetResidualModel());
    auto copy = std::make_unique<CSmsRegion>();
    copy->SetHop(m_pDataObject->GetFramePeriod());
    for (int j = 0; j < region->GetFrameCount(); ++j) {
        auto frame = std::make_unique<CSmsFrame>();
        region->GetFrame(j)->CopyTo(frame.get(), CSmsFrame::kResidualComponents, /*copyTime=*/1);
        copy->AddFrameLarge(std::move(frame));
    }
    // The duration follows from the frame count: 200 frames with a period of 0.005 give 1.
    copy->SetDuration(region->GetFrameCount() * m_pDataObject->GetFramePeriod());
    track.AddRegion(std::move(copy), -1);
    CSmsFile file;
    if (file.SaveTrack(path.c_str(), &track, CSmsFrame::kComponentBits, /*diskCache=*/0, nullptr) != 0)
        platform::ShowFormattedMessage("Cannot write the whisper excitation file %s", path.c_str());
}

namespace {

unsigned ExcitationBit(char row)
{
    return row ? CSmsFrame::Excitation1 : CSmsFrame::Excitation0;
}

// Refits every resonance and excitation resonance of the row within 300 Hz of its centre.
void RefitRow(CSmsFrame& frame, char row, float nyquist, bool resonancesFirst)
{
    constexpr float kBandHz = 300.0f;
    auto resonances = [&] {
        for (int i = 0; i < frame.GetEpRRow(row).resonanceCount; ++i)
            frame.RefitResonance(row, nyquist, i, /*fit=*/0, kBandHz);
    };
    auto excitation = [&] {
        for (int i = 0; i < frame.GetEpRRow(row).excitationResonanceCount; ++i)
            frame.RefitExcitationResonance(row, nyquist, i, /*fit=*/0, kBandHz);
    };
    if (resonancesFirst) {
        resonances();
        excitation();
    } else {
        excitation();
        resonances();
    }
}

// The row's excitation and resonances of a resonance file into every frame of the region; with
// `refit` each frame's model is then fitted to its own shape. A refused file changes nothing and
// says why.
void FillFromResonanceFile(CSmsTrack& track, CSmsRegion& region, char row, bool refit)
{
    const std::string path =
        platform::prompts().openFile("Open resonance file", platform::Filter::fromLegacy("Sms files (*.sms)|*.sms||"));
    if (path.empty() || !resonancefile::HasResonanceExtension(path))
        return;
    CSmsFrame work;
    resonancefile::Problem problem;
    // The file is loaded completely before the lock is taken and before any frame is touched,
    // which is what keeps the region intact when loading fails.
    if (resonancefile::Load(path, &work, &problem) != resonancefile::kOk) {
        platform::messages().show(problem.Message());
        return;
    }
    platform::WaitCursor wait;
    const float nyquist = track.GetNyquistFrequency();
    platform::Lock lock(track.GetLock());
    for (int j = 0; j < region.GetFrameCount(); ++j) {
        CSmsFrame* frame = region.GetFrame(j);
        // The old resonances of this row go first, then both parts are copied from the loaded
        // frame. The mask names just this row, and copyTime 0 leaves the frame its own time.
        frame->Clear(ResonanceBit(row), /*keepMemory=*/0);
        work.CopyTo(frame, ExcitationBit(row) | ResonanceBit(row), /*copyTime=*/0);
        if (refit) {
            frame->FitExcitation(row, nyquist, 1, 1, 1);
            RefitRow(*frame, row, nyquist, /*resonancesFirst=*/true);
        }
    }
}

} // namespace

void CChildWnd::OnFillResonancesFromEstimation()
{
    if (CSmsRegion* region = CommandRegion(); region && region->GetFrameCount() > 0)
        FillFromResonanceFile(*m_pDataObject, *region, RowOf(m_ResonanceDataSelector), /*refit=*/true);
}

void CChildWnd::OnFillResonancesFromFile()
{
    if (CSmsRegion* region = CommandRegion(); region && region->GetFrameCount() > 0)
        FillFromResonanceFile(*m_pDataObject, *region, RowOf(m_ResonanceDataSelector), /*refit=*/false);
}

// Fills the selected row from the singer's phoneme model. A voiced articulation with a neighbour
// on both sides is blended from the units of those neighbours; other regions use their own unit
// throughout.
void CChildWnd::OnFillResonancesFromTemplate()
{
    CSmsRegion* region = CommandRegion();
    if (!region)
        return;
    platform::WaitCursor wait;
    CSingerTemplate* singerTemplate = m_pWorkspace ? m_pWorkspace->GetSingerTemplate() : nullptr;
    CPhonemeModel* model = singerTemplate ? singerTemplate->GetPhonemeModel() : nullptr;
    if (!model) {
        platform::messages().show("Need a phonetic model!");
        return;
    }
    // The workspace cannot be null here, because the model was reached through it.
    const CPhoneticDictionary* dictionary = m_pWorkspace->GetPhoneticDictionary();
    if (!dictionary) {
        platform::messages().show("Need a phonetic dictionary!");
        return;
    }
    const char row = RowOf(m_ResonanceDataSelector);
    const float nyquist = m_pDataObject->GetNyquistFrequency();
    const int k = m_CommandRegion;
    const int n = region->GetFrameCount();
    // The pitch value handed to the model: 0 for an unvoiced unit, otherwise the pitch of the
    // given frame.
    auto valueOf = [&](int unit, const CSmsFrame& frame) {
        return dictionary->IsUnitUnvoiced(static_cast<unsigned char>(unit)) ? 0.0f : frame.GetPitch();
    };
    platform::Lock lock(m_pDataObject->GetLock());
    // Both k - 1 and k + 1 must exist: with 5 regions, k may be 1 to 3. An articulation at either
    // end of the track falls through to the single-unit case below.
    if (k > 0 && k < m_pDataObject->GetRegionCount() - 1 && region->GetKind() == CSmsRegion::kVoicedArticulation) {
        const int u1 = m_pDataObject->GetRegion(k - 1)->GetPhoneticUnit();
        const int u2 = m_pDataObject->GetRegion(k + 1)->GetPhoneticUnit();
        if (!model->HasTemplate(row, u1) || !model->HasTemplate(row, u2)) {
            platform::messages().show("One of the two phonemes of the articulation has no resonances model associated");
            return;
        }
        // The blend position divides by n - 1, so a single frame cannot be used.
        if (n < 2) {
            platform::messages().show("Need at least 2 frames for an articulation estimation!");
            return;
        }
        CSmsFrame* first = region->GetFrame(0);
        // The excitation must be fitted before its gain can be read. Gain and pitch values are
        // taken from frame 0 once, before the loop overwrites that frame, and serve both ends of
        // the blend.
        first->FitExcitation(row, nyquist, 1, 1, 1);
        const float gain = first->GetEpRRow(row).excitationGain;
        const float value1 = valueOf(u1, *first), value2 = valueOf(u2, *first);
        for (int j = 0; j < n; ++j) {
            CSmsFrame* frame = region->GetFrame(j);
            // The stored pitch is saved around the template call, which writes into the frame, so
            // the region keeps its own melody.
            const float pitch = frame->GetStoredPitch();
            // The position runs from 0 at the first frame to 1 at the last: with n = 5 it is 0,
            // 0.25, 0.5, 0.75 and 1.
            singerTemplate->GetArticulationFrame(frame, static_cast<float>(j) / static_cast<float>(n - 1), u1, gain,
                                                 -100.0f, value1, u2, gain, -100.0f, value2, 0, 0, 0, 0, 0);
            frame->SetStoredPitch(pitch);
            frame->FitExcitation(row, nyquist, 1, 1, 1);
            RefitRow(*frame, row, nyquist, /*resonancesFirst=*/false);
        }
        return;
    }
    const int u = region->GetPhoneticUnit();
    // Unlike the articulation, each frame here is fitted by itself and supplies its own gain and
    // pitch to the model, so the level follows the region.
    for (int j = 0; j < n; ++j) {
        CSmsFrame* frame = region->GetFrame(j);
        frame->FitExcitation(row, nyquist, 1, 1, 1);
        const float gain = frame->GetEpRRow(row).excitationGain;
        model->GetFrame(frame, u, gain, -100.0f, valueOf(u, *frame), 0, 0);
        RefitRow(*frame, row, nyquist, /*resonancesFirst=*/true);
    }
}
