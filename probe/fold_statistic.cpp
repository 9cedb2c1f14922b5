// The fold statistic over an autocorrelation held every lag_step lags.
#include "probe/fold_statistic.h"

namespace qvd::probe {

// Adds up the autocorrelation at each period's multiples, undivided, so short periods sum more
// terms; `shortest` and `lag_step` must be at least 1, or the inner loop never advances or divides
// by zero.
std::vector<double> fold_statistic(const std::vector<double>& rho, std::uint32_t lag_step, std::uint32_t shortest,
                                   std::uint32_t longest) {
    std::vector<double> fold(longest >= shortest ? longest - shortest + 1 : 0, 0.0);
    const std::uint64_t end = (!rho.empty() ? rho.size() - 1 : 0) * std::uint64_t{lag_step};  // the last lag held
    for (std::uint64_t p = shortest; p <= longest; ++p) {
        double sum = 0;
        for (std::uint64_t lag = p; lag <= end; lag += p) {
            // With lag_step 4, lag 10 gives 2 and 2: halfway from rho[2] to rho[3].
            const std::uint64_t below = lag / lag_step;
            const std::uint64_t past = lag % lag_step;
            const double next = below + 1 < rho.size() ? rho[below + 1] : rho[below];
            sum += rho[below] + (next - rho[below]) * static_cast<double>(past) / lag_step;
        }
        fold[p - shortest] = sum;
    }
    return fold;
}

}  // namespace qvd::probe
