// A small fast Fourier transform for the trace-length analysis: radix 2, in
// place, on complex doubles. The project ships one static program under the
// MIT licence, so it carries its own rather than a GPL library.
//
// The analysis only adds power spectra and transforms them back, for which
// the order of the frequencies does not matter; so the forward transform
// leaves them in bit-reversed order and the inverse takes them so, and
// neither spends a pass putting them in order.
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace qvd::probe {

// Transforms of one size, a power of two, sharing one table of the roots
// of unity, each computed exactly, so that no error builds up along a pass.
class Fourier {
public:
    // For at least `size` points: size() is the power of two at or above it.
    explicit Fourier(std::size_t size);

    [[nodiscard]] std::size_t size() const { return size_; }

    // Where frequency k lies after forward_scrambled, and where
    // inverse_unscrambling takes it from (k below size()).
    [[nodiscard]] std::size_t position_of(std::size_t k) const;

    // X[k] = sum over j of x[j] e^(-2 pi i jk / n), in place, X[k] left at
    // position_of(k). data.size() must be size().
    void forward_scrambled(std::span<std::complex<double>> data) const;

    // From X[k] at position_of(k), x[j] = sum over k of X[k]
    // e^(+2 pi i jk / n) in natural order, unscaled: after forward_scrambled
    // it gives n times the input.
    void inverse_unscrambling(std::span<std::complex<double>> data) const;

private:
    // Points in a block of the transform that stays in the cache: 128 KiB.
    static constexpr std::size_t cache_block = 8192;

    unsigned bits_;  // size_ is 2 to this power
    std::size_t size_;
    std::vector<std::complex<double>> roots_;  // e^(-2 pi i k / n) for k below n / 2
};

}  // namespace qvd::probe
