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
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

constexpr double kShapeSplitHz = 4000.0;
constexpr const char* kShapeFilter = "SMS file (*.sms)|*.sms||";

// Writes one chunk as the whole file: beside the old one first, which it then replaces. False
// (the old file kept) when it cannot be written completely.
bool WriteChunkFile(CChunk& chunk, const std::string& path)
{
    const std::string fresh = path + ".new";
    bool written = false;
    if (std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(fresh, "wb+")) {
        const bool body = chunk.Write(file.get()) == 0;
        written = file->Close() == 0 && body;
    }
    if (written && std::rename(fresh.c_str(), path.c_str()) == 0)
        return true;
    std::remove(fresh.c_str());
    return false;
}

void SaveChunkAs(CChunk& chunk, const char* title)
{
    const std::string path = platform::prompts().saveFile(title, platform::Filter::fromLegacy(kShapeFilter), "");
    if (path.empty())
        return;
    if (!WriteChunkFile(chunk, path))
        platform::ShowFormattedMessage("Cannot write the file %s", path.c_str());
}

char RowOf(signed char selector)
{
    return selector ? 1 : 0;
}

unsigned ResonanceBit(char row)
{
    return row ? CSmsFrame::Resonances1 : CSmsFrame::Resonances0;
}

} // namespace

void CChildWnd::OnCalculateSineShape()
{
    CSmsRegion* region = CommandRegion();
    if (!region || region->GetFrameCount() < 1)
        return;
    platform::WaitCursor wait;
    const float nyquist = m_pDataObject->GetNyquistFrequency();
    const int n = region->GetFrameCount();
    const std::uint8_t options = region->GetStatisticsOptions();
    region->SetStatisticsOptions(CSmsRegion::kShapeStatistics);
    auto average = [&](int first, int last, CEnvelope* out) {
        region->ResetStatistics();
        for (int j = first; j <= last; ++j)
            region->AccumulateSpectralShape(region->GetFrame(j));
        region->ComputeShapeAverage(nyquist);
        region->GetEnvelope(0)->CopyTo(out);
    };
    // The ten frames around the middle, held to the frames that exist.
    CEnvelope centre, whole;
    average(std::max(n / 2 - 5, 0), std::min(n / 2 + 4, n - 1), &centre);
    average(0, n - 1, &whole);
    CEnvelope* shape = region->GetEnvelope(0);
    shape->Reset();
    for (int i = 1; i + 1 < whole.GetPointCount(); ++i) {
        double x;
        float y;
        whole.GetPoint(i, &x, &y);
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

void CChildWnd::OnSaveSineShape()
{
    if (CSmsRegion* region = CommandRegion())
        SaveChunkAs(*region->GetEnvelope(0), "Save sine spectral shape file");
}

void CChildWnd::OnCalculateResidualShape()
{
    CSmsRegion* region = CommandRegion();
    if (!region || region->GetFrameCount() < 1)
        return;
    const float nyquist = m_pDataObject->GetNyquistFrequency();
    CSmsFrame work;
    {
        platform::WaitCursor wait;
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
            for (int i = 0; i < std::min(b, frame->GetResidualSize()); ++i)
                bins[i] = std::max(bins[i], other[i]);
        }
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::SineMagnitudes | CSmsFrame::SineFrequencies | CSmsFrame::Pitch;
        request.sineCount = b;
        if (work.Allocate(request) != 0)
            return;
        bins = work.GetResidualMagnitudes();
        const float spacing = nyquist / static_cast<float>(b - 1);
        for (int i = 0; i < b; ++i) {
            work.GetMagnitudes()[i] = bins[i];
            work.GetFrequencies()[i] = static_cast<float>(i) * spacing;
        }
        work.SetStoredPitch(spacing);
        work.Normalize(7, nyquist, /*keepMemory=*/0);
    }
    SaveChunkAs(work, "Save sine spectral shape file");
}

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

void CChildWnd::OnSaveDynamicsTemplate()
{
    CSmsRegion* region = CommandRegion();
    if (!region || region->GetFrameCount() < 1)
        return;
    const int n = region->GetFrameCount();
    constexpr unsigned kSines = CSmsFrame::SineMagnitudes | CSmsFrame::SineFrequencies;
    for (int j = 0; j < n; ++j)
        if ((region->GetFrame(j)->GetFlags() & kSines) != kSines) {
            platform::messages().show("There is some frame in the region without the required sine data");
            return;
        }
    const float nyquist = m_pDataObject->GetNyquistFrequency();
    platform::Lock lock(m_pDataObject->GetLock());
    for (int j = 0; j < n; ++j) {
        CSmsFrame* frame = region->GetFrame(j);
        if (!frame->GetSpectralShape()) {
            SmsFrameAllocRequest request;
            request.mask = CSmsFrame::SpectralShape;
            request.zeroFill = 1;
            frame->Allocate(request);
        }
        if (CEnvelope* shape = frame->GetSpectralShape())
            frame->BuildSpectralShape(shape, nyquist);
    }
    const CEnvelope* first = region->GetFrame(0)->GetSpectralShape();
    for (int j = 1; j < n; ++j) {
        CSmsFrame* frame = region->GetFrame(j);
        if (CEnvelope* shape = frame->GetSpectralShape())
            for (int i = 0; i < shape->GetPointCount(); ++i) {
                const float base = first && i < first->GetPointCount() ? first->GetValueAt(i) : 0.0f;
                shape->SetValueAt(i, shape->GetValueAt(i) - 50.0f - base);
            }
        frame->Clear(CSmsFrame::SineMagnitudes, /*keepMemory=*/0);
    }
    CSmsFrame* head = region->GetFrame(0);
    if (CEnvelope* shape = head->GetSpectralShape())
        for (int i = 0; i < shape->GetPointCount(); ++i)
            shape->SetValueAt(i, -50.0f);
    head->Clear(CSmsFrame::SineMagnitudes, /*keepMemory=*/0);
}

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
    constexpr unsigned kResidualParts = 0x930;
    CSmsTrack track;
    track.SetNyquistFrequency(m_pDataObject->GetNyquistFrequency());
    track.SetFramePeriod(m_pDataObject->GetFramePeriod());
    track.SetResidualModel(m_pDataObject->GetResidualModel());
    auto copy = std::make_unique<CSmsRegion>();
    copy->SetHop(m_pDataObject->GetFramePeriod());
    for (int j = 0; j < region->GetFrameCount(); ++j) {
        auto frame = std::make_unique<CSmsFrame>();
        region->GetFrame(j)->CopyTo(frame.get(), kResidualParts, /*copyTime=*/1);
        copy->AddFrameLarge(std::move(frame));
    }
    copy->SetDuration(region->GetFrameCount() * m_pDataObject->GetFramePeriod());
    track.AddRegion(std::move(copy), -1);
    CSmsFile file;
    if (file.SaveTrack(path.c_str(), &track, CSmsFrame::kComponentBits, /*diskCache=*/0, nullptr) != 0)
        platform::ShowFormattedMessage("Cannot write the whisper excitation file %s", path.c_str());
}

void CChildWnd::OnFillResonancesFromTemplate()
{
}
void CChildWnd::OnFillResonancesFromEstimation()
{
}
void CChildWnd::OnFillResonancesFromFile()
{
}
