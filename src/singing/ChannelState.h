// The controller state of the one MIDI channel the performer models: the last values of the Opening
// parameter, controllers 11, 76, 77 and 92, program, bank select, pitch bend and pitch-bend range. The
// performer owns two: the values received and the values already written into the envelopes.
#pragma once

class CChannelState {
public:
    virtual ~CChannelState() = default;

    // The pitch-bend offset in cents for the bend bytes and the bend range.
    float GetBendCents() const;

    unsigned char opening = 0;
    unsigned char expression = 72;
    unsigned char vibratoRate = 64;
    unsigned char vibratoDepth = 64;
    unsigned char vibratoTremolo = 64;
    unsigned char program = 0;
    unsigned char bankMsb = 0;
    unsigned char bankLsb = 0;
    unsigned char bendMsb = 64;
    unsigned char bendLsb = 0;
    unsigned char bendRangeSemitones = 2;
    unsigned char bendRangeCents = 0;
};
