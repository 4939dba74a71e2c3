// MT19937, the Mersenne Twister of Matsumoto and Nishimura in the form of
// their reference code mt19937ar: 624 words of state, seeded by
// init_genrand or init_by_array, 32-bit draws and the usual conversions to
// doubles. A state that is drawn from before any seeding seeds itself with
// 5489.
//
// Two independent generators share these operation names:
//  - the C++ set below (global namespace), whose state the k-means++ seeding
//    draws from and reseeds;
//  - a C-linkage set with a state of its own, for C callers. C sees it under
//    the plain names; C++ sees it in namespace mt19937ar.
//
// Neither state is guarded: calls that seed or draw from the same set must not
// overlap.
#pragma once

#ifdef __cplusplus

// Seeds the state from one 32-bit value (the low 32 bits of s).
void init_genrand(unsigned long s);
// Seeds the state from an array of 32-bit values. A key length below 1 (or a
// null key) seeds as an empty key: only the fixed mixing steps run.
void init_by_array(unsigned long init_key[], int key_length);
// The next 32-bit draw, in [0, 2^32 - 1].
unsigned long genrand_int32(void);
// The next draw shifted right by 1, in [0, 2^31 - 1].
long genrand_int31(void);
// draw / (2^32 - 1), in [0, 1].
double genrand_real1(void);
// draw / 2^32, in [0, 1).
double genrand_real2(void);
// (draw + 0.5) / 2^32, in (0, 1).
double genrand_real3(void);
// (a * 2^26 + b) / 2^53 from two draws, a = first >> 5, b = second >> 6: [0, 1)
// with 53-bit resolution.
double genrand_res53(void);
// draw times the double nearest 1 / (2^32 - 1); the same value as genrand_real1.
double genrand_double(void);

namespace mt19937ar {
extern "C" {
#endif

void init_genrand(unsigned long s);
void init_by_array(unsigned long init_key[], int key_length);
unsigned long genrand_int32(void);
long genrand_int31(void);
double genrand_real1(void);
double genrand_real2(void);
double genrand_real3(void);
double genrand_res53(void);
double genrand_double(void);

#ifdef __cplusplus
}  // extern "C"
}  // namespace mt19937ar
#endif
