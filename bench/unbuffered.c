/* Bench only, preloaded into the program: the files named by MAQAM_UNBUFFERED
 * are opened without stdio buffering, so each period OpenAL Soft's wave
 * backend mixes reaches the reader the moment it is written. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

FILE* fopen(const char* path, const char* mode) {
    static FILE* (*real)(const char*, const char*);
    if (!real) real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen");
    FILE* file = real(path, mode);
    const char* unbuffered = getenv("MAQAM_UNBUFFERED");
    if (file && unbuffered && strcmp(path, unbuffered) == 0) setvbuf(file, NULL, _IONBF, 0);
    return file;
}
