// SPDX-License-Identifier: MIT
/*
 * gen_header - writes a VCD trace whose header is built to be costly to
 * bind, for measuring how tracedrive copes with hostile headers.
 *
 *   gen_header CASE COUNT OUT.vcd
 *
 *   deep    4096 nested scopes, each named by 2048 dotted parts "a.a. ... a"
 *           (4095 bytes), then COUNT declarations `$var wire 1 <code> s0 $end`
 *           in the innermost scope; bound by `--pin 0=a.s0`
 *   codes   COUNT declarations (at most 17) `d<c>id_x` / `app_stateid` whose
 *           identifier codes are 16 MiB long
 *   names   COUNT declarations (at most 17) whose reference names, 16 MiB
 *           long, begin with the patterns `d<c>id_` / `app_stateid`
 *
 * Every case ends with a few changes, so that the run writes a netlist.
 */

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kLong = std::size_t{16} << 20;

std::string code(unsigned long long i) {
  // Printable codes: base 94 from '!'.
  std::string c;
  do {
    c += static_cast<char>('!' + i % 94);
    i /= 94;
  } while (i > 0);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  unsigned long long count = argc == 4 ? std::strtoull(argv[2], &end, 10) : 0;
  const std::string_view kind = argc == 4 ? argv[1] : "";
  if (argc != 4 || end == argv[2] || *end != '\0' ||
      (kind != "deep" && kind != "codes" && kind != "names")) {
    std::fprintf(stderr, "usage: gen_header deep|codes|names COUNT OUT.vcd\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[3], "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "gen_header: cannot create %s: %s\n", argv[3], std::strerror(errno));
    return 1;
  }
  auto put = [&](std::string_view s) { std::fwrite(s.data(), 1, s.size(), f); };
  put("$timescale 1 ns $end\n");
  std::string changes = "#0\n";
  if (kind == "deep") {
    std::string name(4095, 'a');
    for (std::size_t i = 1; i < name.size(); i += 2) name[i] = '.';
    for (int d = 0; d < 4096; ++d) put("$scope module " + name + " $end\n");
    for (unsigned long long i = 0; i < count; ++i) put("$var wire 1 " + code(i) + " s0 $end\n");
    for (int d = 0; d < 4096; ++d) put("$upscope $end\n");
    changes += "1" + code(0) + "\n#10\n0" + code(0) + "\n";
  } else {
    // Words of exactly 16 MiB, the longest the reader does not pass over.
    const std::string letters(kLong - 1, 'q');
    for (unsigned long long c = 0; c < count && c < 17; ++c) {
      const std::string pattern = c == 16 ? "app_stateid" : "d" + std::to_string(c) + "id_";
      put("$var wire 1 ");
      if (kind == "codes") {
        put(letters);
        put(code(c));
        put(" " + pattern + "x $end\n");
        changes += "1" + letters + code(c) + "\n";
      } else {
        put(code(c) + " " + pattern);
        put(std::string_view(letters).substr(pattern.size() - 1));
        put(" $end\n");
        changes += "1" + code(c) + "\n";
      }
    }
  }
  put("$enddefinitions $end\n");
  put(changes);
  if (std::fclose(f) != 0) {
    std::fprintf(stderr, "gen_header: cannot write %s: %s\n", argv[3], std::strerror(errno));
    return 1;
  }
  return 0;
}
