/*
 * Turns a frame's cepstral coefficients into band values and then into envelope points, and fills
 * a region with frames treated this way. The frame carries the data between the steps:
 * coefficients are read from its feature words, band values are written back there, and the points
 * go into its spectral shape. Features and shape must therefore be allocated before the rebuild,
 * which otherwise returns without a sign.
 */
#include "smsmodel/MelShape.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/Envelope.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"

namespace {

constexpr double kMelFactor = 1127.01048;

} // namespace

const std::array<double, MelShape::kBands + 2>& MelShape::BandEdges()
{
    static const std::array<double, kBands + 2> edges = [] {
        std::array<double, kBands + 2> f{};
        // The arguments are 1 + 40/700 and 1 + 5000/700, the mel formula applied to the two end
        // frequencies.
        const double low = kMelFactor * std::log(1.0571428537368774);
        const double high = kMelFactor * std::log(8.142857551574707);
        for (int i = 0; i <= kBands + 1; ++i) {
            const double m = low + i * (high - low) / (kBands + 1);
            f[static_cast<std::size_t>(i)] = 700.0 * (std::exp(m / kMelFactor) - 1.0);
        }
        return f;
    }();
    return edges;
}

void MelShape::RebuildShape(CSmsFrame* frame)
{
    if (!frame)
        return;
    SmsFrameFeatures* features = frame->GetFeatures();
    CEnvelope* shape = frame->GetSpectralShape();
    if (!features || !shape)
        return;
    auto& v = features->value;
    for (int j = 0; j < kBands; ++j) {
        double sum = 0.0;
        for (int n = 0; n < kCoefficients; ++n)
            sum += v[SmsFrameFeatures::kCepstrum + n] * std::cos(j * (n + 0.5) * std::numbers::pi / 40.0);
        v[SmsFrameFeatures::kBandEnergies + j] = static_cast<float>(sum / 80.0);
    }
    const auto& edges = BandEdges();
    shape->Reset();
    shape->AddPoint(0.0, -80.0f);
    for (int i = 1; i <= kBands; ++i) {
        const double e = v[SmsFrameFeatures::kBandEnergies + i - 1];
        // Taking the root of the amplitude halves the band value's dB. A value of 0 gives a =
        // 32768, root = 181.02 and y = -45.15, stored as 54.85. An amplitude of 0 skips the
        // logarithm, which would be minus infinity.
        const double a = e > -3.4028235e38 ? 32768.0 * std::pow(10.0, e / 20.0) : 0.0;
        const double root = std::sqrt(a);
        const double y = root > 0.0 ? 20.0 * std::log10(root / 32768.0) : -3.4028235e38;
        shape->AddPoint(edges[static_cast<std::size_t>(i)] / kShapeTop, static_cast<float>(y + 100.0));
    }
    // Points are added by rising x: the last band point lies below 5000 Hz, so 5500 Hz still
    // follows it.
    shape->AddPoint(5500.0 / kShapeTop, -80.0f);
    shape->AddPoint(1.0, -80.0f);
}

std::unique_ptr<CSmsRegion> MelShape::MakeTestRegion()
{
    static const float kCepstrum[7] = {std::bit_cast<float>(std::uint32_t{0xC5303829}), 91.4707f, -211.781f,
                                       -37.3409f, -226.509f, -59.5096f, 1.04184f};
    auto region = std::make_unique<CSmsRegion>();
    region->GetStatistics().pitch = 0.0f;
    region->SetHop(kFrameStep);
    for (int k = 0; region->GetDuration() < kTestDuration; ++k) {
        auto frame = std::make_unique<CSmsFrame>();
        frame->AllocateScalars(CSmsFrame::Level, 1);
        frame->AllocatePitch(1);
        frame->CreateFeatures(1);
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::SpectralShape;
        frame->Allocate(request);
        for (int n = 0; n < 7; ++n)
            frame->GetFeatures()->value[SmsFrameFeatures::kCepstrum + n] = kCepstrum[n];
        frame->SetStoredPitch(kTestPitch);
        frame->SetLevel(kTestLevel);
        if (CEnvelope* shape = frame->GetSpectralShape())
            shape->ConfigureForKind(0);
        // Computed from the index, so rounding errors do not add up from frame to frame.
        frame->SetTime(k * kFrameStep);
        RebuildShape(frame.get());
        region->AddFrame(std::move(frame));
    }
    return region;
}
