// Bench: what the mixer's resampling costs, and how clean it keeps the top
// notes. Loads the piano sample and, for each resampler the mixer can use
// (its own interpolator's kernels, libsamplerate's converters) or the ones
// named in ONLY (comma-separated, e.g. sinc8,sinc_fastest), mixes VOICES
// voices at once (the 26 Rast keys, their raised tones, then MIDI notes from
// C3 up: the heavy-play load), each struck again whenever its
// sample runs out, for SECONDS of sound at 48 kHz in 128-frame periods.
// Prints the CPU time per second of sound, as % of one core. With a folder
// given, also writes there the top notes (F6 and F#6, the sample 4 and 4.24
// times faster) played alone by each converter, as WAV files to measure
// (bench/top_notes_db.py); FOLDER "-" writes none.
//
//   resampler_bench SAMPLE [VOICES] [SECONDS] [FOLDER] [RATE] [ONLY]
#include "music/data.h"
#include "music/instrument.h"
#include "sound/mixer.h"
#include "sound/sample.h"

#include <samplerate.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

double output_rate = 48000;
constexpr int period = 128;

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// The pitches of the heavy-play load, as factors of the sample's speed.
std::vector<double> loadPitches(int voices) {
    Instrument instrument;
    std::vector<double> hz;
    for (const KeyTuning& key : instrument.keys()) hz.push_back(key.frequency);
    for (const KeyTuning& key : instrument.keys()) hz.push_back(key.raisedFrequency);
    for (int note = 48; static_cast<int>(hz.size()) < voices; ++note)
        hz.push_back(440.0 * std::pow(2.0, (note - 69) / 12.0));
    hz.resize(voices);
    std::vector<double> pitches;
    for (const double f : hz) pitches.push_back(f / double{sample_frequency});
    return pitches;
}

double cpuPercent(const Sample& sample, int converter, const std::vector<double>& pitches, double seconds) {
    Mixer mixer(sample.samples, sample.rate, static_cast<int>(pitches.size()), converter);
    mixer.setOutputRate(output_rate);
    std::vector<float> left(period), right(period);
    const double began = cpuSeconds();
    for (long done = 0; done < seconds * output_rate; done += period) {
        for (int voice = 0; voice < mixer.voiceCount(); ++voice)
            if (!mixer.sounding(voice)) mixer.start(voice, pitches[voice], 0.2f);
        mixer.render(left.data(), right.data(), period);
    }
    return 100.0 * (cpuSeconds() - began) / seconds;
}

void writeTopNote(const Sample& sample, int converter, double pitch, const std::string& path) {
    Mixer mixer(sample.samples, sample.rate, 1, converter);
    mixer.setOutputRate(output_rate);
    mixer.start(0, pitch, 1.0f);
    std::vector<float> left(period), right(period), sound;
    for (int done = 0; done < output_rate * 1.5; done += period) {
        mixer.render(left.data(), right.data(), period);
        sound.insert(sound.end(), left.begin(), left.end());
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(output_rate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return;
    sf_write_float(file, sound.data(), static_cast<sf_count_t>(sound.size()));
    sf_close(file);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: resampler_bench SAMPLE [VOICES] [SECONDS] [FOLDER] [RATE] [ONLY]\n");
        return 2;
    }
    const Sample sample = loadSample(argv[1]);
    if (!sample.usable()) {
        std::fprintf(stderr, "%s\n", sampleProblemLine(argv[1], sample).c_str());
        return 2;
    }
    const int voices = argc > 2 ? std::atoi(argv[2]) : 84;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 10;
    if (argc > 5) output_rate = std::atof(argv[5]);
    const std::vector<double> pitches = loadPitches(voices);
    const struct {
        int type;
        const char* name;
    } converters[] = {{Mixer::own_sinc, "sinc8"},
                      {Mixer::own_cubic, "cubic"},
                      {SRC_SINC_FASTEST, "sinc_fastest"},
                      {SRC_SINC_MEDIUM_QUALITY, "sinc_medium"},
                      {SRC_SINC_BEST_QUALITY, "sinc_best"},
                      {SRC_LINEAR, "linear"}};
    std::printf("%d voices, %.0f s at %.0f Hz in %d-frame periods\n", voices, seconds, output_rate, period);
    const std::string only = argc > 6 ? "," + std::string(argv[6]) + "," : "";
    for (const auto& converter : converters) {
        if (!only.empty() && only.find("," + std::string(converter.name) + ",") == std::string::npos) continue;
        std::printf("%-13s %6.1f %% of a core\n", converter.name,
                    cpuPercent(sample, converter.type, pitches, seconds));
        std::fflush(stdout);
        if (argc > 4 && std::string(argv[4]) != "-") {
            const double semitone = std::pow(2.0, 1 / 12.0);
            writeTopNote(sample, converter.type, 4.0, std::string(argv[4]) + "/" + converter.name + "-F6.wav");
            writeTopNote(sample, converter.type, 4.0 * semitone,
                         std::string(argv[4]) + "/" + converter.name + "-F#6.wav");
        }
    }
    return 0;
}
