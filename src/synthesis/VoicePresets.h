// The preset data of the voice-effect mode: SMS files, single frames and envelopes that come with
// the installation and are found through the preset folders. A preset that does not open stays empty
// and the effect that needs it does nothing. Owned by its synthesiser.
#pragma once

#include <memory>
#include <string>

#include "core/Envelope.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"

class CSmsRegion;
class CSmsTrack;

// One region kept of a preset SMS file (null when the file or the region is missing).
struct PresetRegion {
    std::unique_ptr<CSmsFile> file;
    CSmsRegion* region = nullptr;
};

// A choir template: its region, fundamental, frame range and spectral-shape envelope.
struct ChoirTemplate {
    PresetRegion sms;
    std::unique_ptr<CEnvelope> shape; // resampled at the template's harmonics; null when missing
    float fundamental = 0.0f;         // Hz
    int firstFrame = 0;
    int lastFrame = 0;
};

class VoicePresets {
public:
    // Loads every preset; the choir templates too when withChoir is set.
    void Load(bool withChoir);

    PresetRegion loudness;    // "HLNLoudness.sms", its second region
    PresetRegion growl;       // "growl.sms", its first region
    PresetRegion voiceSample; // "BanuDrummel_a.sms" (fixed place), its second region
    // Values kept beside the voice sample.
    float voiceSampleOffset = 0.0f;
    int voiceSampleFirst = 45;
    int voiceSampleLast = 152;
    ChoirTemplate choir[2];   // "choir\E4Amx94L.sms" with "choir\E4Amx94.env"; "B4Omx94_left_FR172.sms" with
                              // "B4Omx94_left.env" (fixed place)
    bool choir2EnvelopeRead = false;
    // The analysed phases of "PhaseAlignment.sms" over x = frequency / 22050 (cubic); null when missing.
    std::unique_ptr<CEnvelope> phaseAlignment;
    PresetRegion breathiness;                    // "breathyFR172.sms", its first region
    std::unique_ptr<CSmsFrame> whisper;          // "whisper_new_44_frame.sms"
    std::unique_ptr<CEnvelope> breathinessShape; // "BreathinessEnv.env"
    std::unique_ptr<CSmsFile> hoarseFile;        // "banu_hoarse_172.sms"
    CSmsTrack* hoarse = nullptr;                 // its first track

    // File readers: null when the file does not open or holds something else.
    static std::unique_ptr<CSmsFile> LoadSmsFile(const std::string& path);
    static PresetRegion LoadRegion(const std::string& path, int regionIndex);
    static std::unique_ptr<CSmsFrame> LoadFrame(const std::string& path);
    static std::unique_ptr<CEnvelope> LoadEnvelope(const std::string& path);
    // The envelope of a frame's sinusoid phases over x = frequency / 22050, ends taken from their neighbours.
    static std::unique_ptr<CEnvelope> PhaseEnvelopeOf(const CSmsFrame& frame);
    // The envelope read at the harmonics of the fundamental, its ends 5 dB below their neighbours.
    static std::unique_ptr<CEnvelope> ResampleAtHarmonics(const CEnvelope& envelope, float fundamental);
};
