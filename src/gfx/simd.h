#pragma once
// The build targets processors without AVX2; the few loops that gain from it check at run time.

#ifdef __x86_64__
inline bool cpu_has_avx2() {
    static const bool yes = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return yes;
}
#else
inline bool cpu_has_avx2() { return false; }
#endif
