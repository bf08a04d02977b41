// What the application needs of the voice synthesizer engine, which the singing layer
// (above this one) builds: something it owns and deletes. The engine class derives from it.
// Stand-in: singing lies below app, so the application owns a CVoiceSynthesizer directly once that
// class is built, and this interface goes.
#pragma once

class VoiceSynthesizerEngine {
public:
    virtual ~VoiceSynthesizerEngine() = default;
};
