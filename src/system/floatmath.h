#pragma once
// Sine, exponentials and powers of 32-bit floats for the sound synthesis. They are evaluated with
// our own double-precision polynomials and rounded once to float, so the synthesised bytes depend
// neither on the C library's versions of these functions nor on what the compiler folds at build
// time: every build of the program makes the same sounds.

float f32_sin(float x);
float f32_exp(float x);
float f32_exp2(float x);
// For a base of zero or more (the synthesis never raises a negative number); NaN otherwise.
float f32_pow(float base, float exponent);
