#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The two lanes' registers: SSE2 on x86 (always there on x86-64), NEON's 128-bit registers on
// 64-bit ARM (always there on aarch64), two plain doubles elsewhere.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define KELVANE_LANE2_SSE2 1
 #define KELVANE_LANE2_NEON 0
#elif defined(__aarch64__) && defined(__ARM_NEON)
 #include <arm_neon.h>
 #define KELVANE_LANE2_SSE2 0
 #define KELVANE_LANE2_NEON 1
#else
 #define KELVANE_LANE2_SSE2 0
 #define KELVANE_LANE2_NEON 0
#endif

// KELVANE_UNROLL before a loop of a few independent chains unrolls it fully, so that the chains'
// instructions interleave and their values stay in registers.
#if defined(__clang__)
 #define KELVANE_UNROLL _Pragma ("unroll")
#elif defined(__GNUC__)
 #define KELVANE_UNROLL _Pragma ("GCC unroll 8")
#else
 #define KELVANE_UNROLL
#endif

// Forces inlining where a loop must see through a call to keep its states in registers
// (KELVANE_INLINE_LAMBDA after a lambda's parameter list).
#if defined(__GNUC__) || defined(__clang__)
 #define KELVANE_INLINE inline __attribute__ ((always_inline))
 #define KELVANE_INLINE_LAMBDA __attribute__ ((always_inline))
 #define KELVANE_COLD __attribute__ ((noinline, cold))
#elif defined(_MSC_VER)
 #define KELVANE_INLINE __forceinline
 #define KELVANE_INLINE_LAMBDA [[msvc::forceinline]]
 #define KELVANE_COLD __declspec(noinline)
#else
 #define KELVANE_INLINE inline
 #define KELVANE_INLINE_LAMBDA
 #define KELVANE_COLD
#endif

// Left and right as the two lanes of one value. Every operation is the plain IEEE double
// operation on each lane (one vector instruction on SSE2 and NEON, two scalar operations
// elsewhere), so a stage written with Lane2 computes on each channel exactly what the scalar
// formula would. Only +, -, *, / and exact bit operations are offered: no fused or reassociated
// arithmetic (on NEON the compiler writes the products and sums as vector expressions, which
// -ffp-contract=off keeps from being fused).
namespace kelvane::dsp
{
struct Lane2
{
#if KELVANE_LANE2_SSE2
    __m128d v;

    Lane2() noexcept : v (_mm_setzero_pd()) {}
    explicit Lane2 (__m128d x) noexcept : v (x) {}
    Lane2 (double l, double r) noexcept : v (_mm_set_pd (r, l)) {}
    static Lane2 broadcast (double x) noexcept { return Lane2 (_mm_set1_pd (x)); }
    static Lane2 load (const double* p) noexcept { return Lane2 (_mm_loadu_pd (p)); }
    // p aligned to 16 bytes (lets the compiler use it as an operand directly).
    static Lane2 loadAligned (const double* p) noexcept { return Lane2 (_mm_load_pd (p)); }
    void store (double* p) const noexcept { _mm_storeu_pd (p, v); }
    double left() const noexcept { return _mm_cvtsd_f64 (v); }
    double right() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }
    // The lanes exchanged (left becomes right).
    Lane2 swapped() const noexcept { return Lane2 (_mm_shuffle_pd (v, v, 1)); }

    friend Lane2 operator+ (Lane2 a, Lane2 b) noexcept { return Lane2 (_mm_add_pd (a.v, b.v)); }
    friend Lane2 operator- (Lane2 a, Lane2 b) noexcept { return Lane2 (_mm_sub_pd (a.v, b.v)); }
    friend Lane2 operator* (Lane2 a, Lane2 b) noexcept { return Lane2 (_mm_mul_pd (a.v, b.v)); }
    friend Lane2 operator/ (Lane2 a, Lane2 b) noexcept { return Lane2 (_mm_div_pd (a.v, b.v)); }
    // Sign flip (exact).
    friend Lane2 operator- (Lane2 a) noexcept { return Lane2 (_mm_xor_pd (a.v, _mm_set1_pd (-0.0))); }
#elif KELVANE_LANE2_NEON
    float64x2_t v;

