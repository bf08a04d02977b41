// Keyword tables of the analysis and synthesis parameter sets. A parameter's id is the
// position of its keyword in its table; the type byte says how parameter files give its values.
#pragma once

#include <string>

enum ParamType : char { kParamScalar = 1, kParamEnvelope = 2, kParamString = 3, kParamList = 4 };

inline constexpr int kAnalysisKeywordCount = 90;
inline constexpr int kSynthesisKeywordCount = 265;

// The stored tables are bracketed by these markers.
inline constexpr char kKeywordTableStart[] = "ENCRYPTION_START";
inline constexpr char kKeywordTableEnd[] = "ENCRYPTION_END";

// Keyword texts (as stored: pass each through DecodeParamKeyword) and type bytes, by id. They are
// built from the descriptor table of each set (SmsAnalysisParams.cpp, SynthesisParams.cpp).
extern const char* const* const AnalysisKeywords;
extern const char* const AnalysisKeywordTypes;
extern const char* const* const SynthesisKeywords;
extern const char* const SynthesisKeywordTypes;

// The keyword as it is compared and written. The tables are kept between the markers
// "ENCRYPTION_START" and "ENCRYPTION_END"; while the start marker is stored plain the
// keyword comes back unchanged, otherwise it is unscrambled with a key taken from the marker.
std::string DecodeParamKeyword(const char* keyword);
