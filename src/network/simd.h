// The few vector operations the network uses, named for what they do.
// Everything instruction-set specific stays in this file: on x86-64 128-bit
// forms for the SSE2/SSSE3 baseline and 256-bit forms for processors with
// AVX2; on 64-bit ARM the same 128-bit forms in NEON. The 128-bit forms
// behave alike, lane for lane, on both, so one kernel serves both.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define BRENVIK_SIMD_X86 1
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#elif defined(__aarch64__)
#define BRENVIK_SIMD_NEON 1
#include <arm_neon.h>
#endif

#if defined(BRENVIK_SIMD_X86)

namespace Brenvik::Eval::NNUE::Simd {

using Vec = __m128i;

// Number of values of each width in one vector.
constexpr int INT16_LANES = 8;
constexpr int BYTES = 16;

inline Vec load(const void* p) { return _mm_load_si128(static_cast<const Vec*>(p)); }
inline void store(void* p, Vec v) { _mm_store_si128(static_cast<Vec*>(p), v); }
inline Vec zero() { return _mm_setzero_si128(); }

// Wrapping 16-bit and 32-bit lane arithmetic.
inline Vec add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
inline Vec sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
inline Vec add32(Vec a, Vec b) { return _mm_add_epi32(a, b); }

// The same 32-bit pattern in every lane.
inline Vec broadcast32(int32_t v) { return _mm_set1_epi32(v); }
inline Vec broadcast16(int16_t v) { return _mm_set1_epi16(v); }

// Unsigned bytes of a times signed bytes of b, adjacent products summed into
// saturating signed 16-bit lanes.
inline Vec multiplyAddBytes(Vec unsignedBytes, Vec signedBytes) {
    return _mm_maddubs_epi16(unsignedBytes, signedBytes);
}
// Signed 16-bit lanes times b, adjacent products summed into 32-bit lanes.
inline Vec multiplyAddPairs(Vec a, Vec b) { return _mm_madd_epi16(a, b); }
// Adjacent 16-bit lanes summed into 32-bit lanes.
inline Vec sumPairs16(Vec a) { return _mm_madd_epi16(a, broadcast16(1)); }

// Narrowing with signed saturation: a's lanes first, then b's.
inline Vec pack32To16(Vec a, Vec b) { return _mm_packs_epi32(a, b); }
inline Vec pack16To8(Vec a, Vec b) { return _mm_packs_epi16(a, b); }
inline Vec shiftRight16(Vec a, int bits) { return _mm_srai_epi16(a, bits); }

// Negative signed bytes become 0, the rest stay: adding -128 with saturation
// pins every negative byte at -128, subtracting it again brings the others
// back and lifts the pinned ones to exactly 0.
inline Vec clampNegativeBytes(Vec a) {
    const Vec lowest = _mm_set1_epi8(-128);
    return _mm_subs_epi8(_mm_adds_epi8(a, lowest), lowest);
}

// The sum of the four 32-bit lanes.
inline int32_t sumLanes32(Vec a) {
    Vec high = _mm_shuffle_epi32(a, _MM_SHUFFLE(1, 0, 3, 2));
    Vec pairs = _mm_add_epi32(a, high);
    Vec swapped = _mm_shuffle_epi32(pairs, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_cvtsi128_si32(_mm_add_epi32(pairs, swapped));
}

// The 256-bit forms. Each carries the AVX2 target itself, so the program's
// baseline stays SSE2/SSSE3 and only code that the processor check lets run
// uses them. Every 128-bit half does what the 128-bit form does.
namespace Wide {

using Vec = __m256i;
constexpr int INT16_LANES = 16;
constexpr int BYTES = 32;

[[gnu::target("avx2")]] inline Vec load(const void* p) { return _mm256_load_si256(static_cast<const Vec*>(p)); }
[[gnu::target("avx2")]] inline void store(void* p, Vec v) { _mm256_store_si256(static_cast<Vec*>(p), v); }
[[gnu::target("avx2")]] inline Vec add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
[[gnu::target("avx2")]] inline Vec sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
[[gnu::target("avx2")]] inline Vec add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
[[gnu::target("avx2")]] inline Vec broadcast32(int32_t v) { return _mm256_set1_epi32(v); }
[[gnu::target("avx2")]] inline Vec multiplyAddBytes(Vec unsignedBytes, Vec signedBytes) {
    return _mm256_maddubs_epi16(unsignedBytes, signedBytes);
}
[[gnu::target("avx2")]] inline Vec sumPairs16(Vec a) { return _mm256_madd_epi16(a, _mm256_set1_epi16(1)); }

// Narrowing with signed saturation; unlike the 128-bit form it works on each
// 128-bit half, so the 64-bit quarters come out as a0 b0 a1 b1.
[[gnu::target("avx2")]] inline Vec pack16To8(Vec a, Vec b) { return _mm256_packs_epi16(a, b); }
// Quarters a0 b0 a1 b1 put back in the order a0 a1 b0 b1.
[[gnu::target("avx2")]] inline Vec orderQuarters(Vec v) { return _mm256_permute4x64_epi64(v, 0xD8); }
// Negative signed bytes become 0, the rest stay.
[[gnu::target("avx2")]] inline Vec clampNegativeBytes(Vec a) { return _mm256_max_epi8(a, _mm256_setzero_si256()); }

}  // namespace Wide

}  // namespace Brenvik::Eval::NNUE::Simd

#elif defined(BRENVIK_SIMD_NEON)

namespace Brenvik::Eval::NNUE::Simd {

// Bytes are the common currency; each operation views them as the lanes it
// works on (the views cost no instruction).
using Vec = int8x16_t;

constexpr int INT16_LANES = 8;
constexpr int BYTES = 16;

inline int16x8_t as16(Vec v) { return vreinterpretq_s16_s8(v); }
inline int32x4_t as32(Vec v) { return vreinterpretq_s32_s8(v); }
inline Vec bytes(int16x8_t v) { return vreinterpretq_s8_s16(v); }
inline Vec bytes(int32x4_t v) { return vreinterpretq_s8_s32(v); }

inline Vec load(const void* p) { return vld1q_s8(static_cast<const int8_t*>(p)); }
inline void store(void* p, Vec v) { vst1q_s8(static_cast<int8_t*>(p), v); }
inline Vec zero() { return vdupq_n_s8(0); }

inline Vec add16(Vec a, Vec b) { return bytes(vaddq_s16(as16(a), as16(b))); }
inline Vec sub16(Vec a, Vec b) { return bytes(vsubq_s16(as16(a), as16(b))); }
inline Vec add32(Vec a, Vec b) { return bytes(vaddq_s32(as32(a), as32(b))); }

inline Vec broadcast32(int32_t v) { return bytes(vdupq_n_s32(v)); }
inline Vec broadcast16(int16_t v) { return bytes(vdupq_n_s16(v)); }

// Unsigned bytes of a times signed bytes of b, adjacent products summed into
// saturating signed 16-bit lanes: every product fits 16 bits, the pair sum is
// formed in 32 bits and narrowed with saturation, as the x86 instruction does.
inline Vec multiplyAddBytes(Vec unsignedBytes, Vec signedBytes) {
    const uint8x16_t u = vreinterpretq_u8_s8(unsignedBytes);
    const int16x8_t low = vmulq_s16(vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(u))),
                                    vmovl_s8(vget_low_s8(signedBytes)));
    const int16x8_t high = vmulq_s16(vreinterpretq_s16_u16(vmovl_high_u8(u)), vmovl_high_s8(signedBytes));
    return bytes(vcombine_s16(vqmovn_s32(vpaddlq_s16(low)), vqmovn_s32(vpaddlq_s16(high))));
}
// Signed 16-bit lanes times b, adjacent products summed into 32-bit lanes.
inline Vec multiplyAddPairs(Vec a, Vec b) {
    const int32x4_t low = vmull_s16(vget_low_s16(as16(a)), vget_low_s16(as16(b)));
    const int32x4_t high = vmull_high_s16(as16(a), as16(b));
    return bytes(vpaddq_s32(low, high));
}
// Adjacent 16-bit lanes summed into 32-bit lanes.
inline Vec sumPairs16(Vec a) { return bytes(vpaddlq_s16(as16(a))); }

// Narrowing with signed saturation: a's lanes first, then b's.
inline Vec pack32To16(Vec a, Vec b) { return bytes(vcombine_s16(vqmovn_s32(as32(a)), vqmovn_s32(as32(b)))); }
inline Vec pack16To8(Vec a, Vec b) { return vcombine_s8(vqmovn_s16(as16(a)), vqmovn_s16(as16(b))); }
// An arithmetic shift: a left shift by a negative count shifts right.
inline Vec shiftRight16(Vec a, int bits) { return bytes(vshlq_s16(as16(a), vdupq_n_s16(int16_t(-bits)))); }

// Negative signed bytes become 0, the rest stay.
inline Vec clampNegativeBytes(Vec a) { return vmaxq_s8(a, vdupq_n_s8(0)); }

// The sum of the four 32-bit lanes.
inline int32_t sumLanes32(Vec a) { return vaddvq_s32(as32(a)); }

}  // namespace Brenvik::Eval::NNUE::Simd

#endif
