#pragma once
#include "dsp/Lane2.h"
#include <cmath>
#include <cstdint>

// The engine's random generators. Every role and channel has its own generator, seeded from the
// state's noise seed, so a given seed and input always give the same output.
namespace kelvane::dsp
{
inline constexpr uint32_t kDefaultSeed = 0x9E3779B1u;

inline uint64_t splitMix64 (uint64_t z) noexcept
{
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// 32-bit xorshift; a draw is the new state as a signed integer scaled to [-1, 1) in single precision.
struct Xorshift32
{
    // 2^-31: a draw's integer to [-1, 1).
    static constexpr float kDrawScale = 4.656612873077392578125e-10f;

    uint32_t state = kDefaultSeed;

    void seed (uint32_t s) noexcept { state = s == 0 ? kDefaultSeed : s; }

    double next() noexcept
    {
        uint32_t s = state;
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        state = s;
        return static_cast<double> (static_cast<float> (static_cast<int32_t> (s)) * kDrawScale);
    }
};

// Gaussian generator: xorshift64* uniforms through Marsaglia's polar method, one spare held.
struct Gaussian
{
    uint64_t state = 1;
    double spare = 0.0;
    bool hasSpare = false;

    void seed (uint64_t s) noexcept
    {
        state = s;
        hasSpare = false;
        spare = 0.0;
    }

    double uniform() noexcept
    {
        uint64_t s = state;
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        state = s;
        return static_cast<double> ((s * 0x2545F4914F6CDD1Dull) >> 11) * 0x1.0p-52 - 1.0;
    }

    double next() noexcept
    {
        if (hasSpare)
        {
            hasSpare = false;
            return spare;
        }

        double u1, u2, s;
        do
        {
            u1 = uniform();
            u2 = uniform();
            s = u1 * u1 + u2 * u2;
        } while (! (s > 0.0 && s < 1.0));

        const double f = std::sqrt (-2.0 * std::log (s) / s);
        spare = u2 * f;
        hasSpare = true;
        return u1 * f;
    }
};

// The generators of one channel.
struct ChannelGenerators
{
    Xorshift32 noise, drift, print, wow;
    Gaussian gaussian;
};

// The next draw of one generator role of every channel: gens[0] alone for T = double, gens[0]
// and gens[1] as the lanes of a Lane2.
template <typename T>
inline T drawLanes (ChannelGenerators* gens, Xorshift32 ChannelGenerators::*role) noexcept
{
    if constexpr (std::is_same_v<T, double>)
        return (gens[0].*role).next();
    else
    {
#if KELVANE_LANE2_SSE2
        // Both channels' xorshift steps and conversions at once: the same integer steps, and the
        // same single-precision conversion and product as Xorshift32::next, per lane.
        auto& left = (gens[0].*role).state;
        auto& right = (gens[1].*role).state;
        __m128i s = _mm_unpacklo_epi32 (_mm_cvtsi32_si128 (static_cast<int> (left)), _mm_cvtsi32_si128 (static_cast<int> (right)));
        s = _mm_xor_si128 (s, _mm_slli_epi32 (s, 13));
        s = _mm_xor_si128 (s, _mm_srli_epi32 (s, 17));
        s = _mm_xor_si128 (s, _mm_slli_epi32 (s, 5));
        left = static_cast<uint32_t> (_mm_cvtsi128_si32 (s));
        right = static_cast<uint32_t> (_mm_cvtsi128_si32 (_mm_srli_si128 (s, 4)));
        const __m128 scaled = _mm_mul_ps (_mm_cvtepi32_ps (s), _mm_set1_ps (Xorshift32::kDrawScale));
        return T (_mm_cvtps_pd (scaled));
#elif KELVANE_LANE2_NEON
        // The same on NEON's 64-bit registers: two 32-bit lanes, converted and scaled in single
        // precision, then widened.
        auto& left = (gens[0].*role).state;
        auto& right = (gens[1].*role).state;
        uint32x2_t s = vset_lane_u32 (right, vdup_n_u32 (left), 1);
        s = veor_u32 (s, vshl_n_u32 (s, 13));
        s = veor_u32 (s, vshr_n_u32 (s, 17));
        s = veor_u32 (s, vshl_n_u32 (s, 5));
        left = vget_lane_u32 (s, 0);
        right = vget_lane_u32 (s, 1);
        const float32x2_t scaled = vmul_f32 (vcvt_f32_s32 (vreinterpret_s32_u32 (s)), vdup_n_f32 (Xorshift32::kDrawScale));
        return T (vcvt_f64_f32 (scaled));
#else
        const double left = (gens[0].*role).next();
        return T (left, (gens[1].*role).next());
#endif
    }
}

// Seeds per channel and role, as XOR masks on the noise seed.
struct GeneratorSeeds
{
    uint32_t noise, drift, print, wow, gaussian;
};

inline constexpr GeneratorSeeds kSeedMasks[2] = {
    { 0x00000000u, 0x85EBCA6Bu, 0x27D4EB2Fu, 0x7F4A7C15u, 0x510E527Fu },
    { 0x9E3779B9u, 0xC2B2AE35u, 0x165667B1u, 0x3C6EF372u, 0x9B05688Cu },
};

inline void seedUniforms (ChannelGenerators& g, uint32_t seed, int channel) noexcept
{
    const auto& m = kSeedMasks[channel];
    g.noise.seed (seed ^ m.noise);
    g.drift.seed (seed ^ m.drift);
    g.print.seed (seed ^ m.print);
    g.wow.seed (seed ^ m.wow);
}

inline void seedGaussian (ChannelGenerators& g, uint32_t seed, int channel) noexcept
{
    g.gaussian.seed (splitMix64 (static_cast<uint64_t> (seed ^ kSeedMasks[channel].gaussian)));
}
} // namespace kelvane::dsp
