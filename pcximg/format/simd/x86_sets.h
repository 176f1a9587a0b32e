// The instruction sets the x86 block operations are compiled for, one
// function at a time, so that the rest of the program runs on any x86-64.
#pragma once

#include <immintrin.h>

// GCC 12's AVX-512 headers start every "undefined" register as a copy of
// itself, which its own warning then reports from each inlined use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define AVX2_SET "avx2,bmi,bmi2"
#define AVX512_SET "avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2"
