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

void put(std::FILE* f, std::string_view s) { std::fwrite(s.data(), 1, s.size(), f); }

// 4096 nested scopes of long names around `count` variables; returns the
// value changes.
std::string putDeepScopes(std::FILE* f, unsigned long long count) {
  std::string name(4095, 'a');
  for (std::size_t i = 1; i < name.size(); i += 2) name[i] = '.';
  for (int d = 0; d < 4096; ++d) put(f, "$scope module " + name + " $end\n");
  for (unsigned long long i = 0; i < count; ++i) put(f, "$var wire 1 " + code(i) + " s0 $end\n");
  for (int d = 0; d < 4096; ++d) put(f, "$upscope $end\n");
  return "#0\n1" + code(0) + "\n#10\n0" + code(0) + "\n";
}

// Up to 17 variables whose codes (`longCodes`) or names are words of
// exactly 16 MiB, the longest the reader does not pass over; returns the
// value changes.
std::string putLongWords(std::FILE* f, unsigned long long count, bool longCodes) {
  std::string changes = "#0\n";
  const std::string letters(kLong - 1, 'q');
  for (unsigned long long c = 0; c < count && c < 17; ++c) {
    // Appended piece by piece, here and below: GCC 12 takes "d" + ... in
    // this function for an overlapping copy (-Wrestrict).
    std::string pattern = "app_stateid";
    if (c < 16) {
      pattern = "d";
      pattern += std::to_string(c);
      pattern += "id_";
    }
    put(f, "$var wire 1 ");
    if (longCodes) {
      put(f, letters);
      put(f, code(c));
      put(f, " " + pattern + "x $end\n");
      changes += "1" + letters + code(c) + "\n";
    } else {
      put(f, code(c) + " " + pattern);
      put(f, std::string_view(letters).substr(pattern.size() - 1));
      put(f, " $end\n");
      changes += '1';
      changes += code(c);
      changes += '\n';
    }
  }
  return changes;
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
  put(f, "$timescale 1 ns $end\n");
  std::string changes =
      kind == "deep" ? putDeepScopes(f, count) : putLongWords(f, count, kind == "codes");
  put(f, "$enddefinitions $end\n");
  put(f, changes);
  if (std::fclose(f) != 0) {
    std::fprintf(stderr, "gen_header: cannot write %s: %s\n", argv[3], std::strerror(errno));
    return 1;
  }
  return 0;
}
