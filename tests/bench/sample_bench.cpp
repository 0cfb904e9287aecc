// Benchmark of the sample reader: for each file given, the time to read it
// (mean of many runs) and the most heap it held at once, counted by wrapping
// the C allocator for this process (libsndfile and its codecs included).
// Usage: sample_bench FILE...   (scripts/bench-sample.sh runs it on the corpus)
#include "sound/sample.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
}

namespace {
std::size_t live = 0, peak = 0;

void count(void* p) {
    if (!p) return;
    live += malloc_usable_size(p);
    if (live > peak) peak = live;
}
void uncount(void* p) {
    if (p) live -= malloc_usable_size(p);
}
}  // namespace

extern "C" {
void* malloc(std::size_t n) {
    void* p = __libc_malloc(n);
    count(p);
    return p;
}
void* calloc(std::size_t n, std::size_t size) {
    void* p = __libc_calloc(n, size);
    count(p);
    return p;
}
void* realloc(void* old, std::size_t n) {
    uncount(old);
    void* p = __libc_realloc(old, n);
    count(p ? p : old);
    return p;
}
void free(void* p) {
    uncount(p);
    __libc_free(p);
}
}

int main(int argc, char** argv) {
    std::printf("%-34s %10s %12s  %s\n", "file", "time (ms)", "peak heap", "result");
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
        const std::string name = std::string(argv[i]).substr(std::string(argv[i]).find_last_of('/') + 1);

        const std::size_t before = live;
        peak = live;
        Sample sample = decodeSample(bytes.data(), bytes.size());
        const std::size_t heap = peak - before;

        const int runs = bytes.size() > 100000 ? 20 : 500;
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < runs; ++r) sample = decodeSample(bytes.data(), bytes.size());
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("%-34s %10.3f %9zu kB  %s\n", name.c_str(), took.count() / runs, (heap + 1023) / 1024,
                    sample.usable() ? ("usable, " + std::to_string(sample.samples.size()) + " frames").c_str()
                                    : sample.reason.c_str());
    }
}
