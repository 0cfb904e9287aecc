/* Bench only, preloaded into the program. The file named by MAQAM_UNBUFFERED
 * (where OpenAL Soft's wave backend writes the mixed sound) is opened without
 * stdio buffering, so each period reaches the reader as it is written, and
 * the CLOCK_MONOTONIC time and byte count of every write to it are kept and
 * written at exit to MAQAM_WRITE_TIMES, one "<ns> <bytes so far>" line each:
 * when the mixer handed over each period. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { max_writes = 1 << 20 };
static FILE* watched;
static long long times[max_writes];
static long long totals[max_writes];
static long long written;
static int count;

FILE* fopen(const char* path, const char* mode) {
    static FILE* (*real)(const char*, const char*);
    if (!real) real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen");
    FILE* file = real(path, mode);
    const char* unbuffered = getenv("MAQAM_UNBUFFERED");
    if (file && unbuffered && strcmp(path, unbuffered) == 0) {
        setvbuf(file, NULL, _IONBF, 0);
        watched = file;
    }
    return file;
}

size_t fwrite(const void* data, size_t size, size_t n, FILE* file) {
    static size_t (*real)(const void*, size_t, size_t, FILE*);
    if (!real) real = (size_t (*)(const void*, size_t, size_t, FILE*)) dlsym(RTLD_NEXT, "fwrite");
    const size_t done = real(data, size, n, file);
    if (file == watched && count < max_writes) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        written += (long long)(done * size);
        times[count] = now.tv_sec * 1000000000LL + now.tv_nsec;
        totals[count++] = written;
    }
    return done;
}

__attribute__((destructor)) static void writeTimes(void) {
    const char* path = getenv("MAQAM_WRITE_TIMES");
    FILE* out = path && count ? fopen(path, "w") : NULL;
    if (!out) return;
    for (int i = 0; i < count; ++i) fprintf(out, "%lld %lld\n", times[i], totals[i]);
    fclose(out);
}
