/*
 * Builds the bytes of one MIDI message and reads a meta event back out of them. The constructors
 * delegate from the longest argument list to the shortest, so the array is set up once and the
 * bytes are appended in message order, which GetMetaData relies on when it looks for type, length
 * and data.
 */
#include "score/MidiEvent.h"

CMidiEvent::CMidiEvent() : bytes_(0, 4)
{
    bytes_.SetGrowable(true);
    bytes_.Reserve(4);
}

CMidiEvent::CMidiEvent(int byte0) : CMidiEvent()
{
    AppendByte(byte0);
}

CMidiEvent::CMidiEvent(int byte0, int byte1) : CMidiEvent(byte0)
{
    AppendByte(byte1);
}

CMidiEvent::CMidiEvent(int byte0, int byte1, int byte2) : CMidiEvent(byte0, byte1)
{
    AppendByte(byte2);
}

// With four arguments the first is the track, not the status byte.
CMidiEvent::CMidiEvent(int track, int byte0, int byte1, int byte2) : CMidiEvent(byte0, byte1, byte2)
{
    track_ = track;
}

CMidiEvent::CMidiEvent(int tick, int track, int byte0, int byte1, int byte2) : CMidiEvent(track, byte0, byte1, byte2)
{
    tick_ = tick;
}

int CMidiEvent::GetByte(int i) const
{
    const unsigned char* byte = bytes_.ElementAt(i);
    return byte ? *byte : -1;
}

void CMidiEvent::AppendBytes(const std::string& bytes)
{
    for (char c : bytes)
        AppendByte(static_cast<unsigned char>(c));
}

bool CMidiEvent::GetMetaData(int* type, std::string* data) const
{
    const int size = GetSize();
    if (size < 2 || GetStatus() != 0xFF)
        return false;
    const unsigned char* bytes = bytes_.begin();
    unsigned long long length = 0;
    int i = 2;
    // At most five length bytes are taken: 81 00 gives (1 << 7) | 0 = 128.
    for (int n = 0; n < 5 && i < size; ++n) {
        const unsigned char byte = bytes[i++];
        length = (length << 7) | (byte & 0x7F);
        if (!(byte & 0x80))
            break;
    }
    const unsigned long long available = static_cast<unsigned long long>(size - i);
    if (length > available)
        length = available;
    *type = bytes[1];
    data->assign(reinterpret_cast<const char*>(bytes + i), static_cast<size_t>(length));
    return true;
}
