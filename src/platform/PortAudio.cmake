# The sound card of platform::SoundOut: PortAudio, found through pkg-config.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
target_link_libraries(lumeros_platform PRIVATE PkgConfig::PORTAUDIO)
