// What attacks and releases of a score note share: depth, duration factor, type number, style name
// and the flag that marks a name chosen by the score. A note owns its records.
#pragma once

#include "score/RecordName.h"

class CNoteBoundaryRecord {
public:
    // The values of a default record.
    struct Defaults {
        float depth;
        float duration;
        const char* name;
    };

    virtual ~CNoteBoundaryRecord() = default;

    float GetDepth() const { return depth_; }
    void SetDepth(float depth) { depth_ = depth; }
    float GetDuration() const { return duration_; }
    void SetDuration(float duration) { duration_ = duration; }
    int GetType() const { return type_; }
    void SetType(int type) { type_ = type; }
    const char* GetName() const { return name_.Get(); }
    void SetName(const char* name) { name_.Set(name); }
    int GetModelFlag() const { return modelFlag_; }
    void SetModelFlag(int flag) { modelFlag_ = flag; }

protected:
    CNoteBoundaryRecord(float depth, float duration, int type, const char* name, int modelFlag)
        : depth_(depth), duration_(duration), type_(type), name_(name), modelFlag_(modelFlag)
    {
    }
    CNoteBoundaryRecord(const CNoteBoundaryRecord&) = default;
    CNoteBoundaryRecord& operator=(const CNoteBoundaryRecord&) = default;

private:
    float depth_;
    float duration_;
    int type_;
    CRecordName name_;
    int modelFlag_;
};

// The three constructor forms over a record kind's defaults.
template <const CNoteBoundaryRecord::Defaults& kDefaults> class CNoteBoundaryRecordOf : public CNoteBoundaryRecord {
public:
    CNoteBoundaryRecordOf() : CNoteBoundaryRecord(kDefaults.depth, kDefaults.duration, 0, kDefaults.name, 0) {}
    // The typed form keeps the default name.
    CNoteBoundaryRecordOf(int type, float duration, float depth, int modelFlag)
        : CNoteBoundaryRecord(depth, duration, type, kDefaults.name, modelFlag)
    {
    }
    // The named form has type 0.
    CNoteBoundaryRecordOf(const char* name, float duration, float depth, int modelFlag)
        : CNoteBoundaryRecord(depth, duration, 0, name, modelFlag)
    {
    }
};
