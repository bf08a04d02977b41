// A tag value of a score note; the MIDI score reader sets its code from the note record.
#pragma once

class CNoteExtraValue {
public:
    CNoteExtraValue() = default;
    CNoteExtraValue(int code, float value) : value_(value), code_(code) {}
    CNoteExtraValue(const CNoteExtraValue&) = default;
    CNoteExtraValue& operator=(const CNoteExtraValue&) = default;
    virtual ~CNoteExtraValue() = default;

    float GetValue() const { return value_; }
    void SetValue(float value) { value_ = value; }
    int GetCode() const { return code_; }
    void SetCode(int code) { code_ = code; }

private:
    float value_ = 0.0f;
    int code_ = 0;
};