    Lane2() noexcept : v (vdupq_n_f64 (0.0)) {}
    explicit Lane2 (float64x2_t x) noexcept : v (x) {}
    Lane2 (double l, double r) noexcept : v (vsetq_lane_f64 (r, vdupq_n_f64 (l), 1)) {}
    static Lane2 broadcast (double x) noexcept { return Lane2 (vdupq_n_f64 (x)); }
    static Lane2 load (const double* p) noexcept { return Lane2 (vld1q_f64 (p)); }
    static Lane2 loadAligned (const double* p) noexcept { return Lane2 (vld1q_f64 (p)); }
    void store (double* p) const noexcept { vst1q_f64 (p, v); }
    double left() const noexcept { return vgetq_lane_f64 (v, 0); }
    double right() const noexcept { return vgetq_lane_f64 (v, 1); }
    Lane2 swapped() const noexcept { return Lane2 (vextq_f64 (v, v, 1)); }

    friend Lane2 operator+ (Lane2 a, Lane2 b) noexcept { return Lane2 (vaddq_f64 (a.v, b.v)); }
    friend Lane2 operator- (Lane2 a, Lane2 b) noexcept { return Lane2 (vsubq_f64 (a.v, b.v)); }
    friend Lane2 operator* (Lane2 a, Lane2 b) noexcept { return Lane2 (vmulq_f64 (a.v, b.v)); }
    friend Lane2 operator/ (Lane2 a, Lane2 b) noexcept { return Lane2 (vdivq_f64 (a.v, b.v)); }
    // Sign flip (exact).
    friend Lane2 operator- (Lane2 a) noexcept { return Lane2 (vnegq_f64 (a.v)); }
#else
    double l = 0.0, r = 0.0;

    Lane2() noexcept = default;
    Lane2 (double left, double right) noexcept : l (left), r (right) {}
    static Lane2 broadcast (double x) noexcept { return { x, x }; }
    static Lane2 load (const double* p) noexcept { return { p[0], p[1] }; }
    static Lane2 loadAligned (const double* p) noexcept { return { p[0], p[1] }; }
    void store (double* p) const noexcept
    {
        p[0] = l;
        p[1] = r;
    }
    double left() const noexcept { return l; }
    double right() const noexcept { return r; }
    Lane2 swapped() const noexcept { return { r, l }; }

    friend Lane2 operator+ (Lane2 a, Lane2 b) noexcept { return { a.l + b.l, a.r + b.r }; }
    friend Lane2 operator- (Lane2 a, Lane2 b) noexcept { return { a.l - b.l, a.r - b.r }; }
    friend Lane2 operator* (Lane2 a, Lane2 b) noexcept { return { a.l * b.l, a.r * b.r }; }
    friend Lane2 operator/ (Lane2 a, Lane2 b) noexcept { return { a.l / b.l, a.r / b.r }; }
    friend Lane2 operator- (Lane2 a) noexcept { return { -a.l, -a.r }; }
#endif

    double operator[] (int lane) const noexcept
    {
        return lane == 0 ? left() : right();
    }

    Lane2& operator+= (Lane2 b) noexcept { return *this = *this + b; }
    Lane2& operator-= (Lane2 b) noexcept { return *this = *this - b; }
    Lane2& operator*= (Lane2 b) noexcept { return *this = *this * b; }
};

// Mixed forms with a scalar that stands for both lanes; the scalar's side of the operator is kept.
inline Lane2 operator+ (Lane2 a, double b) noexcept { return a + Lane2::broadcast (b); }
inline Lane2 operator+ (double a, Lane2 b) noexcept { return Lane2::broadcast (a) + b; }
inline Lane2 operator- (Lane2 a, double b) noexcept { return a - Lane2::broadcast (b); }
inline Lane2 operator- (double a, Lane2 b) noexcept { return Lane2::broadcast (a) - b; }
inline Lane2 operator* (Lane2 a, double b) noexcept { return a * Lane2::broadcast (b); }
inline Lane2 operator* (double a, Lane2 b) noexcept { return Lane2::broadcast (a) * b; }
inline Lane2 operator/ (Lane2 a, double b) noexcept { return a / Lane2::broadcast (b); }

// Fused forms for the wider builds of the engine. With Fused, mulAdd (a, b, c) = a·b + c and
// negMulAdd (a, b, c) = c − a·b (and mulSub, a·b − c) are each one fused multiply-add, rounded once; without, they are
// the plain multiply and add, exactly the expressions they stand for (so the baseline build keeps
// its bits). Fused forms are instantiated only from code compiled for FMA (on x86; every 64-bit
// ARM processor has it). On two lanes on x86 they are written as the instruction itself: the
// intrinsic could not be inlined through the plain-target functions between the stage and the
// wider build's entry point. On NEON they are its fused multiply-add and multiply-subtract.
#if KELVANE_LANE2_SSE2 && (defined(__GNUC__) || defined(__clang__))
 #if defined(__clang__)
  #define KELVANE_FMA_SOURCE "x"
 #else
  #define KELVANE_FMA_SOURCE "xm"
 #endif
