/*
 * Draws evidence curves for the user's track over one shared value axis, and turns a pane height
 * back into a curve's own unit for the cursor text. AddContentInputs has to run before
 * DrawContent: it digests the frame data into m_DataInputs and gathers the first region's features
 * in the same pass. DrawContent reads those features through a cache of values per walk step, and
 * DrawFeatureCurves compares the digest to decide whether the vibrato analysis must run again.
 * That analysis writes into the frames it reads, so its key is taken after it has run.
 */
#include "karaoke/windows/KaraokePhoneticPitchWnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "karaoke/ExpressionRegionTrack.h"
#include "karaoke/windows/KaraokeWindowData.h"
#include "platform/qt/DigestPainter.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"

using platform::Colour;
using platform::Rect;
using V = ExpressionViewCurves;

using karaoke_windows::ReadoutNumber;

// The six button entries stand in the order of the Button enum, so a new button needs its entry at
// the index of its enum value.
CKaraokePhoneticPitchWnd::CKaraokePhoneticPitchWnd(CTipMDIFrame* tipFrame)
    : CKaraokeExpressionWnd(tipFrame,
                            {{9237, 9238, 9239, false},
                             {9240, 9241, 9242, false},
                             {9243, 9245, 9244, false},
                             {9247, 9246, 9248, true},
                             {9250, 9249, 9251, true},
                             {11021, 11020, 11022, false}},
                            0.0, 1.05, 1.0)
{
}

void CKaraokePhoneticPitchWnd::OnButtonChanged(int item)
{
    // One button drives both flags, so the flatness curve and the vibrato feature curves appear
    // and vanish together. The state is read back through ButtonDown, which must already hold the
    // new value here.
    if (item == kFlatness)
        m_Flatness = m_FeatureCurves = ButtonDown(kFlatness);
}

int CKaraokePhoneticPitchWnd::FormatCursorText(double x, double y, int pane, std::string* out)
{
    // The base class goes first because the lines below append to its text.
    CKaraokeExpressionWnd::FormatCursorText(x, y, pane, out);
    if (!out || !IsValidPane(pane))
        return 0;
    // These readouts undo the scaling in DrawContent and must change with it. A derivative of 50
    // cents is drawn at 0.002 * 50 + 0.5 = 0.6, and (0.6 - 0.5) * 500 gives 50 again.
    if (ButtonDown(kPitchDerivative))
        *out += "/nDeltaPitch " + ReadoutNumber((y - 0.5) * 500.0) + " cents";
    if (ButtonDown(kAccumulatedMel))
        *out += "/nAccumMel " + ReadoutNumber(y * 1000.0);
    if (m_Flatness)
        *out += "/nPitchMFPhaseFlatness " + ReadoutNumber(y * 10.0);
    return 0;
}

namespace {

// A digest of everything the vibrato analysis of the region reads or writes: frame times, pitches
// and the expression words.
std::uint64_t VibratoInputs(const CSmsRegion& region, double framePeriod)
{
    // The list includes words the analysis writes, so a digest taken before the analysis would not
    // match one taken after it. FrameDataDigest must cover at least these words, because an
    // unchanged frame digest skips this check.
    static constexpr int kWords[] = {V::kDeltaPitchHz, 66, 67, V::kDeltaTimbre, V::kPitchPhaseFlatness,
                                     V::kVibratoProb, V::kVibratoDepth, V::kVibratoFreq};
    platform::DigestPainter d;
    d.add(framePeriod);
    const int n = region.GetFrameCount();
    d.add(static_cast<std::uint64_t>(n));
    for (int f = 0; f < n; ++f) {
        const CSmsFrame* frame = region.GetFrame(f);
        const SmsFrameExpressionBlocks* blocks = frame ? frame->GetExpressionBlocks() : nullptr;
        // A frame without blocks still adds a zero, so it keeps its place in the sequence.
        if (!blocks) {
            d.add(std::uint64_t{0});
            continue;
        }
        d.add(frame->GetTime());
        d.add(static_cast<double>(frame->GetPitch()));
        d.add(static_cast<std::uint64_t>(blocks->values.size()) + 1);
        // Blocks may be shorter than the highest word index. Absent words are skipped, and the
        // size added above tells a short block from a longer one.
        for (const int word : kWords)
            if (word < static_cast<int>(blocks->values.size()))
                d.add(static_cast<double>(blocks->values[static_cast<std::size_t>(word)]));
    }
    return d.digest();
}

// A word of each frame folded into one: the frames' words are folded in apart, so that the frames'
// chains run side by side, and the frames' results in order.
class FrameWords {
public:
    // The multiplier is odd, so the step is reversible modulo 2^64 and loses nothing of the word
    // or the state. The result depends on the order of the words.
    void add(std::uint64_t word) { h_ = (h_ ^ word) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull; }
    void add(double value)
    {
        std::uint64_t bits = 0;
        // The bit pattern is digested, not the value: 0.0 and -0.0 count as different, and a NaN
        // with the same bits counts as unchanged.
        std::memcpy(&bits, &value, sizeof bits);
        add(bits);
    }
    // The shift binds tighter than the exclusive or, so the high bits are folded into the low
    // ones.
    std::uint64_t value() const { return h_ ^ h_ >> 29; }

private:
    std::uint64_t h_ = 0x243F6A8885A308D3ull;
};

} // namespace

