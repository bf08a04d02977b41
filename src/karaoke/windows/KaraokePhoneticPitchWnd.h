// The phonetic pitch view (view kind 70): evidence for pitch changes caused by phonetics rather than
// by the melody: the accumulated timbre change, the pitch derivative, the pitch phase flatness and
// the region's vibrato feature curves, and the phonetic detector's dip shape, spectral change and
// dip score with its onset marks.
#pragma once

#include <cstdint>
#include <optional>

#include "karaoke/windows/KaraokeExpressionWnd.h"
#include "smsmodel/VibratoTrace.h"

class CKaraokePhoneticPitchWnd : public CKaraokeExpressionWnd {
public:
    enum Button {
        kDipShape = 0,
        kSpectralChange = 1,
        kDipScore = 2,
        kAccumulatedMel = 3,
        kPitchDerivative = 4,
        kFlatness = 5
    };

    explicit CKaraokePhoneticPitchWnd(CTipMDIFrame* tipFrame = nullptr);
    int FormatCursorText(double x, double y, int pane, std::string* out) override;

    bool FlatnessShown() const { return m_Flatness; }
    bool FeatureCurvesShown() const { return m_FeatureCurves; }

protected:
    void DrawContent(platform::Painter& dc, const ExpressionViewMapping& m) override;
    void OnButtonChanged(int item) override;
    bool AddContentInputs(platform::DigestPainter& d, const ExpressionViewMapping& m) override;
    void FrameCurves(std::vector<const std::vector<float>*>* curves) const override;

private:
    void DrawFeatureCurves(platform::Painter& dc, const ExpressionViewMapping& m, const CSmsTrack& user);
    // A digest of every frame's time, pitch and the expression words the view reads or the vibrato
    // analysis writes; gathers m_Features on the way.
    std::uint64_t FrameDataDigest(const CSmsTrack& user);

    bool m_Flatness = false;
    bool m_FeatureCurves = false;
    // The vibrato analysis of the user's first region, made again only when what it reads or writes
    // changed (the key: a digest of that after the analysis); a paint only draws it.
    VibratoTrace m_Vibrato;
    std::optional<std::uint64_t> m_VibratoKey;
    // FrameDataDigest of the user track when the named inputs were last digested, and the one at which
    // the vibrato inputs were last found unchanged: it covers them.
    std::uint64_t m_DataInputs = 0;
    // The first region's DeltaTimbre and DeltaPitchHz per frame as the last digest found them.
    struct Features {
        const CSmsTrack* track = nullptr;
        std::vector<float> deltaTimbre, deltaPitch;
    } m_Features;
    std::optional<std::uint64_t> m_VibratoCheckedAt;
    // The time-interpolated curves' values at the walk steps, each found at its first use and kept
    // while the walk, the user track and its frame data digest stay the same: a change of the y
    // mapping draws them again without looking them up.
    enum StepCurve { kMelStep = 0, kDerivativeStep = 1, kFlatnessStep = 2, kStepCurves = 3 };
    struct StepValues {
        std::uint64_t walk = 0, data = 0;
        const CSmsTrack* track = nullptr;
        std::vector<float> values[kStepCurves];
        std::vector<unsigned char> known[kStepCurves];
    } m_Steps;
    // Makes m_Steps the cache of the walk now held for the user track.
    void KeepStepValues(const CSmsTrack& user, std::size_t steps);
    // Value i of the curve, found by `find` unless it is known.
    template <class Find> float StepValue(StepCurve curve, std::size_t i, Find find);
};