#endif

template <bool Fused>
KELVANE_INLINE double mulAdd (double a, double b, double c) noexcept
{
    if constexpr (Fused)
    {
#if defined(__GNUC__) || defined(__clang__)
        return __builtin_fma (a, b, c);
#else
        return std::fma (a, b, c);
#endif
    }
    else
        return a * b + c;
}

template <bool Fused>
KELVANE_INLINE double negMulAdd (double a, double b, double c) noexcept
{
    if constexpr (Fused)
        return mulAdd<true> (-a, b, c);
    else
        return c - a * b;
}

// a·b − c, fused with Fused.
template <bool Fused>
KELVANE_INLINE double mulSub (double a, double b, double c) noexcept
{
    if constexpr (Fused)
        return mulAdd<true> (a, b, -c);
    else
        return a * b - c;
}

template <bool Fused>
KELVANE_INLINE Lane2 mulAdd (Lane2 a, Lane2 b, Lane2 c) noexcept
{
    if constexpr (Fused)
    {
#ifdef KELVANE_FMA_SOURCE
        __asm__("vfmadd231pd %[b], %[a], %[c]"
                : [c] "+x"(c.v)
                : [a] "x"(a.v), [b] KELVANE_FMA_SOURCE (b.v));
        return c;
#elif KELVANE_LANE2_NEON
        return Lane2 (vfmaq_f64 (c.v, a.v, b.v));
#else
        return { std::fma (a.left(), b.left(), c.left()), std::fma (a.right(), b.right(), c.right()) };
#endif
    }
    else
        return a * b + c;
}

template <bool Fused>
KELVANE_INLINE Lane2 negMulAdd (Lane2 a, Lane2 b, Lane2 c) noexcept
{
    if constexpr (Fused)
    {
#ifdef KELVANE_FMA_SOURCE
        __asm__("vfnmadd231pd %[b], %[a], %[c]"
                : [c] "+x"(c.v)
                : [a] "x"(a.v), [b] KELVANE_FMA_SOURCE (b.v));
        return c;
#elif KELVANE_LANE2_NEON
        return Lane2 (vfmsq_f64 (c.v, a.v, b.v));
#else
        return { std::fma (-a.left(), b.left(), c.left()), std::fma (-a.right(), b.right(), c.right()) };
#endif
    }
    else
        return c - a * b;
}

template <bool Fused>
KELVANE_INLINE Lane2 mulSub (Lane2 a, Lane2 b, Lane2 c) noexcept
{
    if constexpr (Fused)
    {
#ifdef KELVANE_FMA_SOURCE
        __asm__("vfmsub231pd %[b], %[a], %[c]"
                : [c] "+x"(c.v)
                : [a] "x"(a.v), [b] KELVANE_FMA_SOURCE (b.v));
        return c;
#elif KELVANE_LANE2_NEON
        // −c + a·b, rounded once (the negation is exact).
        return Lane2 (vfmaq_f64 (vnegq_f64 (c.v), a.v, b.v));
#else
        return { std::fma (a.left(), b.left(), -c.left()), std::fma (a.right(), b.right(), -c.right()) };
#endif
    }
    else
        return a * b - c;
}

// |x| per lane (clears the sign bit, like std::abs).
inline Lane2 abs (Lane2 x) noexcept
{
#if KELVANE_LANE2_SSE2
    return Lane2 (_mm_andnot_pd (_mm_set1_pd (-0.0), x.v));
#elif KELVANE_LANE2_NEON
    return Lane2 (vabsq_f64 (x.v));
#else
    return { std::abs (x.l), std::abs (x.r) };
#endif
}

#if KELVANE_LANE2_NEON
// A NEON comparison's lanes (all bits set where it holds) as a two-bit mask: bit 0 left, bit 1 right.
inline int laneBits (uint64x2_t m) noexcept
{
    return static_cast<int> ((vgetq_lane_u64 (m, 0) & 1u) | (vgetq_lane_u64 (m, 1) & 2u));
}
#endif

// Lane-wise comparisons as a two-bit mask: bit 0 left, bit 1 right.
inline int lessEqualMask (Lane2 a, Lane2 b) noexcept
{
#if KELVANE_LANE2_SSE2
    return _mm_movemask_pd (_mm_cmple_pd (a.v, b.v));
#elif KELVANE_LANE2_NEON
    return laneBits (vcleq_f64 (a.v, b.v));
#else
    return (a.l <= b.l ? 1 : 0) | (a.r <= b.r ? 2 : 0);
#endif
}

