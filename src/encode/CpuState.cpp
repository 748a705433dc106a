/*
 * On x86 processors with AVX, this clears the upper register halves.
 */
#include "encode/CpuState.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tilvane {
namespace {

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) void zeroUpperHalves()
{
    _mm256_zeroupper();
}
#endif

} // namespace

void leaveAvxState()
{
#if defined(__x86_64__) || defined(__i386__)
    // Checked once per process.
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        zeroUpperHalves();
#endif
}

} // namespace tilvane
