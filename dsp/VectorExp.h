#pragma once

// Exponentials for the clipping curves, several at once and each bit for bit what the system's
// std::exp returns. On x86-64 processors with AVX2 and FMA, glibc's exp is its FMA build of the
// table method (128 entries, a degree-5 polynomial, FMA at fixed places); expMany() evaluates that
// method four values per instruction with the same constants, operations and fused steps, and
// falls back to std::exp one value at a time everywhere else. The four-at-once evaluation is used
// only if the processor has AVX2 and FMA and it agrees with std::exp on a self-check over a set
// of arguments, made once per process (an engine's constructor asks first, never the audio thread).
namespace kelvane::dsp
{
// y[i] = std::exp (x[i]) for i < count, bit for bit. No allocation, no lock, no errno.
void expMany (const double* x, double* y, int count) noexcept;

// expMany() of exactly four values.
void exp4 (const double* x, double* y) noexcept;

// True when expMany() uses the four-at-once evaluation (decided on the first call, then fixed).
bool vectorExpInUse() noexcept;

// True when this processor can run the four-at-once evaluation at all (AVX2 and FMA).
bool vectorExpSupported() noexcept;

// The four-at-once evaluation itself, for tests: only where vectorExpSupported().
void vectorExp4 (const double* x, double* y) noexcept;
} // namespace kelvane::dsp
