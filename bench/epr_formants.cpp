// The EpR estimate's first two resonances against the formants of fresh material, run by hand:
//   build/bench/bench/epr_formants [--frames] [--list] [--only text] [--file sound.wav ceiling]... [folder]
// Makes sustained /a e i o u/ of espeak-ng voices other than the demo singer's (a man's and a woman's at two
// pitches each, and a second man's and woman's held out as a check), pitched by sox and made 44.1 kHz, and
// numpy source-filter vowels of known formants (tests/peers/synthetic_vowel.py; other vowels at other pitches
// held out as a check) into the folder (default: a
// new one under the system's temporary folder); analyses each with the singer-database preset; estimates the
// voiced region as a stationary region (the first and the last voiced frame modelled on their own first),
// or with --frames every voiced frame on its own; and prints, per file and overall, the relative errors of
// the first two resonances against Praat's To Formant (burg; 5 formants up to 5000 Hz for men, 5500 Hz for
// women, 25 ms window) over the middle 60 % of the voiced frames and over all of them, against the truth for
// the synthetic vowels, and the frames that hold two resonances on one peak of the shape. --list adds a line
// per frame; --only keeps the files whose name holds the text; --file measures a sound file of one's own
// against Praat with the ceiling given (Hz), alone. Needs espeak-ng, sox, praat and python3 with numpy.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "smsmodel/EpRFormantCheck.h"
#include "smsmodel/StaticInit.h"

namespace fs = std::filesystem;
using namespace eprformants;

