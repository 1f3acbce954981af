// SPDX-License-Identifier: MIT
/*
 * gen_wide - writes a synthetic VCD trace of a wide design, for the FST benchmark.
 *
 *   gen_wide SIZE OUT.vcd     SIZE in bytes, or with a K/M/G suffix (2^10/2^20/2^30)
 *
 * 2 000 traced signals as Verilator declares them (short identifier codes
 * from '!' on, one scope): the clock, 64 one-bit pins `d<N>id_q`, the 4-bit
 * processor state `app_stateid`, and internal one-bit signals and 8- and
 * 32-bit buses. Every step (1000 ps) toggles the clock and changes 40
 * internal signals; each pin toggles in about 0.05 % of the steps and the
 * state changes in about 0.01 %, so that the netlist stays small and the
 * read of the trace is what is measured. Generation stops at the first step boundary
 * at or after SIZE bytes. A fixed-seed splitmix64 generator makes the output
 * the same on every run.
 */

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSignals = 2000;
constexpr int kPins = 64;
constexpr int kChangesPerStep = 40;
constexpr std::uint64_t kStepPs = 1000;

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::uint32_t below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
  }

 private:
  std::uint64_t state_;
};

struct Signal {
  int width;
  std::string code;
  std::string name;
  std::uint32_t value = 0;
};

// The identifier code of signal n (0 and up), as Verilator and GTKWave count.
std::string codeOf(unsigned n) {
  std::string code;
  for (unsigned v = n + 1; v != 0; v /= 94) {
    --v;
    code += static_cast<char>('!' + v % 94);
  }
  return code;
}

bool parseSize(const char* text, std::uint64_t& out) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || n == 0) return false;
  unsigned shift = 0;
  switch (*end) {
    case 'k':
    case 'K':
      shift = 10;
      ++end;
      break;
    case 'm':
    case 'M':
      shift = 20;
      ++end;
      break;
    case 'g':
    case 'G':
      shift = 30;
      ++end;
      break;
    default:
      break;
  }
  if (*end != '\0') return false;
  out = static_cast<std::uint64_t>(n) << shift;
  return true;
}

void putValue(std::string& out, const Signal& s) {
  if (s.width == 1) {
    out += static_cast<char>('0' + (s.value & 1));
    out += s.code;
  } else {
    out += 'b';
    for (int bit = s.width - 1; bit >= 0; --bit) out += ((s.value >> bit) & 1U) ? '1' : '0';
    out += ' ';
    out += s.code;
  }
  out += '\n';
}

// The design's signals, and where its pins sit among them.
struct Design {
  std::vector<Signal> signals;
  std::vector<int> pinAt = std::vector<int>(kPins);
};

constexpr int kState = 1000;

std::string bitName(int n, int width) {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) of a
  // literal put in front of std::to_string's result.
  std::string name = "internal_";
  name += std::to_string(n);
  if (width > 1) {
    name += " [";
    name += std::to_string(width - 1);
    name += ":0]";
  }
  return name;
}

// The pins and the state sit among the internal signals.
Design declare() {
  Design d;
  d.signals.push_back({1, codeOf(0), "clk"});
  int next = 1;
  for (int n = 1; n < kSignals; ++n) {
    const std::string code = codeOf(static_cast<unsigned>(n));
    if ((n - 1) % 30 == 7 && next <= kPins) {
      d.pinAt[static_cast<std::size_t>(next - 1)] = n;
      std::string name = "d";
      name += std::to_string(next - 1);
      name += "id_q";
      d.signals.push_back({1, code, name});
      ++next;
    } else if (n == kState) {
      d.signals.push_back({4, code, "app_stateid [3:0]"});
    } else {
      const int width = n % 10 == 0 ? 32 : (n % 5 == 0 ? 8 : 1);
      d.signals.push_back({width, code, bitName(n, width)});
    }
  }
  return d;
}

// The declarations and the values at time 0.
std::string header(const Design& d) {
  std::string out =
      "$date\n  Mon Jan  1 00:00:00 2024\n$end\n$version\n  gen_wide\n$end\n"
      "$timescale 1ps $end\n\n $scope module top $end\n";
  for (const Signal& s : d.signals) {
    out += "  $var wire ";
    out += std::to_string(s.width);
    out += ' ';
    out += s.code;
    out += ' ';
    out += s.name;
    out += " $end\n";
  }
  out += " $upscope $end\n$enddefinitions $end\n\n#0\n$dumpvars\n";
  for (const Signal& s : d.signals) putValue(out, s);
  out += "$end\n";
  return out;
}

// Appends time step `step` to `out`.
void writeStep(Design& d, SplitMix64& random, std::uint64_t step, std::string& out) {
  std::vector<Signal>& signals = d.signals;
  out += '#';
  out += std::to_string(step * kStepPs);
  out += '\n';
  signals[0].value ^= 1;
  putValue(out, signals[0]);
  for (int k = 0; k < kChangesPerStep; ++k) {
    Signal& s = signals[1 + random.below(kSignals - 1)];
    if (s.name[0] != 'i') continue;  // pins and the state change below
    s.value = s.width == 1 ? s.value ^ 1 : static_cast<std::uint32_t>(random.next());
    if (s.width < 32) s.value &= (1U << s.width) - 1;
    putValue(out, s);
  }
  for (int p = 0; p < kPins; ++p) {
    if (random.below(2000) == 0) {
      Signal& s = signals[static_cast<std::size_t>(d.pinAt[static_cast<std::size_t>(p)])];
      s.value ^= 1;
      putValue(out, s);
    }
  }
  if (random.below(10000) == 0) {
    signals[kState].value = random.below(4);
    putValue(out, signals[kState]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size = 0;
  if (argc != 3 || !parseSize(argv[1], size)) {
    std::fprintf(stderr, "usage: gen_wide SIZE OUT.vcd\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[2], "wb");
  if (!f) {
    std::fprintf(stderr, "gen_wide: cannot write %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  SplitMix64 random(0x5eed);
  Design design = declare();
  std::string out = header(design);
  std::uint64_t written = 0;
  bool ok = true;
  for (std::uint64_t step = 1; ok && written + out.size() < size; ++step) {
    writeStep(design, random, step, out);
    if (out.size() >= (1 << 20)) {
      ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
      written += out.size();
      out.clear();
    }
  }
  ok = ok && std::fwrite(out.data(), 1, out.size(), f) == out.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "gen_wide: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
