/*
 * Draws two mono sounds as stacked halves of one pane and edits, joins and saves them as a pair. A
 * redraw reads the samples of the needed columns straight from both sounds, paints them into an
 * off-screen strip and blits that once. Removing a selection cuts the same sample range from both
 * channels, puts the replacements into the workspace and then reattaches the view data. The
 * channel pointers are borrowed, so a new sound needs an owner when they are switched.
 */
#include "views/StereoWaveWnd.h"

#include <algorithm>
#include <cmath>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "platform/MessageSink.h"
#include "platform/qt/ImagePainter.h"
#include "platform/qt/PopupMenu.h"
#include "resources/Resources.h"
#include "smsmodel/Sound.h"
#include "views/WaveFiles.h"

namespace {

constexpr int kPaneMenu = resources::kWavePaneMenu;

// A failed read gives an empty vector, so callers tell failure by the vector's size. A negative
// count is taken as 0.
std::vector<short> Samples(CSound& sound, int first, int count)
{
    std::vector<short> samples(static_cast<std::size_t>(std::max(count, 0)));
    if (count > 0 && sound.GetSoundData(samples.data(), count, first) != 0)
        samples.clear();
    return samples;
}

std::unique_ptr<CSound> MonoSound(int rate, const std::vector<short>& samples)
{
    auto sound = std::make_unique<CSound>(nullptr);
    sound->SetSampleRate(rate);
    sound->SetChannels(1);
    if (!samples.empty())
        sound->AppendSamples(samples.data(), static_cast<int>(samples.size()));
    return sound;
}

} // namespace

CStereoWaveWnd::CStereoWaveWnd()
{
    for (PlotPane& p : m_Panes)
        p.YAxis = 0;
}

CStereoWaveWnd::~CStereoWaveWnd()
{
    StopPlayback();
}

void CStereoWaveWnd::SetSoundObject(CSound* left, CSound* right)
{
    if (!right)
        return;
    platform::Lock lock(WindowLock());
    // leftSound is a reference to this member, so this assignment changes it too. Both pointers
    // change under the lock that DrawWaveformPane takes, so a redraw does not see one new and one
    // old channel.
    sound = left;
    rightSound = right;
}

int CStereoWaveWnd::WaveColourIndex() const
{
    if (m_ViewKind == 62)
        return 9;
    if (m_ViewKind == 63)
        return 16;
    return 6;
}

// Returns the address of the owning pointer, so OnRemove can move a new sound into it. Views of a
// kind other than 0 and 20 have no slot, and the caller must then find another owner.
std::unique_ptr<CSound>* CStereoWaveWnd::RightSlotOfKind() const
{
    CWorkspace* ws = Workspace();
    if (!ws)
        return nullptr;
    if (m_ViewKind == 0)
        return &ws->InputRightChannel;
    if (m_ViewKind == 20)
        return &ws->OutputRightChannel;
    return nullptr;
}

int CStereoWaveWnd::DrawWaveformPane(platform::Painter* dc, PlotPane* pane)
{
    if (destroying || !leftSound)
        return 0;
    platform::Lock lock(WindowLock());
    const int n = leftSound->GetSampleCount();
    PlotPane& p = *pane;
    ResetWaveAxes(p, n, leftSound->GetSampleRate());
    const platform::Rect r = p.PlotRect;
    if (!dc || r.isEmpty())
        return CChildWnd::DrawPane(dc, pane, true);
    const CWaveColumns geo(n, p.XZoom, p.XOffset, p.YZoom, p.YOffset, r.width(), r.height(), /*halfHeight=*/true);
    int c0, c1;
    StripColumns(p, n, &c0, &c1);
    platform::Image image(c1 - c0, r.height(), platform::Colour::rgb(0, 0, 0));
    platform::ImagePainter strip(image);
    double selA = 0.0, selB = 0.0, regionFrom = 0.0, regionTo = 0.0;
    const bool selection = SelectionFractions(&selA, &selB);
    const bool region = RegionSpan(&regionFrom, &regionTo) && p.XTo > 0.0;
    // Both channels get the same height: a pane 101 rows high gives 50 each, starting at rows 0
    // and 50, and row 100 belongs to neither.
    const int half = r.height() / 2;
    platform::Image gradient;
    if (selection) {
        gradient = platform::Image(1, half);
        for (int i = 0; i < half; ++i)
            gradient.setPixel(0, i, CWaveColumns::GradientColour(i, half));
    }
    int from = 0, to = 0;
    if (n > 0)
        geo.SpanOf(c0, c1, &from, &to);
    CSound* channels[2] = {leftSound, rightSound};
    for (int channel = 0; channel < 2; ++channel) {
        const int y0 = channel * half;
        const int zero = geo.Row(0.0);
        if (zero >= 0 && zero < half) {
            strip.setPen(DrawingColour(2));
            strip.moveTo(0, y0 + zero);
            strip.lineTo(c1 - c0, y0 + zero);
        }
        if (!channels[channel] || n == 0)
            continue;
        // The right channel is at least as long as the left one; a shorter one reads zeros.
        SoundSamples span;
        channels[channel]->GetSoundData(&span, to - from, from);
        if (!span.Data())
            continue;
        // Both channels go through the same mapping, built from the left channel's count, so a
        // column shows the same time span in each half. The data starts at sample from, which is
        // passed on as its base index.
        const std::vector<CWaveColumns::Column> columns = geo.Compute(c0, c1, nullptr, span.Data(), from);
        PaintColumns(strip, geo, c0, c1, y0, columns, gradient, selA, selB, selection, regionFrom / p.XTo,
                     regionTo / p.XTo, region);
        DrawAnalysisWindowOverlay(strip, geo, c0, c1, y0, zero);
    }
    // The offsets turn window positions into strip positions: with r.left 40 and c0 100, window
    // column 140 is strip column 0.
    if (m_RegionsShown)
        DrawRegionStrip(&strip, -(r.left + c0), -r.top);
    dc->clip(r);
    dc->blit(image, r.left + c0, r.top);
    dc->clearClip();
    DrawTimeCursors(dc, 0, 0, 0, false);
    return CChildWnd::DrawPane(dc, pane, true);
}