namespace {

std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool Run(const std::vector<std::string>& argv, std::string* out)
{
    std::string command;
    for (const std::string& a : argv)
        command += Quote(a) + " ";
    command += "2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (out)
            out->append(buffer, got);
    const int status = pclose(pipe);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An espeak-ng voice at one pitch: the espeak-ng pitch setting and sox's shift in cents that give it.
struct SungSet {
    const char* group; // "dev" or "check"
    const char* voice;
    int espeakPitch;
    int cents;
    double ceiling; // Praat's formant ceiling
};

// About 111, 166, 181 and 241 Hz; held out: 110, 152, 178 and 242 Hz.
const SungSet kSung[] = {
    {"dev", "de+m1", 70, 11, 5000},  {"dev", "de+m1", 99, 138, 5000}, {"dev", "it+f4", 50, 70, 5500},
    {"dev", "it+f4", 80, -10, 5500}, {"check", "es+m3", 60, 0, 5000}, {"check", "es+m3", 90, 0, 5000},
    {"check", "pt+f2", 45, 0, 5500}, {"check", "pt+f2", 75, 0, 5500},
};

struct SyntheticSet {
    const char* name;
    std::vector<Formant> formants;
};

// Average formants of men's and women's vowels, with F3 to F5.
const SyntheticSet kMen[] = {
    {"a", {{730, 80}, {1090, 90}, {2440, 120}, {3300, 200}, {3750, 250}}},
    {"e", {{530, 70}, {1840, 100}, {2480, 120}, {3300, 200}, {3750, 250}}},
    {"i", {{270, 60}, {2290, 100}, {3010, 150}, {3500, 200}, {4000, 250}}},
    {"o", {{570, 70}, {840, 80}, {2410, 120}, {3300, 200}, {3750, 250}}},
    {"u", {{300, 60}, {870, 80}, {2240, 120}, {3300, 200}, {3750, 250}}},
};
const SyntheticSet kWomen[] = {
    {"a", {{850, 90}, {1220, 100}, {2810, 150}, {3900, 200}, {4500, 250}}},
    {"e", {{610, 80}, {2330, 110}, {2990, 150}, {3900, 200}, {4500, 250}}},
    {"i", {{310, 60}, {2790, 110}, {3310, 150}, {3900, 200}, {4500, 250}}},
    {"o", {{590, 80}, {920, 90}, {2710, 150}, {3900, 200}, {4500, 250}}},
    {"u", {{370, 70}, {950, 90}, {2670, 150}, {3900, 200}, {4500, 250}}},
};

// Held out: other vowels (/I E ae A U/ of men, /i I E O u/ of women, about Hillenbrand's averages) with other
// bandwidths, at other pitches.
const SyntheticSet kCheckMen[] = {
    {"I", {{430, 50}, {2030, 90}, {2680, 140}, {3400, 200}, {3900, 250}}},
    {"E", {{580, 60}, {1800, 110}, {2600, 140}, {3400, 200}, {3900, 250}}},
    {"ae", {{660, 90}, {1720, 120}, {2410, 150}, {3400, 200}, {3900, 250}}},
    {"A", {{770, 100}, {1330, 110}, {2520, 150}, {3400, 200}, {3900, 250}}},
    {"U", {{470, 50}, {1120, 70}, {2430, 130}, {3400, 200}, {3900, 250}}},
};
const SyntheticSet kCheckWomen[] = {
    {"i", {{440, 50}, {2760, 120}, {3370, 160}, {4100, 200}, {4700, 250}}},
    {"I", {{480, 60}, {2370, 110}, {3050, 160}, {4100, 200}, {4700, 250}}},
    {"E", {{730, 90}, {2060, 110}, {2980, 160}, {4100, 200}, {4700, 250}}},
    {"O", {{780, 100}, {1140, 90}, {2820, 160}, {4100, 200}, {4700, 250}}},
    {"u", {{460, 50}, {1100, 80}, {2740, 160}, {4100, 200}, {4700, 250}}},
};

} // namespace

int main(int argc, char** argv)
{
    Estimation how = Estimation::StationaryRegion;
    bool list = false;
    fs::path folder;
    std::string only;
    std::vector<std::pair<std::string, double>> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frames")
            how = Estimation::EachFrame;
        else if (a == "--list")
            list = true;
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--file" && i + 2 < argc) {
            files.emplace_back(argv[i + 1], std::atof(argv[i + 2]));
            i += 2;
        }
        else
            folder = a;
    }
    if (folder.empty()) {
        char name[] = "/tmp/epr-formants-XXXXXX";
        if (!mkdtemp(name))
            return 1;
        folder = name;
    }
    fs::create_directories(folder);
    const fs::path source = LUMEROS_SOURCE_DIR;
    const std::string praatScript = (source / "tests/peers/praat_formants.praat").string();
    const std::string synthScript = (source / "tests/peers/synthetic_vowel.py").string();
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const CStaticInit init;

    std::map<std::string, Errors> middle, whole;
    auto measure = [&](const std::string& group, const std::string& name, const fs::path& wav, double ceiling,
                       const Formant* truth) {
        std::vector<Reading> readings;
        double period = 0;
        if (!EstimateVowel(wav.string(), how, &readings, &period)) {
            std::printf("%s: no estimate\n", name.c_str());
            return;
        }
        if (truth) {
            ReferToTruth(&readings, truth[0].centre, truth[1].centre);
            // Praat's own F1 and F2 against the truth on the same frames.
            const std::vector<Reference> praat = PraatFormants(Run, praatScript, wav.string(), period, ceiling);
            std::vector<Reading> peer;
            for (Reading r : readings)
                if (ReferenceAt(praat, r.time, period, &r.f1, &r.f2)) {
                    r.onePeak = false;
                    peer.push_back(r);
                }
            Errors pm, pw;
            pm.Add(peer, true);
            pw.Add(peer, false);
            middle["praat " + group].Add(pm);
            whole["praat " + group].Add(pw);
        } else
            ReferToTrack(&readings, PraatFormants(Run, praatScript, wav.string(), period, ceiling), period);
        Errors m, w;
        m.Add(readings, true);
        w.Add(readings, false);
        double pitch = 0;
        for (const Reading& r : readings)
            pitch += r.pitch / static_cast<double>(readings.size());
        std::printf("%s  (%.0f Hz)\n", m.Line(name).c_str(), pitch);
        if (list)
            for (const Reading& r : readings)
                std::printf("   %6.3f %s %6.1f Hz  F1 %6.0f (%6.0f)  F2 %6.0f (%6.0f) %s  [%s]\n", r.time,
                            r.middle ? "m" : " ", r.pitch, r.f1, r.ref1, r.f2, r.ref2, r.onePeak ? "ONE PEAK" : "",
                            r.resonances.c_str());
        middle[group].Add(m);
        whole[group].Add(w);
    };

    for (const auto& [file, ceiling] : files)
        measure("file", fs::path(file).filename().string(), file, ceiling, nullptr);
    for (const SungSet& s : kSung)
        for (char vowel : {'a', 'e', 'i', 'o', 'u'}) {
            const std::string name = std::string(s.voice) + "-" + std::to_string(s.espeakPitch) + "-" + vowel;
            if (!files.empty() || name.find(only) == std::string::npos)
                continue;
            const fs::path wav = folder / (name + ".wav");
            if (!fs::exists(wav) &&
                !MakeSungVowel(Run, folder.string(), s.voice, vowel, s.espeakPitch, s.cents, wav.string())) {
                std::printf("%s: espeak-ng or sox failed\n", name.c_str());
                continue;
            }
            measure(s.group, name, wav, s.ceiling, nullptr);
        }
    const struct {
        const char* group;
        const char* prefix;
        const SyntheticSet* sets;
        std::vector<double> pitches;
    } synthetic[] = {{"synthetic", "syn-m", kMen, {110, 165}},
                     {"synthetic", "syn-w", kWomen, {180, 240}},
                     {"synthetic-check", "syc-m", kCheckMen, {100, 125, 150}},
                     {"synthetic-check", "syc-w", kCheckWomen, {200, 220, 250}}};
    for (const auto& kind : synthetic)
        for (double f0 : kind.pitches)
            for (int v = 0; v < 5; ++v) {
                const SyntheticSet& s = kind.sets[v];
                const std::string name = std::string(kind.prefix) + std::to_string(static_cast<int>(f0)) + "-" + s.name;
                if (!files.empty() || name.find(only) == std::string::npos)
                    continue;
                const fs::path wav = folder / (name + ".wav");
                if (!fs::exists(wav) &&
                    !MakeSyntheticVowel(Run, python, synthScript, f0, 1.5, s.formants, wav.string())) {
                    std::printf("%s: synthesis failed\n", name.c_str());
                    continue;
                }
                measure(kind.group, name, wav, kind.prefix[4] == 'm' ? 5000 : 5500, s.formants.data());
            }

    std::printf("\nmiddle 60 %% of the voiced frames:\n");
    for (const auto& [group, e] : middle)
        std::printf("%s\n", e.Line(group).c_str());
    std::printf("all voiced frames:\n");
    for (const auto& [group, e] : whole)
        std::printf("%s\n", e.Line(group).c_str());
    std::printf("material in %s\n", folder.c_str());
    return 0;
}
