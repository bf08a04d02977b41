// Writes one SMS track as a Matlab script (a text ".m" file) that defines variables named after a
// prefix: duration, frame time, spectral range, counts, one matrix row per frame of partial
// amplitudes, frequencies and phases and of residual coefficients, and per-frame pitch and levels.
// The exporter has no state; the track is borrowed for the call.
#pragma once

class CSmsTrack;

class CSmsMatlabExporter {
public:
    // Results of Export besides 0.
    static constexpr int kNoTrack = 1;
    static constexpr int kBadPath = 2; // no path, an empty path, or the file cannot be written
    static constexpr int kNoPrefix = 3;
    static constexpr int kBadPrefix = 4; // the prefix is not an identifier [A-Za-z][A-Za-z0-9_]*

    CSmsMatlabExporter() = default;

    // Writes the script completely to a new file and then puts it in place of `path`; on any
    // failure an existing file at `path` stays as it was. Holds the track's lock meanwhile.
    int Export(CSmsTrack* track, const char* path, const char* prefix) const;

    // True for a Matlab identifier: a letter, then letters, digits and underscores.
    static bool IsValidPrefix(const char* prefix);
};
