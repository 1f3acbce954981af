// SPDX-License-Identifier: MIT
/*
 * line_loop - the reference pass for the tracedrive benchmark.
 *
 *   line_loop FILE
 *
 * Does the least work any line-oriented VCD reader must do: reads the file in
 * 1 MiB blocks with read(2), finds every line end with memchr, and looks at
 * the first byte of each line, counting time stamps ('#') and value changes
 * ('0', '1', 'b').  A line may start in one block and end in the next; the
 * first byte of a line is only inspected once, wherever it falls.  The counts
 * are printed so the loop cannot be optimised away.
 */

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct Counts {
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
  std::uint64_t stamps = 0;
  std::uint64_t scalars = 0;
  std::uint64_t vectors = 0;
};

inline void classify(char c, Counts& n) {
  switch (c) {
    case '#':
      ++n.stamps;
      break;
    case '0':
    case '1':
      ++n.scalars;
      break;
    case 'b':
      ++n.vectors;
      break;
    default:
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: line_loop FILE\n");
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::fprintf(stderr, "line_loop: cannot open %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif

  constexpr std::size_t kBlock = 1 << 20;
  const std::unique_ptr<char[]> buf(new char[kBlock]);
  Counts n;
  bool at_line_start = true;  // the next byte read begins a line
  bool partial = false;       // the last block ended inside a line

  for (;;) {
    const ssize_t got = ::read(fd, buf.get(), kBlock);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "line_loop: read %s: %s\n", argv[1], std::strerror(errno));
      ::close(fd);
      return 1;
    }
    if (got == 0) break;
    n.bytes += static_cast<std::uint64_t>(got);

    const char* p = buf.get();
    const char* const end = p + got;
    if (at_line_start) classify(*p, n);
    for (;;) {
      const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
      if (nl == nullptr) {
        at_line_start = false;
        partial = true;
        break;
      }
      ++n.lines;
      p = static_cast<const char*>(nl) + 1;
      if (p == end) {
        at_line_start = true;
        partial = false;
        break;
      }
      classify(*p, n);
    }
  }
  ::close(fd);
  if (partial) ++n.lines;  // last line without a final newline

  std::printf("%" PRIu64 " bytes, %" PRIu64 " lines, %" PRIu64 " time stamps, %" PRIu64
              " changes (%" PRIu64 " scalar, %" PRIu64 " vector)\n",
              n.bytes, n.lines, n.stamps, n.scalars + n.vectors, n.scalars, n.vectors);
  return 0;
}
