// Command ids of the SMS data made without analysis, the excitation fit and the time-scale workspace.
#pragma once

namespace resources::command {

constexpr int kFitExcitation = 445;
constexpr int kOpenTimeScale = 174;
constexpr int kCreateSmsFromMidi = 443;
constexpr int kAppendSilence = 459;
constexpr int kCreateSmsTrack = 460;
constexpr int kCreateTimbreDB = 175;

} // namespace resources::command
