#pragma once
#include "dsp/Lane2.h"
#include <type_traits>

// Anti-imaging and anti-aliasing low-pass of the oversampled stages: an 11th-order elliptic
// cascade of six second-order sections in transposed direct form II. Each section carries two
// lanes (left and right) with shared coefficients and separate states. The pass band ends at
// about 0.45 of the host rate; half the host rate and beyond are about 60 dB down.
namespace EllipticOSChainD
{
// Coefficients per section: b0, b1, b2, a1, a2 (a0 = 1). The first section holds the real pole.
inline constexpr int kNumSections = 6;

// For 8 times the host rate.
inline constexpr double kSOS8x[kNumSections][5] = {
    { 5.853e-05, 5.853e-05, 0.0, -0.878709416, 0.0 },
    { 1.0, -1.044883364, 1.0, -1.769881184, 0.799043692 },
    { 1.0, -1.643675585, 1.0, -1.79767534, 0.858541608 },
    { 1.0, -1.776913762, 1.0, -1.825546207, 0.916439479 },
    { 1.0, -1.820911135, 1.0, -1.847743949, 0.958498006 },
    { 1.0, -1.835881904, 1.0, -1.867101739, 0.987628979 },
};

// For 4 times the host rate.
inline constexpr double kSOS4x[kNumSections][5] = {
    { 0.000228416, 6.5507e-05, 0.000228416, -0.764948142, 0.0 },
    { 1.0, 1.0, 0.0, -1.523553744, 0.633321141 },
    { 1.0, -0.824589152, 1.0, -1.510265249, 0.7405502 },
    { 1.0, -1.196569386, 1.0, -1.500035781, 0.845873457 },
    { 1.0, -1.334866744, 1.0, -1.49927418, 0.923024113 },
    { 1.0, -1.383916702, 1.0, -1.512613732, 0.976898483 },
};
} // namespace EllipticOSChainD

template <typename T>
struct EllipticOSChain2
{
    static constexpr int kMaxSections = EllipticOSChainD::kNumSections;

    int numSections = 0;
    // True when every section from kFirstUnitSection on has b0 = b2 = 1 (both tables do): their
    // steps then skip those two multiplications by one, which are exact (1·x is x).
    static constexpr int kFirstUnitSection = 2;
    bool unitOuterSections = false;
    // The table the coefficients came from (two cascades with the same table can step together).
    const double (*table)[5] = nullptr;
    T b0[kMaxSections][2] {}, b1[kMaxSections][2] {}, b2[kMaxSections][2] {};
    T a1[kMaxSections][2] {}, a2[kMaxSections][2] {};
    T s1[kMaxSections][2] {}, s2[kMaxSections][2] {};
    // b0, b1, b2, a1, a2 of each section four times over, for stepping four lanes at once
    // (upsampleTwoAvx, downsampleTwoAvx) with the coefficients straight from memory.
    alignas (32) double wide[kMaxSections][5][4] {};

    // Loads the table for the oversampling factor (8, anything else takes the 4x table) into
    // both lanes and zeroes the states.
    void configure (int factor) noexcept
    {
        table = factor == 8 ? EllipticOSChainD::kSOS8x : EllipticOSChainD::kSOS4x;
        numSections = kMaxSections;
        for (int k = 0; k < kMaxSections; ++k)
        {
            for (int lane = 0; lane < 2; ++lane)
            {
                b0[k][lane] = static_cast<T> (table[k][0]);
                b1[k][lane] = static_cast<T> (table[k][1]);
                b2[k][lane] = static_cast<T> (table[k][2]);
                a1[k][lane] = static_cast<T> (table[k][3]);
                a2[k][lane] = static_cast<T> (table[k][4]);
            }
            for (int c = 0; c < 5; ++c)
                for (int lane = 0; lane < 4; ++lane)
                    wide[k][c][lane] = table[k][c];
        }
        unitOuterSections = true;
        for (int k = kFirstUnitSection; k < kMaxSections; ++k)
            unitOuterSections = unitOuterSections && table[k][0] == 1.0 && table[k][2] == 1.0;
        clear();
    }

    // True when both cascades carry all sections of one table with the same unit sections, so
    // that they can step together with the coefficients of either.
    bool sharesFullTableWith (const EllipticOSChain2& other) const noexcept
    {
        return table != nullptr && table == other.table && numSections == kMaxSections && other.numSections == kMaxSections
               && unitOuterSections == other.unitOuterSections;
    }

