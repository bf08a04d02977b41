# The sound card of platform::SoundOut: PortAudio, found through pkg-config, with the ALSA and JACK
# libraries it uses underneath (their error reports are silenced while it looks for devices).
find_package(PkgConfig REQUIRED)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)
target_link_libraries(lumeros_platform PRIVATE PkgConfig::PORTAUDIO PkgConfig::ALSA PkgConfig::JACK)
