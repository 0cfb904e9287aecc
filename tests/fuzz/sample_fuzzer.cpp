// libFuzzer target: any bytes at all, read as the instrument reads piano.wav.
// A usable result must be a sound the instrument can play.
#include "sound/sample.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const Sample sample = decodeSample(data, size);
    const bool consistent =
        sample.usable()
            ? !sample.samples.empty() && sample.reason.empty() && sample.rate >= min_sample_rate &&
                  sample.rate <= max_sample_rate &&
                  sample.samples.size() <= std::size_t{sample.rate} * max_sample_seconds
            : sample.samples.empty() && !sample.reason.empty();
    if (!consistent) std::abort();
    return 0;
}
