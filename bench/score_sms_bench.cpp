// A 5-minute MIDI melody with lyrics (600 notes of 0.5 s) converted to an SMS file as "Create SMS from
// midi file..." does: the file and its lyric notes read, the track built and saved (target under 100 ms).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "recognition/PhoneticDictionary.h"
#include "score/MidiFile.h"
#include "score/MidiLyricNoteList.h"
#include "score/MidiLyricNoteReader.h"
#include "score/MidiSmsBuilder.h"
#include "smsmodel/SmsFile.h"
#include "support/UnitDictionary.h"

namespace {

std::string Vlv(uint32_t value)
{
    std::string out(1, static_cast<char>(value & 0x7F));
    while (value >>= 7)
        out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    return out;
}

// Tempo 500000, 480 ticks per quarter: 240 ticks per note, a rest of 60 ticks after every eighth note.
std::string Melody()
{
    std::string body;
    const char* const lyrics[] = {"la", "li", "lo", "lu"};
    for (int i = 0; i < 600; ++i) {
        const std::string lyric = lyrics[i % 4];
        const int key = 60 + (i * 5) % 12;
        body += Vlv(i % 8 == 0 && i > 0 ? 60 : 0) + "\xFF\x05" + static_cast<char>(lyric.size()) + lyric;
        body += Vlv(0) + static_cast<char>(0x90) + static_cast<char>(key) + static_cast<char>(90);
        body += Vlv(240) + static_cast<char>(0x80) + static_cast<char>(key) + static_cast<char>(0);
    }
    body += std::string("\x00\xFF\x2F\x00", 4);
    std::string file("MThd\0\0\0\x06\0\0\0\x01\x01\xE0", 14);
    const size_t n = body.size();
    file += "MTrk";
    for (int shift : {24, 16, 8, 0})
        file += static_cast<char>((n >> shift) & 0xFF);
    return file + body;
}

void BM_MidiMelodyToSmsFile(benchmark::State& state)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "lumeros_score_sms_bench";
    std::filesystem::create_directories(dir);
    const std::string midi = (dir / "melody.mid").string(), sms = (dir / "melody.sms").string();
    std::ofstream(midi, std::ios::binary) << Melody();
    CPhoneticDictionary dictionary;
    testsupport::AddUnits(dictionary, {{"la"}, {"li"}, {"lo"}, {"lu"}, {"SILENCE"}});
    for (auto _ : state) {
        CMidiFile file;
        file.Read(midi.c_str());
        CMidiLyricNoteList notes;
        CMidiLyricNoteReader reader(midi.c_str(), &notes);
        reader.Read();
        std::unique_ptr<CSmsFile> out;
        CMidiSmsBuilder::Build(notes, file.GetTempoMap(CMidiTempoMap::kSecondsPerTick), &dictionary, &out);
        out->Save(sms.c_str(), 0, nullptr, 0, nullptr, 1, 0xFFFFFFFFu);
        benchmark::DoNotOptimize(out);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MidiMelodyToSmsFile)->Unit(benchmark::kMillisecond);

} // namespace
