// The codecs a handle can move its frames through instead of the PCM transfer. The only
// one is the shared static G.711 u-law record, set on NeXT files of encoding 1.
#pragma once

struct AudioFileHandle;

struct AudioCodec {
    int id;
    const char* name;
    // Whole frames moved, errors reported.
    int (*read)(AudioFileHandle& handle, void* buffer, int count);
    int (*write)(AudioFileHandle& handle, const void* buffer, int count);
};

// {502, "G.711 u-law"}: one byte per sample in the file, 16-bit samples in the buffer.
extern const AudioCodec UlawCodec;