int CStereoWaveWnd::OnChar(int character)
{
    // No hoarseness template here.
    if (character == 'h')
        return 0;
    return CWaveWnd::OnChar(character);
}

int CStereoWaveWnd::ShowContextMenu(platform::Point client)
{
    const PlotPane& wave = m_Panes[0];
    const bool inStrip = client.y >= wave.PlotRect.top && client.y < wave.PlotRect.top + kStripHeight;
    if (wave.Hidden || !wave.PlotRect.contains(client) || inStrip)
        return CWaveWnd::ShowContextMenu(client);
    platform::MenuModel menu = resources::LoadMenu(kPaneMenu);
    if (menu.bar().empty())
        return 0;
    std::vector<platform::MenuItem>& items = menu.bar()[0].items;
    // Both inserts go to the front, so Selection, added last, ends up above the volume entry.
    items.insert(items.begin(), platform::MenuItem::command(kChangeVolume, "Change volume..."));
    if (m_SelectionPresent)
        items.insert(items.begin(),
                     platform::MenuItem::submenu("Selection", {platform::MenuItem::command(kRemove, "Remove"),
                                                               platform::MenuItem::command(kMute, "Mute"),
                                                               platform::MenuItem::command(kTrim, "Trim")}));
    platform::trackPopup(menu, 0, Surface() ? Surface()->toScreen(client) : client, *this);
    return 0;
}

bool CStereoWaveWnd::handles(int id) const
{
    switch (id) {
    case kSaveHoarsenessWave:
    case kSaveHoarsenessTemplate:
    case kSaveUserSegmentation:
    case kSaveSelectedWave:
    case kSaveMidiSegmentation:
        return CChildWnd::handles(id);
    default:
        return CWaveWnd::handles(id);
    }
}

void CStereoWaveWnd::onCommand(int id)
{
    // An id turned down by handles() stops here and does not reach the wave window's dispatcher.
    if (handles(id))
        CWaveWnd::onCommand(id);
}

void CStereoWaveWnd::OnSaveSound()
{
    if (BuildInterleavedSound() == 0 && !leftSound)
        return;
    if (!interleavedSound)
        return;
    const std::string path = CWaveFiles::ChooseSaveFile("Save sound file", CWaveFiles::kSoundFilter);
    if (path.empty())
        return;
    // The interleaved count covers both channels: 88200 samples are 44100 frames.
    const int frames = interleavedSound->GetSampleCount() / 2;
    SoundSamples all;
    interleavedSound->GetSoundData(&all, frames * 2, 0);
    if (!all.Data() && frames > 0) {
        platform::ShowFormattedMessage("Cannot write the sound file %s", path.c_str());
        return;
    }
    CWaveFiles::WriteSound(path, all.Data(), frames, leftSound->GetSampleRate(), 2);
}

