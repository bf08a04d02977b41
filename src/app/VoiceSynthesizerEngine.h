// What the application needs of the voice synthesizer engine, which the singing layer
// (above this one) builds: something it owns and deletes. The engine class derives from it.
#pragma once

class VoiceSynthesizerEngine {
public:
    virtual ~VoiceSynthesizerEngine() = default;
};
