// The sound card through PortAudio: a callback stream (mono, 16 bit) that plays the borrowed blocks
// from a single-producer, single-consumer queue; the callback never locks or allocates. PortAudio
// looks for devices once per process, quietly.
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/SoundOut.h"

namespace platform {

namespace {

// ALSA and JACK report every device they cannot open on standard error, dozens of lines per look
// without a sound card; what matters is only whether an output device was found.
void QuietAlsa(const char*, int, const char*, int, const char*, ...)
{
}

void QuietJack(const char*)
{
}

// PortAudio, started on first use and kept for the rest of the process (its devices are listed at
// the start, so starting it again would only list them again). It asks the JACK library not to start
// a server (JackNoStartServer), so a look without one starts none.
bool PortAudioHasOutput()
{
    static const bool hasOutput = [] {
        snd_lib_error_set_handler(&QuietAlsa);
        jack_set_error_function(&QuietJack);
        jack_set_info_function(&QuietJack);
        if (Pa_Initialize() != paNoError)
            return false;
        return Pa_GetDefaultOutputDevice() != paNoDevice;
    }();
    return hasOutput;
}

class PortAudioSoundOut final : public SoundOut {
public:
    // PortAudio has been started and has an output device (PortAudioHasOutput).
    PortAudioSoundOut() = default;
    ~PortAudioSoundOut() override { close(); }

    bool open(int rate) override
    {
        close();
        if (rate <= 0)
            return false;
        PaStreamParameters output{};
        output.device = Pa_GetDefaultOutputDevice();
        if (output.device == paNoDevice)
            return false;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(output.device);
        output.channelCount = 1;
        output.sampleFormat = paInt16;
        output.suggestedLatency = info ? info->defaultLowOutputLatency : 0.05;
        PaStream* stream = nullptr;
        if (Pa_OpenStream(&stream, nullptr, &output, rate, paFramesPerBufferUnspecified, paNoFlag, &PortAudioSoundOut::Play,
                          this) != paNoError)
            return false;
        stream_ = stream;
        forgetQueue();
        if (Pa_StartStream(stream_) != paNoError) {
            Pa_CloseStream(stream_);
            stream_ = nullptr;
            return false;
        }
        return true;
    }

    bool isOpen() const override { return stream_ != nullptr; }

    BlockId queue(const std::int16_t* samples, int count) override
    {
        if (!stream_ || !samples || count <= 0)
            return 0;
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= kCapacity)
            return 0;
        const BlockId id = ++lastId_;
        slots_[head % kCapacity] = {samples, count, id};
        head_.store(head + 1, std::memory_order_release);
        return id;
    }

    bool done(BlockId id) const override { return id <= finished_.load(std::memory_order_acquire); }

    bool waitDone(BlockId id, long ms) override
    {
        using namespace std::chrono;
        const auto deadline = steady_clock::now() + milliseconds(ms < 0 ? 0 : ms);
        std::unique_lock lock(waitMutex_);
        // The callback notifies without the lock, so a wake-up can be missed: the wait rechecks
        // every two milliseconds.
        while (!done(id)) {
            const auto now = steady_clock::now();
            if (ms >= 0 && now >= deadline)
                return false;
            const auto slice = ms < 0 ? milliseconds(2) : std::min<steady_clock::duration>(milliseconds(2), deadline - now);
            finishedBlock_.wait_for(lock, slice);
        }
        return true;
    }

    std::int64_t position() override
    {
        // One poll quantum, so that loops polling the position do not spin.
        std::this_thread::sleep_for(std::chrono::microseconds(10));
        return played_.load(std::memory_order_acquire);
    }

    void reset() override
    {
        if (!stream_)
            return;
        Pa_AbortStream(stream_); // returns once the callback has stopped
        forgetQueue();
        Pa_StartStream(stream_);
    }

    void close() override
    {
        if (!stream_)
            return;
        Pa_AbortStream(stream_);
        Pa_CloseStream(stream_);
        stream_ = nullptr;
        forgetQueue();
    }

private:
    static constexpr std::uint64_t kCapacity = 256;
    struct Slot {
        const std::int16_t* samples = nullptr;
        int count = 0;
        BlockId id = 0;
    };

    // Every queued block done, nothing playing, position 0. The callback must not run.
    void forgetQueue()
    {
        tail_.store(head_.load());
        playing_ = Slot{};
        offset_ = 0;
        played_.store(0);
        finished_.store(lastId_);
        finishedBlock_.notify_all();
    }

    static int Play(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* self)
    {
        static_cast<PortAudioSoundOut*>(self)->Fill(static_cast<std::int16_t*>(output), static_cast<int>(frames));
        return paContinue;
    }

    void Fill(std::int16_t* out, int frames)
    {
        while (frames > 0) {
            if (!playing_.samples) {
                const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
                if (tail == head_.load(std::memory_order_acquire))
                    break;
                playing_ = slots_[tail % kCapacity];
                offset_ = 0;
            }
            const int n = std::min(frames, playing_.count - offset_);
            std::memcpy(out, playing_.samples + offset_, sizeof(std::int16_t) * n);
            out += n;
            frames -= n;
            offset_ += n;
            played_.fetch_add(n, std::memory_order_release);
            if (offset_ == playing_.count) {
                finished_.store(playing_.id, std::memory_order_release);
                tail_.fetch_add(1, std::memory_order_release);
                playing_ = Slot{};
                finishedBlock_.notify_all();
            }
        }
        if (frames > 0)
            std::memset(out, 0, sizeof(std::int16_t) * frames);
    }

    PaStream* stream_ = nullptr;
    std::array<Slot, kCapacity> slots_{};
    std::atomic<std::uint64_t> head_{0}; // written by the queuing thread
    std::atomic<std::uint64_t> tail_{0}; // written by the callback
    BlockId lastId_ = 0;
    std::atomic<BlockId> finished_{0};
    std::atomic<std::int64_t> played_{0};
    Slot playing_;   // callback only
    int offset_ = 0; // callback only
    std::mutex waitMutex_;
    std::condition_variable finishedBlock_;
};

}  // namespace

std::unique_ptr<SoundOut> createPortAudioSoundOut()
{
    if (!PortAudioHasOutput())
        return nullptr;
    return std::make_unique<PortAudioSoundOut>();
}

}  // namespace platform
