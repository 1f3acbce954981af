// SPDX-License-Identifier: MIT
/*
 * gen_changes - writes a VCD trace in which every pin changes at every step,
 * for measuring how tracedrive copes with many samples.
 *
 *   gen_changes STEPS OUT.vcd
 *
 * The trace declares the 16 pins `d<N>id_q` (codes A to P) and the
 * processor state `app_stateid` (code z). Each of STEPS time steps, 20 ns
 * apart, writes a value for all 16 pins, so each pin gets STEPS samples;
 * the state changes every 1000 steps. Pin N repeats a square wave whose
 * half period is 2^(N mod 4) steps.
 */

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  char* end = nullptr;
  unsigned long long steps = argc == 3 ? std::strtoull(argv[1], &end, 10) : 0;
  if (argc != 3 || end == argv[1] || *end != '\0' || steps == 0) {
    std::fprintf(stderr, "usage: gen_changes STEPS OUT.vcd\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[2], "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "gen_changes: cannot create %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  std::string out =
      "$timescale 1 ns $end\n"
      "$scope module top $end\n";
  for (int p = 0; p < 16; ++p) {
    out += "$var wire 1 ";
    out += static_cast<char>('A' + p);
    out += " d" + std::to_string(p) + "id_q $end\n";
  }
  out +=
      "$var wire 2 z app_stateid [1:0] $end\n"
      "$upscope $end\n"
      "$enddefinitions $end\n";
  bool ok = true;
  for (unsigned long long k = 0; k < steps && ok; ++k) {
    out += '#';
    out += std::to_string(k * 20);
    out += '\n';
    for (int p = 0; p < 16; ++p) {
      out += static_cast<char>('0' + ((k >> (p % 4)) & 1));
      out += static_cast<char>('A' + p);
      out += '\n';
    }
    if (k % 1000 == 0) {
      const unsigned state = static_cast<unsigned>(k / 1000 % 4);
      out += 'b';
      out += static_cast<char>('0' + (state >> 1));
      out += static_cast<char>('0' + (state & 1));
      out += " z\n";
    }
    if (out.size() >= (1u << 20)) {
      ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
      out.clear();
    }
  }
  out += '#';
  out += std::to_string(steps * 20);
  out += '\n';
  ok = ok && std::fwrite(out.data(), 1, out.size(), f) == out.size();
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "gen_changes: write to %s failed: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  return 0;
}
