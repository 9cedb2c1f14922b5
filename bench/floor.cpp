// The benchmark's floor for a conversion: reads the input once in 512 KiB
// read() calls and writes N zero bytes (the output's size) once in 1 MiB
// write() calls, interleaved as a streaming converter would, converting
// nothing. No program that reads its input and writes its output can do less.
//
// Usage: floor INPUT N OUTPUT
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fputs("usage: floor INPUT N OUTPUT\n", stderr);
        return 2;
    }
    const int in = ::open(argv[1], O_RDONLY);
    const unsigned long long total = std::strtoull(argv[2], nullptr, 10);
    const int out = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) {
        std::perror("open");
        return 1;
    }
    std::vector<char> input_block(std::size_t{512} * 1024);
    const std::vector<char> output_block(std::size_t{1024} * 1024, 0);
    const off_t input_size = ::lseek(in, 0, SEEK_END);
    ::lseek(in, 0, SEEK_SET);
    unsigned long long read_so_far = 0;
    unsigned long long written = 0;
    for (;;) {
        const ssize_t got = ::read(in, input_block.data(), input_block.size());
        if (got < 0) {
            std::perror("read");
            return 1;
        }
        read_so_far += static_cast<unsigned long long>(got);
        // Output in step with the input, in whole 1 MiB writes; the rest at the end.
        const unsigned long long due =
            got == 0 || input_size <= 0 ? total
                                        : static_cast<unsigned long long>(static_cast<long double>(total) * read_so_far / input_size);
        while (written + output_block.size() <= due || (got == 0 && written < total)) {
            const std::size_t size = total - written < output_block.size() ? total - written : output_block.size();
            if (!write_all(out, output_block.data(), size)) {
                std::perror("write");
                return 1;
            }
            written += size;
        }
        if (got == 0) {
            break;
        }
    }
    return ::close(out) == 0 && ::close(in) == 0 ? 0 : 1;
}