std::uint64_t CKaraokePhoneticPitchWnd::FrameDataDigest(const CSmsTrack& user)
{
    // The curves' features of the first region's frames, gathered on the way.
    m_Features.track = &user;
    m_Features.deltaTimbre.clear();
    m_Features.deltaPitch.clear();
    // Packs two ints into one word: pair(1, 2) is 0x0000000100000002. Going through uint32 keeps a
    // negative b from spilling its sign into the upper half.
    const auto pair = [](int a, int b) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32 | static_cast<std::uint32_t>(b);
    };
    // Every frame's time, pitch and the block words the curves and the vibrato analysis read
    // (66 pitch, 67 energy) or write.
    static constexpr int kWords[] = {
        V::kDeltaPitchHz, 66, 67, V::kDeltaTimbre, V::kPitchPhaseFlatness, V::kVibratoProb, V::kVibratoDepth,
        V::kVibratoFreq};
    platform::DigestPainter d;
    d.add(user.GetFramePeriod());
    d.add(static_cast<std::uint64_t>(user.GetRegionCount()));
    for (int r = 0; r < user.GetRegionCount(); ++r) {
        const CSmsRegion* region = user.GetRegion(r);
        // A null region counts as -1 frames, which the digest tells apart from an empty region
        // with 0, and the frame loop then does not run.
        const int n = region ? region->GetFrameCount() : -1;
        d.add(user.GetRegionStart(r));
        d.add(pair(n, 0));
        for (int f = 0; f < n; ++f) {
            const CSmsFrame* frame = region->GetFrame(f);
            const SmsFrameExpressionBlocks* blocks = frame ? frame->GetExpressionBlocks() : nullptr;
            // A value is pushed even for a null frame, so the index in these vectors is the frame
            // index and their size equals the frame count. DrawContent relies on that size to
            // accept them.
            if (r == 0) {
                m_Features.deltaTimbre.push_back(V::FrameFeature(frame, V::kDeltaTimbre));
                m_Features.deltaPitch.push_back(V::FrameFeature(frame, V::kDeltaPitchHz));
            }
            FrameWords words;
            words.add(pair(frame != nullptr, blocks != nullptr));
            if (blocks) {
                words.add(frame->GetTime());
                words.add(static_cast<double>(frame->GetPitch()));
                const int size = static_cast<int>(blocks->values.size());
                words.add(pair(size, 0));
                for (const int word : kWords)
                    if (word < size)
                        words.add(static_cast<double>(blocks->values[static_cast<std::size_t>(word)]));
            }
            d.add(words.value());
        }
    }
    return d.digest();
}

void CKaraokePhoneticPitchWnd::DrawFeatureCurves(platform::Painter& dc, const ExpressionViewMapping& m,
                                                 const CSmsTrack& user)
{
    const double T = user.GetFramePeriod();
    const std::vector<WalkStep>& walk = StepsOf(m, user);
    int first = 0, last = 0;
    // The frames passed are clamped to the region's; nothing is drawn when the view holds none.
    if (walk.empty() || !V::FeatureCurveFrames(user, walk.front().t, m.e + T, &first, &last))
        return;
    CSmsRegion* region = user.GetRegion(0);
    // The whole region is analysed: each frame's result depends on the data only, not on the range.
    // The frame data digest holds every frame's time, pitch and vibrato words: while it is the one of
    // the last check, the analysis is still current.
    if (!m_VibratoCheckedAt || *m_VibratoCheckedAt != m_DataInputs) {
        if (!m_VibratoKey || *m_VibratoKey != VibratoInputs(*region, T)) {
            AnalyseVibratoTrace(*region, T, 0, region->GetFrameCount(), &m_Vibrato);
            m_VibratoKey = VibratoInputs(*region, T);
            m_InputsWritten = true;
            m_VibratoCheckedAt.reset();
        } else {
            m_VibratoCheckedAt = m_DataInputs;
        }
    }
    dc.setPen(DrawingColour(6));
    WalkStrokes::Vibrato(dc, *region, m_Vibrato, first, last, VibratoMapping{m.left, m.s, m.q, m.bottom, m.vb, m.k});
}

