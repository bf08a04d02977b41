// Where the external programs of automatic segmentation are: settings of section "Segmenter". An
// empty entry means the program's usual place under the segmenter folder chosen for the run. The
// application fills them from its settings at start; tests give their own.
#pragma once

#include <string>

struct SegmenterPrograms {
    static constexpr const char* kSection = "Segmenter";
    static constexpr const char* kRecogniserKey = "Recogniser";      // default: <folder>julius
    static constexpr const char* kSphinxScriptKey = "Sphinx2Script"; // default: <folder>scripts/sphinx2-align
    static constexpr const char* kCleanUpKey = "CleanUp";            // default: <folder>deletetemp
    static constexpr const char* kPerlKey = "Perl";                  // default: perl
    static constexpr const char* kTimeOutKey = "TimeOutSeconds";     // default: 60

    std::string recogniser;
    std::string sphinxScript;
    std::string cleanUp;
    std::string perl;
    int timeOutMs = 60000;

    // The entries with the defaults filled in for the segmenter folder (ending with a separator).
    std::string Recogniser(const std::string& folder) const;
    std::string SphinxScript(const std::string& folder) const;
    std::string CleanUp(const std::string& folder) const;
    std::string Perl() const;
};

SegmenterPrograms GetSegmenterPrograms();
void SetSegmenterPrograms(const SegmenterPrograms& programs);