    // Zeroes the states; the coefficients stay.
    void clear() noexcept
    {
        for (int k = 0; k < kMaxSections; ++k)
            for (int lane = 0; lane < 2; ++lane)
                s1[k][lane] = s2[k][lane] = T (0);
    }

    // One full step of the cascade on both lanes, in place.
    void process (T x[2]) noexcept
    {
        for (int k = 0; k < numSections; ++k)
            for (int lane = 0; lane < 2; ++lane)
                x[lane] = sectionStep (k, lane, x[lane]);
    }

    // One step with zero input (the inserted zeros of up-sampling): the first section reduces to
    // its recursion alone; the others run their full step. Writes both lanes to y.
    void processZero (T y[2]) noexcept
    {
        if (numSections == 0)
        {
            y[0] = y[1] = T (0);
            return;
        }
        for (int lane = 0; lane < 2; ++lane)
        {
            const T out = s1[0][lane];
            s1[0][lane] = s2[0][lane] - a1[0][lane] * out;
            s2[0][lane] = -a2[0][lane] * out;
            y[lane] = out;
        }
        for (int k = 1; k < numSections; ++k)
            for (int lane = 0; lane < 2; ++lane)
                y[lane] = sectionStep (k, lane, y[lane]);
    }

    // Up-sampling of one host sample for both lanes: x (already scaled by the factor) enters at the
    // first sub-sample and zeros follow; writes the chain's `factor` outputs. The same arithmetic as
    // process() followed by processZero() factor − 1 times, with the states held in registers.
    // With Fused (the engine's wider builds only) each section's multiply-adds are fused.
    template <bool Fused = false>
    KELVANE_INLINE void upsample (kelvane::dsp::Lane2 x, kelvane::dsp::Lane2* out, int factor) noexcept
        requires std::is_same_v<T, double>
    {
        using kelvane::dsp::Lane2;
        if (numSections != kMaxSections)
        {
            for (int j = 0; j < factor; ++j)
            {
                T y[2] = { j == 0 ? x.left() : T (0), j == 0 ? x.right() : T (0) };
                if (j == 0)
                    process (y);
                else
                    processZero (y);
                out[j] = Lane2 (y[0], y[1]);
            }
            return;
        }
        if (unitOuterSections)
            upsampleFull<true, Fused> (x, out, factor);
        else
            upsampleFull<false, Fused> (x, out, factor);
    }

    template <bool Unit, bool Fused>
    KELVANE_INLINE void upsampleFull (kelvane::dsp::Lane2 x, kelvane::dsp::Lane2* out, int factor) noexcept
        requires std::is_same_v<T, double>
    {
        using kelvane::dsp::Lane2;
        Lane2 s1r[kMaxSections], s2r[kMaxSections];
        for (int k = 0; k < kMaxSections; ++k)
        {
            s1r[k] = Lane2::load (s1[k]);
            s2r[k] = Lane2::load (s2[k]);
        }

        for (int j = 0; j < factor; ++j)
        {
            Lane2 y;
            if (j == 0)
            {
                y = sectionStep<Unit, Fused> (0, x, s1r[0], s2r[0]);
            }
            else
            {
                // Zero input: the first section reduces to its recursion alone.
                y = s1r[0];
                s1r[0] = kelvane::dsp::negMulAdd<Fused> (y, Lane2::load (a1[0]), s2r[0]);
                s2r[0] = -(Lane2::load (a2[0])) * y;
            }
            for (int k = 1; k < kMaxSections; ++k)
                y = sectionStep<Unit, Fused> (k, y, s1r[k], s2r[k]);
            out[j] = y;
        }

        for (int k = 0; k < kMaxSections; ++k)
        {
            s1r[k].store (s1[k]);
            s2r[k].store (s2[k]);
        }
    }

    // Runs `count` inputs of both lanes through the full cascade and returns the last output (the
    // decimating down-sampler), with the states held in registers.
    template <bool Fused = false>
    KELVANE_INLINE kelvane::dsp::Lane2 downsample (const kelvane::dsp::Lane2* in, int count) noexcept
        requires std::is_same_v<T, double>
    {
        using kelvane::dsp::Lane2;
        Lane2 y;
        if (numSections != kMaxSections)
        {
            for (int j = 0; j < count; ++j)
            {
                T v[2] = { in[j].left(), in[j].right() };
                process (v);
                y = Lane2 (v[0], v[1]);
            }
            return y;
        }
        return unitOuterSections ? downsampleFull<true, Fused> (in, count) : downsampleFull<false, Fused> (in, count);
    }

