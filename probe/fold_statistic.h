// The fold statistic, the trace-length analysis's measure of how strongly
// a period recurs in an autocorrelation: a piece of the analysis of its
// own, with a header for the analysis and for its test.
#pragma once

#include <cstdint>
#include <vector>

namespace qvd::probe {

// The fold statistic F(P) = sum over j >= 1 of rho(j P), for every P from
// `shortest` to `longest`, over the autocorrelation `rho`, whose element i
// is rho at lag i x `lag_step` (rho at lags in between by straight lines;
// lags past its end count for nothing). Element P - shortest is F(P).
[[nodiscard]] std::vector<double> fold_statistic(const std::vector<double>& rho, std::uint32_t lag_step,
                                                 std::uint32_t shortest, std::uint32_t longest);

}  // namespace qvd::probe
