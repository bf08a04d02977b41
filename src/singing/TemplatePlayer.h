// What the template players of the singer database share: the database they read, the last request
// (template id, unit ids, key) and the pair of PhUs found for it with their EpR and residual regions,
// and the measurement of a residual (and harmonics) from a template's recording. The articulation,
// note attack, note release, note-to-note, stationary and vibrato players derive from it; the owner sets
// the database before any request and keeps it alive.
#pragma once

#include <cfloat>
#include <functional>
#include <memory>
#include <string>

#include "singing/RenderMessages.h"
#include "smsmodel/SmsRegion.h"

class CPhU;
class CSingerDB;
class CSmsFrame;
class CSound;
class CSpectralProcessor;
class CVoiceDB;

class CTemplatePlayer {
public:
    static constexpr double kKeyTolerance = 1e-8;
    static constexpr int kMaxHarmonics = 400;

    CTemplatePlayer() = default;
    virtual ~CTemplatePlayer();
    CTemplatePlayer(const CTemplatePlayer&) = delete;
    CTemplatePlayer& operator=(const CTemplatePlayer&) = delete;

    // Set by the owner before any request; never changed by the player.
    CSingerDB* singerDB = nullptr;

    CPhU* GetLowerPhU() const { return lower_; }
    CPhU* GetUpperPhU() const { return upper_; }
    CSmsRegion* GetLowerEpRRegion() const { return lowerEpR_.get(); }
    CSmsRegion* GetUpperEpRRegion() const { return upperEpR_.get(); }
    CSmsRegion* GetLowerResidualRegion() const { return lowerResidual_.get(); }
    CSmsRegion* GetUpperResidualRegion() const { return upperResidual_.get(); }
    float GetFraction() const { return fraction_; }
    // The messages of the current rendering (Begin it at the start of each).
    CRenderMessages& GetMessages() { return messages_; }

    // Where a residual is measured from a template's recording.
    struct ResidualSource {
        CSound* recording = nullptr;
        double regionStart = 0.0;      // seconds in the recording
        double regionDuration = 0.0;   // seconds
        double time = 0.0;             // within the region
        double hop = 0.0;              // the player's frame period
        float harmonicsPitchHz = 0.0f; // above 0: harmonics are picked from the residual at this pitch
    };
    // The windowed spectrum of the recording around the source's frame into out's residual (dB re
    // 32768, phases); with a pitch and no sinusoids in out, harmonics of the pitch (as ratios) picked
    // from its peaks. 0, or 1 when nothing could be read.
    static int MeasureResidual(const ResidualSource& source, CSpectralProcessor* analyser, CSmsFrame* out);

protected:
    // The common request test: the same id (string equality), units and a key within 1e-8.
    bool SameRequest(const char* id, int first, int second, float key) const;
    void StoreRequest(const char* id, int first, int second, float key);
    // The "voice" child of the database, or null.
    CVoiceDB* GetVoiceDB() const;
    // Replaces the PhU pair; when it differs from the current one the four regions are loaded again by
    // load (a null PhU leaves its regions null).
    using RegionLoader =
        std::function<void(CPhU* phu, std::unique_ptr<CSmsRegion>* epr, std::unique_ptr<CSmsRegion>* residual)>;
    void SetPair(CPhU* lower, CPhU* upper, const RegionLoader& load);
    static void LoadSelectedRegions(CPhU* phu, std::unique_ptr<CSmsRegion>* epr, std::unique_ptr<CSmsRegion>* residual);
    // The whole selection of a player keyed by (id, unit, pitch) through a lookup of the voice database
    // that gives the lower and upper PhU and the fraction; the selected regions are loaded. Returns 0.
    using PairLookup = int (CVoiceDB::*)(const char*, int, float, CPhU**, CPhU**, float*, float*) const;
    int SelectByPitch(const char* id, int unitId, float pitch, PairLookup lookup);

    std::string templateId_;
    int firstUnit_ = -1;
    int secondUnit_ = -1;
    float requestedKey_ = -FLT_MAX;
    CPhU* lower_ = nullptr;
    CPhU* upper_ = nullptr;
    std::unique_ptr<CSmsRegion> lowerEpR_, lowerResidual_, upperEpR_, upperResidual_;
    float fraction_ = 0.0f;
    float fraction2_ = 0.0f;
    CRenderMessages messages_;
};

// Helpers of the players over frames and regions.
namespace templateplay {

// The frame's pitch in cents re 440 Hz (-FLT_MAX without one).
float Cents(const CSmsFrame* frame);
// a + (b - a) f.
inline double Lerp(double a, double b, double f)
{
    return a + (b - a) * f;
}
// The region's first and last frames (null for an empty region).
const CSmsFrame* FirstFrame(const CSmsRegion* region);
const CSmsFrame* LastFrame(const CSmsRegion* region);
// Row-0 excitation values of a frame.
float Gain(const CSmsFrame* frame);
float Slope(const CSmsFrame* frame);
float SlopeDepth(const CSmsFrame* frame);
// Sets out's pitch in cents (pitch and pitch-in-cents bits).
void SetPitchCents(CSmsFrame* out, float cents);
// Divides absolute partial frequencies (Hz) by the frame's pitch so they become harmonic ratios and
// marks them so; frames already in ratios or without pitch stay as they are.
void ToHarmonicRatios(CSmsFrame* frame);
// True when the frame's partial frequencies are harmonic ratios.
bool HoldsHarmonicRatios(const CSmsFrame* frame);
// The template frame pair at time t of a region: frame, next and fraction; false when either is missing.
bool PairAt(const CSmsRegion* region, double t, const CSmsFrame** frame, const CSmsFrame** next, float* fraction);
// Flags 0x80 and 0x100: out's feature entries 136 and 137 from the pair (its record made when missing).
void SetFeatureEntries(unsigned flags, const CSmsFrame* frame, const CSmsFrame* next, float fraction, CSmsFrame* out);
// Adds v dB to out's residual offset, residual magnitudes and the magnitudes of its partials above 0 Hz.
void AddLevel(CSmsFrame* out, float v);

} // namespace templateplay
