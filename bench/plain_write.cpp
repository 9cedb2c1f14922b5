// The benchmark's floor: writes N zero bytes to a file in 1 MiB write()
// calls, the least any program must do to produce an output of that size.
//
// Usage: plain_write N PATH
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: plain_write N PATH\n", stderr);
        return 2;
    }
    unsigned long long remaining = std::strtoull(argv[1], nullptr, 10);
    const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(argv[2]);
        return 1;
    }
    const std::vector<char> block(std::size_t{1024} * 1024, 0);
    while (remaining > 0) {
        const std::size_t want = remaining < block.size() ? static_cast<std::size_t>(remaining) : block.size();
        const ssize_t written = ::write(fd, block.data(), want);
        if (written <= 0) {
            std::perror("write");
            return 1;
        }
        remaining -= static_cast<unsigned long long>(written);
    }
    return ::close(fd) == 0 ? 0 : 1;
}
