// A small fast Fourier transform for the trace-length analysis: radix 2, in
// place, on complex doubles. The project ships one static program under the
// MIT licence, so it carries its own rather than a GPL library.
#pragma once

#include <complex>
#include <cstddef>
#include <span>

namespace qvd::probe {

// True for 1, 2, 4, 8, ...
[[nodiscard]] constexpr bool is_power_of_two(std::size_t n) {
    return n != 0 && (n & (n - 1)) == 0;
}

// The smallest power of two that is `n` or more.
[[nodiscard]] std::size_t power_of_two_at_least(std::size_t n);

// Transforms `data` in place: X[k] = sum over j of x[j] e^(-2 pi i jk / n),
// or with `inverse` the same with e^(+2 pi i jk / n), unscaled (an inverse
// after a forward transform gives n times the input). data.size() must be a
// power of two.
void fft(std::span<std::complex<double>> data, bool inverse);

}  // namespace qvd::probe