// The cached values hold for one walk, one frame digest, one track and one step count. If one of
// these differs, the known flags are cleared, so the zeros filled in here are not taken for
// results.
void CKaraokePhoneticPitchWnd::KeepStepValues(const CSmsTrack& user, std::size_t steps)
{
    if (m_Steps.walk == WalkGeneration() && m_Steps.data == m_DataInputs && m_Steps.track == &user &&
        m_Steps.values[0].size() == steps)
        return;
    m_Steps.walk = WalkGeneration();
    m_Steps.data = m_DataInputs;
    m_Steps.track = &user;
    for (int c = 0; c < kStepCurves; ++c) {
        m_Steps.values[c].assign(steps, 0.0f);
        m_Steps.known[c].assign(steps, 0);
    }
}

// A separate flag marks a value as found, because 0 is a valid result. The index must be below the
// step count last given to KeepStepValues.
template <class Find> float CKaraokePhoneticPitchWnd::StepValue(StepCurve curve, std::size_t i, Find find)
{
    if (!m_Steps.known[curve][i]) {
        m_Steps.values[curve][i] = find();
        m_Steps.known[curve][i] = 1;
    }
    return m_Steps.values[curve][i];
}

void CKaraokePhoneticPitchWnd::DrawContent(platform::Painter& dc, const ExpressionViewMapping& m)
{
    const CSmsTrack* user = KaraokeTrack(1);
    if (!user)
        return;
    // The features FrameDataDigest gathered as the drawing started, when they are the user track's.
    const CSmsRegion* first = user->GetRegionCount() > 0 ? user->GetRegion(0) : nullptr;
    // The track pointer and the frame count must both match before the gathered vectors are
    // indexed by frame. Otherwise each value is looked up in the track itself.
    const bool gathered = m_Features.track == user && first &&
                          m_Features.deltaPitch.size() == static_cast<std::size_t>(first->GetFrameCount());
    const std::vector<WalkStep>& walk = StepsOf(m, *user);
    KeepStepValues(*user, walk.size());
    const auto interpolated = [&](StepCurve curve, int feature, const std::vector<float>& values,
                                  const WalkStep& step) {
        // The index comes from the step's address, so the step must be an element of walk itself.
        // A copy would give a meaningless index.
        return StepValue(curve, static_cast<std::size_t>(&step - walk.data()), [&] {
            return gathered ? V::InterpolatedValue(*user, values, step.t)
                            : V::InterpolatedFeature(*user, feature, step.t);
        });
    };
    if (ButtonDown(kAccumulatedMel))
        WalkArea(
            dc, m, *user,
            [&](const WalkStep& step, double* v) {
                *v = 0.001 * interpolated(kMelStep, V::kDeltaTimbre, m_Features.deltaTimbre, step);
                return true;
            },
            [](const WalkStep&) { return Colour::rgb(80, 80, 80); });
    if (m_Flatness) {
        HorizontalLine(dc, m, 0.3, DrawingColour(2));
        HorizontalLine(dc, m, 0.1, DrawingColour(2));
        // With the factor 0.1, the two guide lines mark flatness values of 3 and 1.
        WalkCurve(dc, m, *user, DrawingColour(6), 1, [&](const WalkStep& step, double* v) {
            *v = 0.1 * StepValue(kFlatnessStep, static_cast<std::size_t>(&step - walk.data()),
                                 [&] { return V::RegionFeature(*user, V::kPitchPhaseFlatness, step.t); });
            return true;
        });
    }
    if (m_FeatureCurves) {
        HorizontalLine(dc, m, 0.3, DrawingColour(2));
        HorizontalLine(dc, m, 0.1, DrawingColour(2));
        DrawFeatureCurves(dc, m, *user);
    }
    if (ButtonDown(kPitchDerivative)) {
        HorizontalLine(dc, m, 0.5, DrawingColour(2));
        // Zero lies on the guide line at 0.5, and -250 to 250 cents fill the heights 0 to 1.
        WalkCurve(dc, m, *user, DrawingColour(4), 1, [&](const WalkStep& step, double* v) {
            *v = 0.002 * interpolated(kDerivativeStep, V::kDeltaPitchHz, m_Features.deltaPitch, step) + 0.5;
            return true;
        });
    }
    // The curves above need just the user track, so they are drawn before the region track is
    // asked for.
    const CExpressionRegionTrack* regions = UserRegionTrack();
    if (!regions)
        return;
    const auto& curves = regions->trackCurves;
    const auto curveOf = [&](int which) {
        // The curve index is captured by value because the returned closure outlives the
        // parameter. Returning false tells the walk that the frame has no value.
        return [&, which](const WalkStep& step, double* v) {
            float g = 0.0f;
            if (!V::CurveValue(curves[static_cast<std::size_t>(which)], step.frame, &g))
                return false;
            *v = g;
            return true;
        };
    };
    struct Line {
        int button, curve, colour, width;
    };
    // The dip score comes last, so its wider stroke lies over the other two. The colour numbers
    // used in this view are also listed in AddContentInputs, and a new one belongs there too.
    static constexpr Line kLines[] = {{kDipShape, CExpressionRegionTrack::DipShape, 9, 1},
                                      {kSpectralChange, CExpressionRegionTrack::SpectralChange, 13, 1},
                                      {kDipScore, CExpressionRegionTrack::DipScore, 16, 3}};
    for (const Line& line : kLines)
        if (ButtonDown(line.button) && !curves[static_cast<std::size_t>(line.curve)].empty())
            WalkCurve(dc, m, *user, DrawingColour(line.colour), line.width, curveOf(line.curve));
    if (!ButtonDown(kDipScore) || curves[CExpressionRegionTrack::DipScore].empty())
        return;
    const auto score = curveOf(CExpressionRegionTrack::DipScore);
    const std::vector<float>& onsets = curves[CExpressionRegionTrack::DipOnset];
    std::size_t i0 = 0, i1 = walk.size();
    BandSteps(walk, m, &i0, &i1);
    // The onset squares (4 by 4 around each onset step) of one column, drawn as the rows they cover
    // together: one opaque colour, so the pixels are those of one square per step.
    const Colour mark = Colour::rgb(100, 255, 100);
    std::vector<std::pair<int, int>> rows;
    int column = 0;
    const auto drawColumn = [&] {
        // Sorting by top lets one pass join rows that overlap or touch: 10-14, 12-16 and 20-24
        // become two fills, 10-16 and 20-24.
        std::sort(rows.begin(), rows.end());
        for (std::size_t k = 0; k < rows.size();) {
            int top = rows[k].first, bottom = rows[k].second;
            for (++k; k < rows.size() && rows[k].first <= bottom; ++k)
                bottom = std::max(bottom, rows[k].second);
            dc.fillRect(Rect{column - 2, top, column + 2, bottom}, mark);
        }
        rows.clear();
    };
    for (std::size_t i = i0; i < i1; ++i) {
        float onset = 0.0f;
        double v = 0.0;
        // Written as a negated comparison so that a NaN onset is skipped as well. A mark also
        // needs a dip score at its frame, since that gives its height.
        if (!V::CurveValue(onsets, walk[i].frame, &onset) || !(onset > 0.0f) || !score(walk[i], &v))
            continue;
        const int x = m.left + walk[i].column, y = m.Row(v);
        // Marks are collected while the column stays the same and drawn when it changes. The test
        // for empty rows keeps the initial column 0 from counting as a change.
        if (!rows.empty() && x != column)
            drawColumn();
        column = x;
        rows.push_back({y - 2, y + 2});
    }
    // No later step flushes the last column, so it is drawn here. With no rows collected this does
    // nothing.
    drawColumn();
}

