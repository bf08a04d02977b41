// A control event of a score (kind 1): a MIDI-style controller, program, pitch-bend or parameter
// change, or a singer or language switch, as (category, parameter, value, value MSB, value LSB).
// The performer reads them; the score readers fill the value bytes.
//
// Categories and parameters:
//   1 language (text "Language"), 3 singer (text "Singer");
//   4: 1 bank at a program change (MSB, LSB), 2..7 controllers 7, 10, 11, 76, 77, 92, 0 any other;
//   5: 9 program; 6: 10 pitch bend (LSB, MSB);
//   7: 11..14 parameter record A, address 0..3 (0 otherwise);
//   8: 15..18 parameter record B, address 0, 1, 16, 17 (0 otherwise).
#pragma once

#include "score/ScoreEvent.h"

class CScoreControlEvent : public CScoreEvent {
public:
    CScoreControlEvent() : CScoreEvent(kControl, 0.0) {}
    explicit CScoreControlEvent(double time) : CScoreEvent(kControl, time) {}
    CScoreControlEvent(int category, int parameter)
        : CScoreEvent(kControl, 0.0), category_(category), parameter_(parameter)
    {
    }
    CScoreControlEvent(double time, int category, int parameter)
        : CScoreEvent(kControl, time), category_(category), parameter_(parameter)
    {
    }

    // The control event behind a head of kind 1; null for any other event.
    static CScoreControlEvent* FromEvent(CScoreEvent* event)
    {
        return event && event->GetKind() == kControl ? dynamic_cast<CScoreControlEvent*>(event) : nullptr;
    }
    static const CScoreControlEvent* FromEvent(const CScoreEvent* event)
    {
        return event && event->GetKind() == kControl ? dynamic_cast<const CScoreControlEvent*>(event) : nullptr;
    }

    int GetCategory() const { return category_; }
    void SetCategory(int category) { category_ = category; }
    int GetParameter() const { return parameter_; }
    void SetParameter(int parameter) { parameter_ = parameter; }
    // A 7-bit data byte: controller value, program number or parameter value.
    int GetValue() const { return value_; }
    void SetValue(int value) { value_ = value; }
    unsigned char GetValueMsb() const { return valueMsb_; }
    void SetValueMsb(unsigned char msb) { valueMsb_ = msb; }
    unsigned char GetValueLsb() const { return valueLsb_; }
    void SetValueLsb(unsigned char lsb) { valueLsb_ = lsb; }

private:
    int category_ = 0;
    int parameter_ = 0;
    int value_ = 0;
    unsigned char valueMsb_ = 0;
    unsigned char valueLsb_ = 0;
};
