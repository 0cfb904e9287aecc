// Preloaded into the program by the tests: when the program creates its
// OpenAL context, writes the device's mixing rate and update rate
// (ALC_FREQUENCY, ALC_REFRESH) to the file named by MAQAM_ALC_PROBE, as
// "<frequency> <refresh>". Their quotient is the number of frames the device
// mixes per period: what its buffering really is, whatever OpenAL Soft logs.
#include <AL/alc.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

extern "C" ALCcontext* alcCreateContext(ALCdevice* device, const ALCint* attributes) {
    using Create = ALCcontext* (*)(ALCdevice*, const ALCint*);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "alcCreateContext"));
    ALCcontext* context = real(device, attributes);
    const char* path = std::getenv("MAQAM_ALC_PROBE");
    if (!context || !path) return context;
    ALCint frequency = 0, refresh = 0;
    alcGetIntegerv(device, ALC_FREQUENCY, 1, &frequency);
    alcGetIntegerv(device, ALC_REFRESH, 1, &refresh);
    if (std::FILE* out = std::fopen(path, "w")) {
        std::fprintf(out, "%d %d\n", frequency, refresh);
        std::fclose(out);
    }
    return context;
}