int CStereoWaveWnd::BuildInterleavedSound()
{
    if (!leftSound || !rightSound)
        return 0;
    const int n = leftSound->GetSampleCount();
    const std::vector<short> left = Samples(*leftSound, 0, n);
    const std::vector<short> right = Samples(*rightSound, 0, n);
    // Both reads must yield n samples or the pairs would not line up. With n = 0 both sizes match,
    // so an empty sound is still built although the result is 0.
    if (left.size() != static_cast<std::size_t>(n) || right.size() != static_cast<std::size_t>(n))
        return 0;
    std::vector<short> pairs(2 * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        pairs[2 * static_cast<std::size_t>(i)] = left[static_cast<std::size_t>(i)];
        pairs[2 * static_cast<std::size_t>(i) + 1] = right[static_cast<std::size_t>(i)];
    }
    interleavedSound = std::make_unique<CSound>(nullptr);
    interleavedSound->SetSampleRate(leftSound->GetSampleRate());
    interleavedSound->SetChannels(2);
    if (n > 0)
        interleavedSound->AppendSamples(pairs.data(), 2 * n);
    return 2 * n;
}

void CStereoWaveWnd::OnRemove()
{
    double a, b;
    if (!leftSound || !rightSound || !SelectionFractions(&a, &b))
        return;
    const int n = leftSound->GetSampleCount();
    if (n == 0)
        return;
    // The range includes last and holds at least one sample. With n = 1000 and fractions 0.25 to
    // 0.5, samples 250 to 500 go, 251 in number; a fraction of 1.0 is held at 999.
    const int first = std::clamp(static_cast<int>(std::max(0.0, n * a)), 0, n - 1);
    const int last = std::clamp(static_cast<int>(n - 1 >= n * b ? n * b : n - 1), first, n - 1);
    std::vector<short> left = Samples(*leftSound, 0, n);
    std::vector<short> right = Samples(*rightSound, 0, rightSound->GetSampleCount());
    if (left.empty())
        return;
    left.erase(left.begin() + first, left.begin() + last + 1);
    // The right channel may be shorter, so the cut stops at its end, and nothing is cut when it
    // ends at or before first.
    if (static_cast<int>(right.size()) > first)
        right.erase(right.begin() + first, right.begin() + std::min<int>(last + 1, static_cast<int>(right.size())));
    m_SelectionPresent = 0;
    StopPlayback();
    auto newRight = MonoSound(rightSound->GetSampleRate(), right);
    CSound* shownRight = newRight.get();
    if (std::unique_ptr<CSound>* slot = RightSlotOfKind(); slot && Workspace()) {
        // The old sound is kept in Retired and not destroyed here, since raw pointers to it may
        // still be in use; rightSound, for one, still points to it.
        if (*slot)
            Workspace()->Retired.push_back(std::move(*slot));
        *slot = std::move(newRight);
    } else if (Workspace()) {
        // Without a slot the workspace still has to own the new sound, as rightSound is a bare
        // pointer.
        Workspace()->Retired.push_back(std::move(newRight));
    }
    rightSound = shownRight;
    StoreSound(MonoSound(leftSound->GetSampleRate(), left));
    if (CWorkspaceManager* manager = Manager())
        manager->ReattachViewData();
    PostPaneRedraw(0);
}

void CStereoWaveWnd::OnConvertSelectionToRegion()
{
    CWorkspaceManager* manager = Manager();
    if (WorkspaceType() != kVoiceSynthesisWorkspace || !manager || manager->GetVoiceDBCategory() != 2)
        return;
    CWaveWnd::OnConvertSelectionToRegion();
}

double CStereoWaveWnd::GlottalPulse(double t)
{
    constexpr double e = 2.7182818284;
    constexpr double pi = 3.14159265358979323846;
    // This part is divided by its own value at 0.75, which makes it -1 there. The sine changes
    // sign at t = 0.6, so the pulse is positive before that and negative after.
    if (t <= 0.75)
        return -std::pow(e, 2.0 * t) * std::sin(5.0 * pi * t / 3.0) / (std::pow(e, 1.5) * std::sin(5.0 * pi / 4.0));
    // The return part also starts at -1, so the two join without a step. At t = 1 the exponent is
    // -11 * 0.25 = -2.75 and the difference is 0.
    return -(std::pow(e, -11.0 * (t - 0.75)) - std::pow(e, -2.75)) / (1.0 - std::pow(e, -2.75));
}

std::vector<short> CStereoWaveWnd::GlottalPulseTrain(int count)
{
    std::vector<short> out(static_cast<std::size_t>(std::max(count, 0)), 0);
    double phase = 0.0;
    double f = 1.0 / 0.006;
    for (int i = 0; i < count; ++i) {
        // The share of a cycle filled by the 6 ms pulse. It starts at 1; after 44100 samples f is
        // about 162.26 and the share about 0.974, and the rest of that cycle stays 0.
        const double o = f * 0.006;
        if (phase < o)
            out[static_cast<std::size_t>(i)] = static_cast<short>(static_cast<int>(GlottalPulse(phase / o) * 15000.0));
        phase += f / 44100.0;
        if (phase >= 1.0)
            phase -= 1.0;
        f -= 0.0001;
    }
    return out;
}