inline int lessMask (Lane2 a, Lane2 b) noexcept
{
#if KELVANE_LANE2_SSE2
    return _mm_movemask_pd (_mm_cmplt_pd (a.v, b.v));
#elif KELVANE_LANE2_NEON
    return laneBits (vcltq_f64 (a.v, b.v));
#else
    return (a.l < b.l ? 1 : 0) | (a.r < b.r ? 2 : 0);
#endif
}

inline int greaterEqualMask (Lane2 a, Lane2 b) noexcept
{
#if KELVANE_LANE2_SSE2
    return _mm_movemask_pd (_mm_cmpge_pd (a.v, b.v));
#elif KELVANE_LANE2_NEON
    return laneBits (vcgeq_f64 (a.v, b.v));
#else
    return (a.l >= b.l ? 1 : 0) | (a.r >= b.r ? 2 : 0);
#endif
}

// Per lane: the value with x's mantissa and the exponent of 1, i.e. in [1, 2) (exact bit operation).
inline Lane2 mantissaInOneTwo (Lane2 x) noexcept
{
#if KELVANE_LANE2_SSE2
    const __m128i bits = _mm_castpd_si128 (x.v);
    const __m128i m = _mm_and_si128 (bits, _mm_set1_epi64x (0x000FFFFFFFFFFFFFll));
    return Lane2 (_mm_castsi128_pd (_mm_or_si128 (m, _mm_set1_epi64x (0x3FF0000000000000ll))));
#elif KELVANE_LANE2_NEON
    const uint64x2_t m = vandq_u64 (vreinterpretq_u64_f64 (x.v), vdupq_n_u64 (0x000FFFFFFFFFFFFFull));
    return Lane2 (vreinterpretq_f64_u64 (vorrq_u64 (m, vdupq_n_u64 (0x3FF0000000000000ull))));
#else
    auto one = [] (double v) {
        uint64_t b;
        std::memcpy (&b, &v, sizeof (b));
        b = (b & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
        std::memcpy (&v, &b, sizeof (b));
        return v;
    };
    return { one (x.l), one (x.r) };
#endif
}

// Per lane: the biased binary exponent field of x (0…2047).
inline void biasedExponents (Lane2 x, int (&e)[2]) noexcept
{
#if KELVANE_LANE2_SSE2
    const __m128i shifted = _mm_srli_epi64 (_mm_castpd_si128 (x.v), 52);
    e[0] = _mm_cvtsi128_si32 (shifted) & 0x7FF;
    e[1] = _mm_cvtsi128_si32 (_mm_unpackhi_epi64 (shifted, shifted)) & 0x7FF;
#elif KELVANE_LANE2_NEON
    const uint64x2_t shifted = vshrq_n_u64 (vreinterpretq_u64_f64 (x.v), 52);
    e[0] = static_cast<int> (vgetq_lane_u64 (shifted, 0) & 0x7FF);
    e[1] = static_cast<int> (vgetq_lane_u64 (shifted, 1) & 0x7FF);
#else
    for (int lane = 0; lane < 2; ++lane)
    {
        const double v = x[lane];
        uint64_t b;
        std::memcpy (&b, &v, sizeof (b));
        e[lane] = static_cast<int> ((b >> 52) & 0x7FF);
    }
#endif
}

// A condition per lane kept as a vector (all bits of a lane set where it holds), so that lanes can
// be chosen without leaving the registers.
struct LaneMask
{
#if KELVANE_LANE2_SSE2
    __m128d m;
    friend LaneMask operator& (LaneMask a, LaneMask b) noexcept { return { _mm_and_pd (a.m, b.m) }; }
    friend LaneMask operator| (LaneMask a, LaneMask b) noexcept { return { _mm_or_pd (a.m, b.m) }; }
    // The lanes of a that are not in b.
    friend LaneMask butNot (LaneMask a, LaneMask b) noexcept { return { _mm_andnot_pd (b.m, a.m) }; }
    // Bit 0 left, bit 1 right.
    int bits() const noexcept { return _mm_movemask_pd (m); }
#elif KELVANE_LANE2_NEON
    uint64x2_t m;
    friend LaneMask operator& (LaneMask a, LaneMask b) noexcept { return { vandq_u64 (a.m, b.m) }; }
    friend LaneMask operator| (LaneMask a, LaneMask b) noexcept { return { vorrq_u64 (a.m, b.m) }; }
    friend LaneMask butNot (LaneMask a, LaneMask b) noexcept { return { vbicq_u64 (a.m, b.m) }; }
    int bits() const noexcept { return laneBits (m); }
#else
    bool l = false, r = false;
    friend LaneMask operator& (LaneMask a, LaneMask b) noexcept { return { a.l && b.l, a.r && b.r }; }
    friend LaneMask operator| (LaneMask a, LaneMask b) noexcept { return { a.l || b.l, a.r || b.r }; }
    friend LaneMask butNot (LaneMask a, LaneMask b) noexcept { return { a.l && ! b.l, a.r && ! b.r }; }
    int bits() const noexcept { return (l ? 1 : 0) | (r ? 2 : 0); }
#endif
};

// a < b per lane (false where either is a NaN).
inline LaneMask lessLanes (Lane2 a, Lane2 b) noexcept
{
#if KELVANE_LANE2_SSE2
    return { _mm_cmplt_pd (a.v, b.v) };
#elif KELVANE_LANE2_NEON
    return { vcltq_f64 (a.v, b.v) };
#else
    return { a.l < b.l, a.r < b.r };
#endif
}

// a == b per lane (false where either is a NaN; -0 equals +0).
inline LaneMask equalLanes (Lane2 a, Lane2 b) noexcept
{
#if KELVANE_LANE2_SSE2
    return { _mm_cmpeq_pd (a.v, b.v) };
#elif KELVANE_LANE2_NEON
    return { vceqq_f64 (a.v, b.v) };
#else
    return { a.l == b.l, a.r == b.r };
#endif
}

// a <= b per lane (false where either is a NaN).
inline LaneMask lessEqualLanes (Lane2 a, Lane2 b) noexcept
{
#if KELVANE_LANE2_SSE2
    return { _mm_cmple_pd (a.v, b.v) };
#elif KELVANE_LANE2_NEON
    return { vcleq_f64 (a.v, b.v) };
#else
    return { a.l <= b.l, a.r <= b.r };
#endif
}

// Per lane: a where the mask holds, else b (exact: bits are chosen, not computed).
inline Lane2 select (LaneMask mask, Lane2 a, Lane2 b) noexcept
{
#if KELVANE_LANE2_SSE2
    return Lane2 (_mm_or_pd (_mm_and_pd (mask.m, a.v), _mm_andnot_pd (mask.m, b.v)));
#elif KELVANE_LANE2_NEON
    return Lane2 (vbslq_f64 (mask.m, a.v, b.v));
#else
    return { mask.l ? a.l : b.l, mask.r ? a.r : b.r };
#endif
}

// Per lane: a where the lane's mask bit is set, else b (exact: bits are chosen, not computed).
inline Lane2 select (int mask, Lane2 a, Lane2 b) noexcept
{
#if KELVANE_LANE2_SSE2
    const __m128d m = _mm_castsi128_pd (_mm_set_epi64x (-static_cast<long long> ((mask >> 1) & 1), -static_cast<long long> (mask & 1)));
    return Lane2 (_mm_or_pd (_mm_and_pd (m, a.v), _mm_andnot_pd (m, b.v)));
#elif KELVANE_LANE2_NEON
    const uint64x2_t m = vsetq_lane_u64 (0u - static_cast<uint64_t> ((mask >> 1) & 1), vdupq_n_u64 (0u - static_cast<uint64_t> (mask & 1)), 1);
    return Lane2 (vbslq_f64 (m, a.v, b.v));
#else
    return { (mask & 1) ? a.left() : b.left(), (mask & 2) ? a.right() : b.right() };
#endif
}

// One channel's value read or written by lane index, in either form.
inline double lane (double x, int) noexcept { return x; }
inline double lane (Lane2 x, int ch) noexcept { return x[ch]; }
inline void setLane (double& x, int, double v) noexcept { x = v; }
inline void setLane (Lane2& x, int ch, double v) noexcept { x = ch == 0 ? Lane2 (v, x.right()) : Lane2 (x.left(), v); }

// The scalar forms of the per-lane comparisons and choices, so that a kernel written over the
// number type reads the same for one channel.
inline bool lessLanes (double a, double b) noexcept { return a < b; }
inline bool equalLanes (double a, double b) noexcept { return a == b; }
inline double select (bool condition, double a, double b) noexcept { return condition ? a : b; }

// x in every lane of T: x itself for one channel (double), both lanes for Lane2. Lets a stage's
// kernel written once over the number type take its per-sample values in either form.
template <typename T>
inline T spread (double x) noexcept
{
    if constexpr (std::is_same_v<T, double>)
        return x;
    else
        return T::broadcast (x);
}
} // namespace kelvane::dsp
