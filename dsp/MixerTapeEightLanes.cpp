#include "dsp/MixerTapeEightLanes.h"
#include "dsp/FourLanes.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 #define KELVANE_EIGHT_LANES 1
#else
 #define KELVANE_EIGHT_LANES 0
#endif

namespace kelvane::dsp
{
#if KELVANE_EIGHT_LANES
namespace
{
 #define KELVANE_TARGET_AVX512 __attribute__ ((target ("avx512f,avx512dq,avx512bw,avx512vl,avx2,fma")))

using Chain = EllipticOSChain2<double>;
constexpr int kSections = Chain::kMaxSections;

// The operations of a section step on four lanes (256 bits) or eight (512 bits); coefficients
// come from the chain's four-lane copy (broadcast to eight).
struct Four
{
    using V = __m256d;
    KELVANE_TARGET_AVX512 static KELVANE_INLINE __m256d c (const Chain& ch, int k, int i) noexcept
    {
        return _mm256_load_pd (ch.wide[k][i]);
    }
    KELVANE_TARGET_AVX512 static KELVANE_INLINE __m256d add (__m256d a, __m256d b) noexcept { return _mm256_add_pd (a, b); }
    KELVANE_TARGET_AVX512 static KELVANE_INLINE __m256d mul (__m256d a, __m256d b) noexcept { return _mm256_mul_pd (a, b); }
    KELVANE_TARGET_AVX512 static KELVANE_INLINE __m256d fmadd (__m256d a, __m256d b, __m256d c) noexcept
    {
        return _mm256_fmadd_pd (a, b, c);
    }
    KELVANE_TARGET_AVX512 static KELVANE_INLINE __m256d fnmadd (__m256d a, __m256d b, __m256d c) noexcept
    {
        return _mm256_fnmadd_pd (a, b, c);
    }
};

struct Eight
{
    using V = __m512d;
    KELVANE_TARGET_AVX512 static KELVANE_INLINE __m512d c (const Chain& ch, int k, int i) noexcept
    {
        return _mm512_set1_pd (ch.wide[k][i][0]);
    }
    KELVANE_TARGET_AVX512 static KELVANE_INLINE __m512d add (__m512d a, __m512d b) noexcept { return _mm512_add_pd (a, b); }
    KELVANE_TARGET_AVX512 static KELVANE_INLINE __m512d mul (__m512d a, __m512d b) noexcept { return _mm512_mul_pd (a, b); }
    KELVANE_TARGET_AVX512 static KELVANE_INLINE __m512d fmadd (__m512d a, __m512d b, __m512d c) noexcept
    {
        return _mm512_fmadd_pd (a, b, c);
    }
    KELVANE_TARGET_AVX512 static KELVANE_INLINE __m512d fnmadd (__m512d a, __m512d b, __m512d c) noexcept
    {
        return _mm512_fnmadd_pd (a, b, c);
    }
};

using fourlanes::join;
using fourlanes::split;

// Section states of cascades stepping together, and their fused section step: per lane the
// operations of OversamplingAvx.cpp's four-lane step, in the same order.
template <typename O>
struct Cascades
{
    using V = typename O::V;
    V s1[kSections], s2[kSections];

    template <bool Unit>
    KELVANE_TARGET_AVX512 KELVANE_INLINE V section (const Chain& ch, int k, V x) noexcept
    {
        if (Unit && k >= Chain::kFirstUnitSection)
        {
            const V y = O::add (x, s1[k]);
            s1[k] = O::fnmadd (O::c (ch, k, 3), y, O::fmadd (O::c (ch, k, 1), x, s2[k]));
            s2[k] = O::fnmadd (O::c (ch, k, 4), y, x);
            return y;
        }
        const V y = O::fmadd (O::c (ch, k, 0), x, s1[k]);
        s1[k] = O::fnmadd (O::c (ch, k, 3), y, O::fmadd (O::c (ch, k, 1), x, s2[k]));
        s2[k] = O::fnmadd (O::c (ch, k, 4), y, O::mul (O::c (ch, k, 2), x));
        return y;
    }

    // A full step with input x.
    template <bool Unit>
    KELVANE_TARGET_AVX512 KELVANE_INLINE V step (const Chain& ch, V x) noexcept
    {
        V y = x;
        for (int k = 0; k < kSections; ++k)
            y = section<Unit> (ch, k, y);
        return y;
    }

