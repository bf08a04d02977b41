// Every control of one synthesis or transformation run: 231 time-varying parameters held as
// envelopes, 7 file names and 27 scalars, each addressed by its id in the synthesis keyword
// table (ParamKeywords.h). Every id is described once in the set's descriptor table
// (SynthesisParams.cpp), which the accessors below and the parameter files read. A set owns its
// envelopes; synthesisers keep only a pointer to it.
#pragma once

#include <cstdint>
#include <string>

#include "core/Envelope.h"
#include "core/ParamSetSupport.h"

class CSynthesisParams {
public:
    static constexpr int kEnvelopeCount = 231; // ids 0 .. 230
    static constexpr int kParamCount = 265;    // ids 0 .. 264
    static constexpr int kMaxTextLength = 249;
    using Descriptor = ParamDescriptor<CSynthesisParams>;

    // The descriptor of an id, null above 264.
    static const Descriptor* GetDescriptor(unsigned id);

    // Time mode 3 and duration 0, then the defaults.
    CSynthesisParams();
    CSynthesisParams(const CSynthesisParams&) = delete;
    CSynthesisParams& operator=(const CSynthesisParams&) = delete;

    // Every parameter back to its default; time mode and duration are kept. Returns 0.
    int SetDefaults();
    // Envelope and list ids add the point (time, value), the time mapped by the time mode;
    // scalar ids clamp and store the value. 0 when taken; 1 for string ids, ids above 264 and
    // NaN values or times (nothing stored).
    int SetParameter(unsigned id, float value, double time);
    // Envelope ids evaluate at the time (mapped by the time mode), scalar ids give the stored
    // value, string ids and ids above 264 give 1.0.
    double GetValue(unsigned id, double time) const;
    // 0 and the envelope of ids 0 .. 230 (owned by the set); 1 and null for others.
    int GetEnvelope(unsigned id, CEnvelope** out);
    int GetEnvelope(unsigned id, const CEnvelope** out) const;
    // 1 while envelope id holds only its defaults (and for other ids), 0 once a point was set.
    int IsUntouched(unsigned id) const;
    // String ids: 0 and a copy of a non-empty text, 2 and out untouched for an empty one; 1 otherwise.
    int GetString(unsigned id, std::string* out) const;
    // 0 after storing the text; 1 (nothing changed) for a null text, a text of 250 characters
    // or more, or an id that is not a string id.
    int SetString(unsigned id, const char* text);
    // Copies time mode, duration, strings, scalars and envelopes (with their untouched flags)
    // into dst; a null dst does nothing. Returns 0.
    int CopyTo(CSynthesisParams* dst) const;

    // 1: time-axis envelopes are read at x = 0; 2: at time / duration (duration > 0); else at the time.
    signed char TimeMode = 3;
    double Duration = 0.0; // seconds

    // Scalars, read directly by the synthesis code; SetParameter keeps them in range.
    float SamplingRate;          // 1 .. 44100
    float BeginEventTime;        // 0 .. 100
    float BeginSelectionTime;    // 0 .. 10000
    float EndSelectionTime;      // 0 .. 10000
    float HybBeginSelectionTime; // 0 .. 100
    float HybEndSelectionTime;   // 0 .. 10000
    int Hybridize;
    int SameSpectralEnv;
    int Mix;
    signed char WindowType; // 0 .. 12
    float WindowSize;       // 1 .. 64, a multiple of the hop
    int FrameSize;          // the hop: a power of two 4 .. 65536
    float Overlap;          // 0 .. 50
    int DiskCache;
    signed char SynthesisOutput; // bits: 1 sound file, 2 real-time output, 4 output SMS track
    uint32_t SynAttributeFlags;
    int NoUnvoicedTimeStretching;
    int ImpulseResponse;
    int AlignmentPhUBeginTimeSynchronization;
    int AlignmentPhUDurationSynchronization;
    int AlignmentUseRules;
    double LoopSmsFileBeginTime, LoopSmsFileEndTime; // 0 or more
    int SPPSynthesis;
    int PulseSynthesis;
    int ChoirTemplateSynthesis;
    int StereoSynthesis;

private:
    friend struct SynthesisParamTable;

    CEnvelope envelopes_[kEnvelopeCount];
    std::string OutputSoundFile, InputSmsFile, InputSmsHybridFile, ImpulseResponseFile, LoopSmsFile, TemplateSmsFile,
        OutputSmsFile;
};
