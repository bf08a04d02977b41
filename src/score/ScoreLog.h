// Diagnostic lines of the score side: the score container, the score readers and the MIDI file
// object print their notices as text lines (array errors on the error stream). They go to the
// process's standard output and standard error unless a sink is installed, as tests do to read them.
// Trace lines (what a reader is doing, not what went wrong) reach only an installed sink.
#pragma once

#include <functional>
#include <string>

namespace scorelog {

enum class Stream { Out, Err, Trace };

// Receives each piece of text as written (line ends included).
using Sink = std::function<void(Stream, const std::string&)>;

// Installs a sink; an empty one restores standard output and standard error.
void SetSink(Sink sink);

void Write(Stream stream, const std::string& text);
// printf-style text, at most 1,023 characters.
void Printf(Stream stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Collects everything written while it lives (the previous sink comes back afterwards).
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }
    const std::string& Trace() const { return trace_; }
    void Clear()
    {
        out_.clear();
        err_.clear();
        trace_.clear();
    }

private:
    std::string out_;
    std::string err_;
    std::string trace_;
    Sink previous_;
};

} // namespace scorelog