    template <bool Unit, bool Fused>
    KELVANE_INLINE kelvane::dsp::Lane2 downsampleFull (const kelvane::dsp::Lane2* in, int count) noexcept
        requires std::is_same_v<T, double>
    {
        using kelvane::dsp::Lane2;
        Lane2 y;
        Lane2 s1r[kMaxSections], s2r[kMaxSections];
        for (int k = 0; k < kMaxSections; ++k)
        {
            s1r[k] = Lane2::load (s1[k]);
            s2r[k] = Lane2::load (s2[k]);
        }
        for (int j = 0; j < count; ++j)
        {
            y = in[j];
            for (int k = 0; k < kMaxSections; ++k)
                y = sectionStep<Unit, Fused> (k, y, s1r[k], s2r[k]);
        }
        for (int k = 0; k < kMaxSections; ++k)
        {
            s1r[k].store (s1[k]);
            s2r[k].store (s2[k]);
        }
        return y;
    }

private:
    // One section on both lanes with its states passed in (and kept in registers by the caller).
    // Fused: y = fma (b0, x, s1); s1 = fnma (a1, y, fma (b1, x, s2)); s2 = fnma (a2, y, b2·x).
    template <bool Unit, bool Fused>
    KELVANE_INLINE kelvane::dsp::Lane2 sectionStep (int k, kelvane::dsp::Lane2 x, kelvane::dsp::Lane2& st1,
                                                    kelvane::dsp::Lane2& st2) const noexcept
        requires std::is_same_v<T, double>
    {
        using kelvane::dsp::Lane2;
        using kelvane::dsp::mulAdd;
        using kelvane::dsp::negMulAdd;
        if constexpr (Fused)
        {
            if (Unit && k >= kFirstUnitSection)
            {
                const Lane2 y = x + st1;
                st1 = negMulAdd<true> (y, Lane2::load (a1[k]), mulAdd<true> (x, Lane2::load (b1[k]), st2));
                st2 = negMulAdd<true> (y, Lane2::load (a2[k]), x);
                return y;
            }
            const Lane2 y = mulAdd<true> (x, Lane2::load (b0[k]), st1);
            st1 = negMulAdd<true> (y, Lane2::load (a1[k]), mulAdd<true> (x, Lane2::load (b1[k]), st2));
            st2 = negMulAdd<true> (y, Lane2::load (a2[k]), x * Lane2::load (b2[k]));
            return y;
        }
        if (Unit && k >= kFirstUnitSection)
        {
            const Lane2 y = x + st1;
            st1 = Lane2::load (b1[k]) * x - Lane2::load (a1[k]) * y + st2;
            st2 = x - Lane2::load (a2[k]) * y;
            return y;
        }
        const Lane2 y = Lane2::load (b0[k]) * x + st1;
        st1 = Lane2::load (b1[k]) * x - Lane2::load (a1[k]) * y + st2;
        st2 = Lane2::load (b2[k]) * x - Lane2::load (a2[k]) * y;
        return y;
    }

    T sectionStep (int k, int lane, T x) noexcept
    {
        const T y = b0[k][lane] * x + s1[k][lane];
        s1[k][lane] = b1[k][lane] * x - a1[k][lane] * y + s2[k][lane];
        s2[k][lane] = b2[k][lane] * x - a2[k][lane] * y;
        return y;
    }
};

namespace kelvane::dsp
{
// Two cascades stepped together as the four lanes of 256-bit AVX registers (left and right of a,
// left and right of b): the same as a.upsample<true> (xa, outA, factor) and b.upsample<true> (xb,
// outB, factor), or the fused downsample of each, every lane's operations and their order
// unchanged; only the instruction count halves. Call only where the processor runs AVX2 and FMA
// (the engine's wider builds); cascades that do not share a full table step one after the other.
void upsampleTwoAvx (EllipticOSChain2<double>& a, Lane2 xa, Lane2* outA, EllipticOSChain2<double>& b, Lane2 xb,
                     Lane2* outB, int factor) noexcept;
void downsampleTwoAvx (EllipticOSChain2<double>& a, const Lane2* inA, Lane2& yA, EllipticOSChain2<double>& b,
                       const Lane2* inB, Lane2& yB, int count) noexcept;
} // namespace kelvane::dsp