    // An up-sampler's step with zero input: the first section reduces to its recursion alone.
    template <bool Unit>
    KELVANE_TARGET_AVX512 KELVANE_INLINE V stepZero (const Chain& ch, V negA2) noexcept
    {
        V y = s1[0];
        s1[0] = O::fnmadd (O::c (ch, 0, 3), y, s2[0]);
        s2[0] = O::mul (negA2, y);
        for (int k = 1; k < kSections; ++k)
            y = section<Unit> (ch, k, y);
        return y;
    }
};

// Four lanes: a's left and right, then b's.
KELVANE_TARGET_AVX512 KELVANE_INLINE void load (Cascades<Four>& f, const Chain& a, const Chain& b) noexcept
{
    for (int k = 0; k < kSections; ++k)
    {
        f.s1[k] = join (a.s1[k], b.s1[k]);
        f.s2[k] = join (a.s2[k], b.s2[k]);
    }
}

KELVANE_TARGET_AVX512 KELVANE_INLINE void store (const Cascades<Four>& f, Chain& a, Chain& b) noexcept
{
    for (int k = 0; k < kSections; ++k)
    {
        _mm_storeu_pd (a.s1[k], _mm256_castpd256_pd128 (f.s1[k]));
        _mm_storeu_pd (b.s1[k], _mm256_extractf128_pd (f.s1[k], 1));
        _mm_storeu_pd (a.s2[k], _mm256_castpd256_pd128 (f.s2[k]));
        _mm_storeu_pd (b.s2[k], _mm256_extractf128_pd (f.s2[k], 1));
    }
}

// An eight-lane value from two four-lane halves, and back (written as generic shuffles: the
// compiler's own insert and extract forms start from an undefined value and warn about it).
KELVANE_TARGET_AVX512 KELVANE_INLINE __m512d halves (__m256d low, __m256d high) noexcept
{
    return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

KELVANE_TARGET_AVX512 KELVANE_INLINE __m256d lowHalf (__m512d v) noexcept
{
    return __builtin_shufflevector (v, v, 0, 1, 2, 3);
}

KELVANE_TARGET_AVX512 KELVANE_INLINE __m256d highHalf (__m512d v) noexcept
{
    return __builtin_shufflevector (v, v, 4, 5, 6, 7);
}

// Eight lanes: the up-samplers in the low half, the down-samplers in the high half.
KELVANE_TARGET_AVX512 KELVANE_INLINE Cascades<Eight> combine (const Cascades<Four>& up,
                                                              const Cascades<Four>& down) noexcept
{
    Cascades<Eight> f;
    for (int k = 0; k < kSections; ++k)
    {
        f.s1[k] = halves (up.s1[k], down.s1[k]);
        f.s2[k] = halves (up.s2[k], down.s2[k]);
    }
    return f;
}

KELVANE_TARGET_AVX512 KELVANE_INLINE void separate (const Cascades<Eight>& f, Cascades<Four>& up,
                                                    Cascades<Four>& down) noexcept
{
    for (int k = 0; k < kSections; ++k)
    {
        up.s1[k] = lowHalf (f.s1[k]);
        up.s2[k] = lowHalf (f.s2[k]);
        down.s1[k] = highHalf (f.s1[k]);
        down.s2[k] = highHalf (f.s2[k]);
    }
}

// The circuit's skewed rounds (MixerChannel::subRound) with the tape's sub-sample j in round j.
// Sub-sample j of the up-samplers comes out two rounds before the circuit takes it; the
// down-samplers (mixer and tape alike) take sub-sample j in round j + 2, the round whose tone
// stage gives the mixer's output j. Neither side waits on the other's latest result, so the
// cascades' steps overlap with the circuit's rounds instead of delaying them. Rounds 0 and 1 step
// the up-samplers alone (four lanes), the last two rounds and the two tail rounds the
// down-samplers alone.
template <int Factor, bool Unit>
KELVANE_TARGET_AVX512 void runEightLanes (MixerChannel& mixer, TapeRecord& record, const TapeRecord::SubInputs& in,
                                          Lane2 mixerIn, Lane2 tapeUpIn, Lane2& mixerZ, Lane2& tapeZ) noexcept
{
    // Two rather than one: with one, each round's up-sampler outputs would wait for the down-samplers'
    // inputs of that very round (same registers), tying the circuit's next round to its last one.
    constexpr int ahead = 2;
    static_assert (Factor >= 2 + ahead, "the up-samplers' lead must fit in the first two rounds");
    const Chain& ch = mixer.upSampler;
    const __m256d negA2 = _mm256_xor_pd (Four::c (ch, 0, 4), _mm256_set1_pd (-0.0));

    // The down-samplers' states are loaded where they start and the up-samplers' stored where they
    // end: fewer live registers to save around the rail stages' out-of-line clipping path.
    Cascades<Four> up, down;
    load (up, mixer.upSampler, record.up);

    Lane2 mixerSub[Factor], tapeSub[Factor], mixerOut[Factor], tapeOut[Factor];
    split (up.step<Unit> (ch, join (mixerIn, tapeUpIn)), mixerSub[0], tapeSub[0]);
    for (int j = 1; j < ahead; ++j)
        split (up.stepZero<Unit> (ch, negA2), mixerSub[j], tapeSub[j]);

    auto st = mixer.loadSubState();
    const auto k = mixer.subConstants();
    MixerChannel::SubPipe pipe;
    auto tapeState = record.loadSubState();

    mixer.subRound<true, true, false, false> (st, pipe, 0, mixerSub, mixerOut, k);
    tapeOut[0] = TapeRecord::step<true> (tapeState, tapeSub[0], in);
    split (up.stepZero<Unit> (ch, negA2), mixerSub[ahead], tapeSub[ahead]);

    mixer.subRound<true, true, true, false> (st, pipe, 1, mixerSub, mixerOut, k);
    tapeOut[1] = TapeRecord::step<true> (tapeState, tapeSub[1], in);
    split (up.stepZero<Unit> (ch, negA2), mixerSub[1 + ahead], tapeSub[1 + ahead]);

    load (down, mixer.downSampler, record.down);
    if constexpr (Factor - ahead > 2)
    {
        // Both sides busy: eight lanes. The up-samplers' lanes take zero input, with which the
        // general first section gives what its reduced form gives.
        auto both = combine (up, down);
        for (int j = 2; j < Factor - ahead; ++j)
        {
            mixer.subRound<true, true, true, true> (st, pipe, j, mixerSub, mixerOut, k);
            tapeOut[j] = TapeRecord::step<true> (tapeState, tapeSub[j], in);
            const __m512d x = halves (_mm256_setzero_pd(), join (mixerOut[j - 2], tapeOut[j - 2]));
            split (lowHalf (both.step<Unit> (ch, x)), mixerSub[j + ahead], tapeSub[j + ahead]);
        }
        separate (both, up, down);
    }
    store (up, mixer.upSampler, record.up);

    __m256d y = _mm256_setzero_pd();
    for (int j = Factor - ahead; j < Factor; ++j)
    {
        mixer.subRound<true, true, true, true> (st, pipe, j, mixerSub, mixerOut, k);
        tapeOut[j] = TapeRecord::step<true> (tapeState, tapeSub[j], in);
        y = down.step<Unit> (ch, join (mixerOut[j - 2], tapeOut[j - 2]));
    }
    record.storeSubState (tapeState);

    mixer.subRound<true, false, true, true> (st, pipe, Factor, mixerSub, mixerOut, k);
    y = down.step<Unit> (ch, join (mixerOut[Factor - 2], tapeOut[Factor - 2]));
    mixer.subRound<true, false, false, true> (st, pipe, Factor + 1, mixerSub, mixerOut, k);
    y = down.step<Unit> (ch, join (mixerOut[Factor - 1], tapeOut[Factor - 1]));
    mixer.storeSubState (st);

    store (down, mixer.downSampler, record.down);
    split (y, mixerZ, tapeZ);
}
} // namespace

bool mixerAndTapeSubSamplesEightLanes (MixerChannel& mixer, TapeRecord& record, const TapeRecord::SubInputs& in,
                                       Lane2 mixerIn, Lane2 tapeUpIn, Lane2& mixerZ, Lane2& tapeZ) noexcept
{
    const Chain& a = mixer.upSampler;
    if (! (a.sharesFullTableWith (mixer.downSampler) && a.sharesFullTableWith (record.up) && a.sharesFullTableWith (record.down)))
        return false;
    const int factor = mixer.osFactor;
    if (record.factor != factor)
        return false;
    if (factor == 8)
    {
        if (a.unitOuterSections)
            runEightLanes<8, true> (mixer, record, in, mixerIn, tapeUpIn, mixerZ, tapeZ);
        else
            runEightLanes<8, false> (mixer, record, in, mixerIn, tapeUpIn, mixerZ, tapeZ);
        return true;
    }
    // At four sub-samples no round has all eight lanes busy, and the interleaving alone ran
    // slower than the paired path (96 kHz: 1.4 times).
    return false;
}
#else
bool mixerAndTapeSubSamplesEightLanes (MixerChannel&, TapeRecord&, const TapeRecord::SubInputs&, Lane2, Lane2, Lane2&,
                                       Lane2&) noexcept
{
    return false;
}
#endif
} // namespace kelvane::dsp
