// What the articulation and model-space players share: the descriptor of what they play, and the
// turning of a template's EpR frame into sinusoids to synthesise.
#pragma once

class CEnvelope;
class CSmsFrame;

// What a template player plays: two phonemes with their pitches (Hz) over a duration (s).
struct ArticulationDescriptor {
    unsigned char phoneme1 = 0;
    unsigned char phoneme2 = 0;
    float pitch1 = 0.0f;
    float pitch2 = 0.0f;
    double duration = 0.0;
};

// The number of harmonics below the Nyquist frequency at a positive pitch, at most 2000.
int TemplateHarmonicCount(float nyquist, float pitchHz);

// Multiplies the row's excitation slope s by 10^(db/20) when s > 0 and makes it -(|s| 10^(-db/20))
// otherwise, so a positive db steepens the fall. False when the frame lacks the row's excitation.
bool ChangeExcitationSlope(CSmsFrame& frame, char row, float db);

// The frame's EpR model rendered as n harmonics of its pitch (magnitudes from the model, the level
// added back) for a synthesis of `size` samples per frame at that Nyquist frequency.
void RenderTemplateSines(CSmsFrame& frame, int n, int size, float nyquist);

// The envelope's value at x, or `otherwise` for a null envelope or a value that is not finite.
float TemplateEnvelopeValue(const CEnvelope* envelope, double x, float otherwise);
// A pitch (Hz) within 0..1500; not finite gives 0.
float ClampedTemplatePitch(float hz);
// The frame's pitch becomes hz (in Hz, the pitch component made when missing).
void SetTemplatePitch(CSmsFrame& frame, float hz);
