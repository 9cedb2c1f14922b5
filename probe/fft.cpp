// Iterative radix-2 transform: the bit-reversal permutation, then log2(n)
// passes of butterflies.
#include "probe/fft.h"

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace qvd::probe {

std::size_t power_of_two_at_least(std::size_t n) {
    std::size_t p = 1;
    while (p < n) {
        p <<= 1U;
    }
    return p;
}

namespace {

void bit_reverse(std::span<std::complex<double>> data) {
    const std::size_t n = data.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1U;
        for (; (j & bit) != 0; bit >>= 1U) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(data[i], data[j]);
        }
    }
}

}  // namespace

void fft(std::span<std::complex<double>> data, bool inverse) {
    const std::size_t n = data.size();
    if (n < 2) {
        return;
    }
    bit_reverse(data);
    // Every pass takes its twiddles from one table of the n-th roots of
    // unity, each computed exactly, so that no error builds up along a pass.
    const double sign = inverse ? 1.0 : -1.0;
    std::vector<std::complex<double>> roots(n / 2);
    for (std::size_t k = 0; k < roots.size(); ++k) {
        const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        roots[k] = {std::cos(angle), std::sin(angle)};
    }
    for (std::size_t half = 1; half < n; half <<= 1U) {
        const std::size_t stride = n / (2 * half);
        for (std::size_t start = 0; start < n; start += 2 * half) {
            for (std::size_t k = 0; k < half; ++k) {
                const std::complex<double> odd = data[start + k + half] * roots[k * stride];
                data[start + k + half] = data[start + k] - odd;
                data[start + k] += odd;
            }
        }
    }
}

}  // namespace qvd::probe
