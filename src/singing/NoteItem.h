// An item of the note-template track or of the model-note track: a template kind (eNoteNone,
// eNoteAttack, eNoteRelease, eNoteToNote, eStationary), its style name and variant, and on the
// model-note track the pitch-model segment's depth (value A) and duration factor (value B).
#pragma once

#include <cstdint>

#include "singing/TrackEvent.h"

class CNoteItem : public CTrackEvent {
public:
    // The name is copied (cut to 19 characters); null gives "normal".
    CNoteItem(int kind, const double& duration, const char* name, int variant, float valueA, float valueB);

    int GetTemplateKind() const { return templateKind_; }
    const char* GetTemplateName() const { return name_; }
    int GetVariant() const { return variant_; }
    float GetValueA() const { return valueA_; }
    float GetValueB() const { return valueB_; }

private:
    float valueA_;
    float valueB_;
    int32_t templateKind_;
    char name_[kNameLength + 1];
    int32_t variant_;
};
