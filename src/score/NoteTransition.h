// How a score note moves on to the next one ("legato_long", duration 0.5, model flag 1 by default).
// With the model flag set, note building takes the transition shape from the name, otherwise from
// the voice database.
#pragma once

#include "score/RecordName.h"

class CNoteTransition {
public:
    static constexpr const char* kDefaultName = "legato_long";

    CNoteTransition() = default;
    // The typed form keeps the default name.
    CNoteTransition(int type, float duration, int modelFlag) : type_(type), duration_(duration), modelFlag_(modelFlag)
    {
    }
    // The named form has type 0.
    CNoteTransition(const char* name, float duration, int modelFlag)
        : name_(name), duration_(duration), modelFlag_(modelFlag)
    {
    }
    CNoteTransition(const CNoteTransition&) = default;
    CNoteTransition& operator=(const CNoteTransition&) = default;
    virtual ~CNoteTransition() = default;

    int GetType() const { return type_; }
    void SetType(int type) { type_ = type; }
    const char* GetName() const { return name_.Get(); }
    void SetName(const char* name) { name_.Set(name); }
    float GetDuration() const { return duration_; }
    void SetDuration(float duration) { duration_ = duration; }
    int GetModelFlag() const { return modelFlag_; }
    void SetModelFlag(int flag) { modelFlag_ = flag; }

private:
    int type_ = 0;
    CRecordName name_{kDefaultName};
    float duration_ = 0.5f;
    int modelFlag_ = 1;
};
