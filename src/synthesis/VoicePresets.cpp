/*
 * Opens the preset files of the voice effects and keeps what they hold as regions, frames,
 * envelopes or whole files. Load fills the members through the static readers, which give null or
 * an empty PresetRegion when a file does not open, so one missing preset does not stop the rest.
 * Region and track pointers are borrowed from the CSmsFile stored beside them and must not be used
 * after it is gone. Choir envelopes are re-read at harmonics and the reference frame's phases
 * become an envelope on the way.
 */
#include "synthesis/VoicePresets.h"

#include "core/ChunkFile.h"
#include "core/ChunkHeader.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/PresetFolders.h"

namespace {

// Hz at x = 1 of the envelopes' frequency axis: 11025 Hz lies at x = 0.5.
constexpr double kFrequencyScale = 22050.0;

// The first point takes the second point's value and the last point the value of the point before it,
// each plus offset.
void EndsFromNeighbours(CEnvelope* envelope, float offset)
{
    const int n = envelope->GetCount();
    // With two points each end would be the other's neighbour and the offset would count twice in
    // the last one, so short envelopes stay as they are. With three values a, b, c and offset -5
    // the result is b - 5, b, b - 5.
    if (n < 3)
        return;
    envelope->SetValueAt(0, envelope->GetValueAt(1) + offset);
    envelope->SetValueAt(n - 1, envelope->GetValueAt(n - 2) + offset);
}

template <typename T> std::unique_ptr<T> ReadOneRecord(const std::string& path)
{
    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, "rb");
    if (!file)
        return nullptr;
    auto object = std::make_unique<T>();
    if (ReadRecordOfTag(file.get(), object.get()) != 0)
        return nullptr;
    return object;
}

} // namespace

std::unique_ptr<CSmsFile> VoicePresets::LoadSmsFile(const std::string& path)
{
    auto file = std::make_unique<CSmsFile>();
    if (file->Load(path.c_str(), /*diskCache=*/0, nullptr) != 0)
        return nullptr;
    return file;
}

PresetRegion VoicePresets::LoadRegion(const std::string& path, int regionIndex)
{
    PresetRegion preset;
    preset.file = LoadSmsFile(path);
    if (preset.file)
        if (CSmsTrack* track = preset.file->GetTrack(0, 0))
            preset.region = track->GetRegion(regionIndex);
    // Moving the result keeps region valid, since the file object itself stays where it is.
    return preset;
}

std::unique_ptr<CSmsFrame> VoicePresets::LoadFrame(const std::string& path)
{
    return ReadOneRecord<CSmsFrame>(path);
}

std::unique_ptr<CEnvelope> VoicePresets::LoadEnvelope(const std::string& path)
{
    return ReadOneRecord<CEnvelope>(path);
}

std::unique_ptr<CEnvelope> VoicePresets::PhaseEnvelopeOf(const CSmsFrame& frame)
{
    auto envelope = std::make_unique<CEnvelope>();
    envelope->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kCubic, -20000.0f,
                        20000.0f, 0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
    const float* f = frame.GetFrequencies();
    const float* phase = frame.GetPhases();
    // Entries without a positive frequency are left out; a frame that lacks either array gives an
    // empty envelope, not null.
    if (f && phase)
        for (int i = 0; i < frame.GetSineCount(); ++i)
            if (f[i] > 0.0f)
                envelope->AddPoint(f[i] / kFrequencyScale, phase[i]);
    EndsFromNeighbours(envelope.get(), 0.0f);
    return envelope;
}

std::unique_ptr<CEnvelope> VoicePresets::ResampleAtHarmonics(const CEnvelope& envelope, float fundamental)
{
    auto result = std::make_unique<CEnvelope>();
    result->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, envelope.GetInterpolationKind(),
                      -20000.0f, 20000.0f, 0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
    if (fundamental > 0.0f) {
        // Truncation keeps each x at or below 1: 162.5 Hz gives 135 harmonics, the last at x =
        // 0.995. A fundamental of zero or less gives an empty envelope.
        const int harmonics = static_cast<int>(kFrequencyScale / fundamental);
        for (int k = 1; k <= harmonics; ++k) {
            const double x = k * fundamental / kFrequencyScale;
            result->AddPoint(x, envelope.GetValue(x));
        }
    }
    EndsFromNeighbours(result.get(), -5.0f);
    return result;
}

void VoicePresets::Load(bool withChoir)
{
    loudness = LoadRegion(FindPresetFile("HLNLoudness.sms"), 1);
    growl = LoadRegion(FindPresetFile("growl.sms"), 0);
    voiceSample = LoadRegion(FixedPresetFile("BanuDrummel_a.sms"), 1);
    if (withChoir) {
        const char* sms[2] = {"choir\\E4Amx94L.sms", "B4Omx94_left_FR172.sms"};
        const std::string envelopes[2] = {FindPresetFile("choir\\E4Amx94.env"), FixedPresetFile("B4Omx94_left.env")};
        const float fundamentals[2] = {162.5f, 247.17f};
        const int ranges[2][2] = {{90, 414}, {39, 264}};
        for (int c = 0; c < 2; ++c) {
            ChoirTemplate& t = choir[c];
            t.sms = LoadRegion(FindPresetFile(sms[c]), 0);
            t.fundamental = fundamentals[c];
            t.firstFrame = ranges[c][0];
            t.lastFrame = ranges[c][1];
            // t.fundamental must be set before this, as it spaces the harmonics. Without the
            // envelope the template keeps its region and a null shape.
            if (std::unique_ptr<CEnvelope> shape = LoadEnvelope(envelopes[c]))
                t.shape = ResampleAtHarmonics(*shape, t.fundamental);
        }
        choir2EnvelopeRead = choir[1].shape != nullptr;
    }
    if (std::unique_ptr<CSmsFrame> reference = LoadFrame(FindPresetFile("PhaseAlignment.sms")))
        phaseAlignment = PhaseEnvelopeOf(*reference);
    breathiness = LoadRegion(FindPresetFile("breathyFR172.sms"), 0);
    whisper = LoadFrame(FindPresetFile("whisper_new_44_frame.sms"));
    breathinessShape = LoadEnvelope(FindPresetFile("BreathinessEnv.env"));
    hoarseFile = LoadSmsFile(FindPresetFile("banu_hoarse_172.sms"));
    hoarse = hoarseFile ? hoarseFile->GetTrack(0, 0) : nullptr;
}
