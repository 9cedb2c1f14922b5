// Radix-2 transforms: the forward one by decimation in frequency (natural
// order in, bit-reversed out), the inverse by decimation in time
// (bit-reversed in, natural out).
#include "probe/fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qvd::probe {
namespace {

// The exponent of the smallest power of two that is `n` or more.
unsigned bits_for(std::size_t n) {
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < n) {
        ++bits;
    }
    return bits;
}

}  // namespace

Fourier::Fourier(std::size_t size)
    : bits_(bits_for(size)), size_(std::size_t{1} << bits_), roots_(size_ / 2) {
    for (std::size_t k = 0; k < roots_.size(); ++k) {
        const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size_);
        roots_[k] = {std::cos(angle), std::sin(angle)};
    }
}


namespace {

// One pass of butterflies of span 2 x half over data[first, last): the
// forward kind (decimation in frequency: the difference turned by the root)
// or the inverse kind (decimation in time: the odd point turned by the
// root's conjugate, then added and taken away). On the real and imaginary
// parts as plain doubles (a complex<double> is laid out as two), which
// compilers keep in registers.
template <bool inverse>
void butterfly_pass(std::span<std::complex<double>> data, std::span<const std::complex<double>> roots,
                    std::size_t first, std::size_t last, std::size_t half) {
    const std::size_t stride = 2 * roots.size() / (2 * half);
    auto* values = reinterpret_cast<double*>(data.data());  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    const auto* root = reinterpret_cast<const double*>(roots.data());  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    for (std::size_t start = first; start < last; start += 2 * half) {
        double* __restrict__ even = values + 2 * start;  // the two halves never overlap
        double* __restrict__ odd = values + 2 * (start + half);
        for (std::size_t k = 0; k < half; ++k) {
            const double re = root[2 * k * stride];
            const double im = inverse ? -root[2 * k * stride + 1] : root[2 * k * stride + 1];
            if constexpr (inverse) {
                const double tr = odd[2 * k] * re - odd[2 * k + 1] * im;
                const double ti = odd[2 * k] * im + odd[2 * k + 1] * re;
                odd[2 * k] = even[2 * k] - tr;
                odd[2 * k + 1] = even[2 * k + 1] - ti;
                even[2 * k] += tr;
                even[2 * k + 1] += ti;
            } else {
                const double dr = even[2 * k] - odd[2 * k];
                const double di = even[2 * k + 1] - odd[2 * k + 1];
                even[2 * k] += odd[2 * k];
                even[2 * k + 1] += odd[2 * k + 1];
                odd[2 * k] = dr * re - di * im;
                odd[2 * k + 1] = dr * im + di * re;
            }
        }
    }
}

}  // namespace

// The passes whose butterflies span more than a cache block go over the
// whole array; the others are done block by block, each block through all
// of them while it is in the cache. Memory, not arithmetic, sets the pace
// of a large transform.
std::size_t Fourier::position_of(std::size_t k) const {
    std::size_t r = 0;
    for (unsigned b = 0; b < bits_; ++b) {
        r = (r << 1U) | ((k >> b) & 1U);
    }
    return r;
}

void Fourier::forward_scrambled(std::span<std::complex<double>> data) const {
    const std::size_t n = data.size();
    const std::size_t block = std::min(n, cache_block);
    for (std::size_t half = n / 2; 2 * half > block; half >>= 1U) {
        butterfly_pass<false>(data, roots_, 0, n, half);
    }
    for (std::size_t first = 0; first < n; first += block) {
        for (std::size_t half = block / 2; half >= 1; half >>= 1U) {
            butterfly_pass<false>(data, roots_, first, first + block, half);
        }
    }
}

void Fourier::inverse_unscrambling(std::span<std::complex<double>> data) const {
    const std::size_t n = data.size();
    const std::size_t block = std::min(n, cache_block);
    for (std::size_t first = 0; first < n; first += block) {
        for (std::size_t half = 1; half < block; half <<= 1U) {
            butterfly_pass<true>(data, roots_, first, first + block, half);
        }
    }
    for (std::size_t half = block; half < n; half <<= 1U) {
        butterfly_pass<true>(data, roots_, 0, n, half);
    }
}

}  // namespace qvd::probe
