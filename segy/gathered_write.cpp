#include "segy/gathered_write.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/uio.h>
#include <unistd.h>

#include <climits>
#define QVD_HAVE_WRITEV 1  // NOLINT(cppcoreguidelines-macro-usage): chooses the code below
#endif

namespace qvd {

#if defined(QVD_HAVE_WRITEV)

namespace {

// Most pieces one writev call takes.
#if defined(IOV_MAX)
constexpr std::size_t max_pieces_per_call = IOV_MAX;
#else
constexpr std::size_t max_pieces_per_call = 16;
#endif

// Drops the first `written` bytes from the front of `pieces`.
void advance(std::vector<iovec>& pieces, std::size_t& first, std::size_t written) {
    while (written > 0) {
        iovec& piece = pieces[first];
        const std::size_t taken = std::min(written, piece.iov_len);
        piece.iov_base = static_cast<std::uint8_t*>(piece.iov_base) + taken;
        piece.iov_len -= taken;
        written -= taken;
        if (piece.iov_len == 0) {
            ++first;
        }
    }
    while (first < pieces.size() && pieces[first].iov_len == 0) {
        ++first;
    }
}

}  // namespace

bool write_gathered(std::FILE* output, std::span<const std::span<const std::uint8_t>> pieces) {
    if (std::fflush(output) != 0) {
        return false;
    }
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (const auto& piece : pieces) {
        // writev only reads through iov_base; the cast drops const for its signature.
        vectors.push_back({const_cast<std::uint8_t*>(piece.data()), piece.size()});  // NOLINT
    }
    const int fd = fileno(output);
    std::size_t first = 0;
    advance(vectors, first, 0);
    while (first < vectors.size()) {
        const std::size_t count = std::min(vectors.size() - first, max_pieces_per_call);
        const ssize_t written = ::writev(fd, vectors.data() + first, static_cast<int>(count));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {  // an error, or no progress that could ever end
            return false;
        }
        advance(vectors, first, static_cast<std::size_t>(written));
    }
    return true;
}

#else

bool write_gathered(std::FILE* output, std::span<const std::span<const std::uint8_t>> pieces) {
    return std::all_of(pieces.begin(), pieces.end(), [output](const auto& piece) {
        return std::fwrite(piece.data(), 1, piece.size(), output) == piece.size();
    });
}

#endif

}  // namespace qvd
