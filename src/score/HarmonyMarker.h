// A chord root and harmonic charge from a time on, as the performance rules read them.
#pragma once

class CHarmonyMarker {
public:
    CHarmonyMarker() = default;
    CHarmonyMarker(float time, float charge, unsigned char root) : root_(root), time_(time), charge_(charge) {}
    virtual ~CHarmonyMarker() = default;
    CHarmonyMarker(const CHarmonyMarker&) = default;
    CHarmonyMarker& operator=(const CHarmonyMarker&) = default;

    // A pitch class or note number; only its value modulo 12 counts.
    unsigned char GetRoot() const { return root_; }
    void SetRoot(unsigned char root) { root_ = root; }
    unsigned char GetSpare1() const { return spare1_; }
    void SetSpare1(unsigned char value) { spare1_ = value; }
    unsigned char GetSpare2() const { return spare2_; }
    void SetSpare2(unsigned char value) { spare2_ = value; }
    // Milliseconds.
    float GetTime() const { return time_; }
    void SetTime(float time) { time_ = time; }
    float GetCharge() const { return charge_; }
    void SetCharge(float charge) { charge_ = charge; }

private:
    unsigned char root_ = 0;
    unsigned char spare1_ = 0;
    unsigned char spare2_ = 0;
    float time_ = 0.0f;
    float charge_ = 0.0f;
};