bool CKaraokePhoneticPitchWnd::AddContentInputs(platform::DigestPainter& d, const ExpressionViewMapping& m)
{
    const auto pair = [](int a, int b) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32 | static_cast<std::uint32_t>(b);
    };
    AddViewInputs(d, m, {2, 4, 6, 9, 13, 16});
    d.add(pair(m_Flatness, m_FeatureCurves));
    const CSmsTrack* user = KaraokeTrack(1);
    d.add(static_cast<std::uint64_t>(user != nullptr));
    if (!user)
        return true;
    // Sets the digest and the features DrawContent uses. Without a user track both keep their old
    // contents, but DrawContent then returns before reading them.
    m_DataInputs = FrameDataDigest(*user);
    d.add(m_DataInputs);
    const CExpressionRegionTrack* regions = UserRegionTrack();
    // Just the presence of the region track is added here; its curves are handed out by
    // FrameCurves.
    d.add(static_cast<std::uint64_t>(regions != nullptr));
    return true;
}

// The pointers refer to vectors owned by the region track, so they hold only while its set of
// curves stays in place.
void CKaraokePhoneticPitchWnd::FrameCurves(std::vector<const std::vector<float>*>* curves) const
{
    if (const CExpressionRegionTrack* regions = UserRegionTrack())
        for (const std::vector<float>& curve : regions->trackCurves)
            curves->push_back(&curve);
}
