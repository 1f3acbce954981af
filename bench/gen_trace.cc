// SPDX-License-Identifier: MIT
/*
 * gen_trace - writes a synthetic VCD trace for benchmarking tracedrive.
 *
 *   gen_trace SIZE OUT.vcd      SIZE in bytes, or with a K/M/G suffix (2^10/2^20/2^30)
 *
 * The file imitates what SystemC 2.3.4's VCD writer produces for a
 * microcontroller model: the same header, `$var` line layout, five-letter
 * identifier codes handed out in SystemC's order, value lines in declaration
 * order within a time step, and a closing time stamp written when the trace
 * file is closed.
 *
 * There are 400 traced signals: the clock, 16 one-bit pins `d<N>id_q`, the
 * 32-bit processor state `app_stateid`, and internal one-bit signals and
 * 8-bit buses.  The pins and the state sit at scattered positions.  Every
 * step (1000 ps) toggles the clock and changes 2 to 7 internal signals; about
 * 3 % of the steps toggle a pin and about 0.1 % change the state (0..3).
 * Generation stops at the first step boundary at or after SIZE bytes.
 *
 * A fixed-seed splitmix64 generator makes the output identical on every run
 * and platform.
 */

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kSignals = 400;
constexpr int kPins = 16;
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

  // Uniform value in [0, n) for n < 2^32 (multiply-shift, bias negligible here).
  std::uint32_t below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
  }

 private:
  std::uint64_t state_;
};

enum class Kind { kClock, kPin, kState, kBit, kBus };

struct Signal {
  Kind kind;
  int width;
  std::string code;
  std::string name;
  std::uint32_t value;
};

// Buffered writer that counts bytes; the output is written in 1 MiB chunks.
class Out {
 public:
  explicit Out(std::FILE* f) : f_(f) { buffer_.reserve(kChunk + 256); }

  void put(char c) { buffer_.push_back(c); }
  void put(std::string_view s) { buffer_.append(s); }

  void putDec(std::uint64_t v) {
    char tmp[24];
    int n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0) buffer_.push_back(tmp[--n]);
  }

  // Binary digits without leading zeros; zero is written as "0".
  void putBin(std::uint32_t v) {
    if (v == 0) {
      buffer_.push_back('0');
      return;
    }
    int bit = 31;
    while (((v >> bit) & 1U) == 0) --bit;
    for (; bit >= 0; --bit) buffer_.push_back(((v >> bit) & 1U) ? '1' : '0');
  }

  // Flush whenever a chunk is full; call between lines.
  bool maybeFlush() { return buffer_.size() < kChunk || flush(); }

  bool flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), f_) != buffer_.size())
      return false;
    written_ += buffer_.size();
    buffer_.clear();
    return true;
  }

  std::uint64_t bytes() const { return written_ + buffer_.size(); }

 private:
  static constexpr std::size_t kChunk = 1 << 20;
  std::FILE* f_;
  std::string buffer_;
  std::uint64_t written_ = 0;
};

// Parses "123", "512K", "128M", "1G" (suffix case-insensitive, optional "B"/"iB").
bool parseSize(const char* text, std::uint64_t& out) {
  errno = 0;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (end == text || errno != 0 || text[0] == '-') return false;
  std::string suffix(end);
  for (char& c : suffix) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  unsigned shift = 0;
  if (!suffix.empty()) {
    switch (suffix[0]) {
      case 'K':
        shift = 10;
        break;
      case 'M':
        shift = 20;
        break;
      case 'G':
        shift = 30;
        break;
      case 'T':
        shift = 40;
        break;
      default:
        break;
    }
    std::string_view rest(suffix);
    if (shift != 0) rest.remove_prefix(1);
    if (!(rest.empty() || rest == "B" || (shift != 0 && rest == "IB"))) return false;
  }
  if (n == 0 || n > (~0ULL >> shift)) return false;
  out = static_cast<std::uint64_t>(n) << shift;
  return true;
}

// SystemC's identifier scheme: five letters a..z, the last one running fastest.
std::string vcdCode(int index) {
  std::string code(5, 'a');
  for (int i = 4; i >= 0; --i) {
    code[static_cast<std::size_t>(i)] = static_cast<char>('a' + index % 26);
    index /= 26;
  }
  return code;
}

std::vector<Signal> makeSignals(SplitMix64& rng) {
  // Slot 0 is the clock; the pins and the state go to 17 random other slots,
  // with the pins in shuffled order.
  std::vector<int> slots;
  for (int i = 1; i < kSignals; ++i) slots.push_back(i);
  for (std::size_t i = slots.size() - 1; i > 0; --i)
    std::swap(slots[i], slots[rng.below(static_cast<std::uint32_t>(i + 1))]);

  std::vector<Signal> signals(kSignals);
  signals[0] = {Kind::kClock, 1, {}, "clk", 0};
  signals[static_cast<std::size_t>(slots[kPins])] = {Kind::kState, 32, {}, "app_stateid", 0};
  for (int p = 0; p < kPins; ++p) {
    char name[16];
    std::snprintf(name, sizeof name, "d%did_q", p);
    signals[static_cast<std::size_t>(slots[static_cast<std::size_t>(p)])] = {
        Kind::kPin, 1, {}, name, rng.below(2)};
  }

  static const char* const kBitNames[] = {"core_irq_", "core_we_", "alu_c_",   "alu_z_",
                                          "uart_txd_", "spi_sck_", "tmr_ovf_", "mem_rd_"};
  static const char* const kBusNames[] = {"core_acc_", "core_ir_", "alu_res_", "mem_data_",
                                          "uart_buf_", "spi_shr_", "tmr_cnt_", "port_out_"};
  int serial = 0;
  for (int i = 1; i < kSignals; ++i) {
    Signal& s = signals[static_cast<std::size_t>(i)];
    if (!s.name.empty()) continue;
    const bool bus = rng.below(10) < 3;
    const auto pick = rng.below(8);
    s.kind = bus ? Kind::kBus : Kind::kBit;
    s.width = bus ? 8 : 1;
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", bus ? kBusNames[pick] : kBitNames[pick], serial++);
    s.name = name;
    s.value = bus ? rng.below(256) : rng.below(2);
  }
  for (int i = 0; i < kSignals; ++i) signals[static_cast<std::size_t>(i)].code = vcdCode(i);
  return signals;
}

void putValue(Out& out, const Signal& s) {
  if (s.width == 1) {
    out.put(s.value ? '1' : '0');
  } else {
    out.put('b');
    out.putBin(s.value);
    out.put(' ');
  }
  out.put(s.code);
  out.put('\n');
}

void putHeader(Out& out, const std::vector<Signal>& signals) {
  out.put(
      "$date\n"
      "     Dec 20, 2026       12:00:00\n"
      "$end\n"
      "\n"
      "$version\n"
      " SystemC 2.3.4-Accellera --- Dec 20 2026 12:00:00\n"
      "$end\n"
      "\n"
      "$timescale\n"
      "     1 ps\n"
      "$end\n"
      "\n"
      "$scope module SystemC $end\n");
  for (const Signal& s : signals) {
    // "$var wire " + width right-aligned in 4 columns, as SystemC's "% 3d" after two spaces.
    char width[8];
    std::snprintf(width, sizeof width, "%4d", s.width);
    out.put("$var wire ");
    out.put(width);
    out.put("  ");
    out.put(s.code);
    out.put("  ");
    out.put(s.name);
    if (s.width == 1) {
      out.put("       $end\n");
    } else {
      out.put(" [");
      out.putDec(static_cast<std::uint64_t>(s.width - 1));
      out.put(":0]  $end\n");
    }
  }
  out.put(
      "$upscope $end\n"
      "$enddefinitions  $end\n"
      "\n"
      "$comment\n"
      "All initial values are dumped below at time 0 sec = 0 timescale units.\n"
      "$end\n"
      "\n"
      "$dumpvars\n");
  for (const Signal& s : signals) putValue(out, s);
  out.put("$end\n\n");
}

// Sorts the signals' slots by kind: the internal bits and buses, the
// pins, and the processor state.
void sortSignals(const std::vector<Signal>& signals, std::vector<int>& internal,
                 std::vector<int>& pins, int& stateSlot) {
  for (int i = 0; i < kSignals; ++i) {
    switch (signals[static_cast<std::size_t>(i)].kind) {
      case Kind::kBit:
      case Kind::kBus:
        internal.push_back(i);
        break;
      case Kind::kPin:
        pins.push_back(i);
        break;
      case Kind::kState:
        stateSlot = i;
        break;
      case Kind::kClock:
        break;
    }
  }
}

// Gives `s` its next value: a bit toggles, a bus or the state moves on.
void step(Signal& s, SplitMix64& rng) {
  switch (s.kind) {
    case Kind::kClock:
    case Kind::kPin:
    case Kind::kBit:
      s.value ^= 1U;
      break;
    case Kind::kBus:
      s.value = (s.value + 1 + rng.below(255)) & 0xffU;
      break;
    case Kind::kState:
      s.value = (s.value + 1 + rng.below(3)) & 3U;
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size = 0;
  if (argc != 3 || !parseSize(argv[1], size)) {
    std::fprintf(stderr, "usage: gen_trace SIZE OUT.vcd   (SIZE: bytes, or e.g. 512K, 128M, 1G)\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[2], "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "gen_trace: cannot create %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }

  SplitMix64 rng(0x7472616365647276ULL);
  std::vector<Signal> signals = makeSignals(rng);

  std::vector<int> internal, pins;
  int stateSlot = -1;
  sortSignals(signals, internal, pins, stateSlot);

  Out out(f);
  putHeader(out, signals);

  bool ok = true;
  std::uint64_t now = 0;
  std::vector<int> changed;
  while (ok && (now == 0 || out.bytes() < size)) {
    now += kStepPs;
    changed.assign(1, 0);  // the clock toggles every step

    const std::uint32_t internalCount = 2 + rng.below(6);
    while (changed.size() < 1 + internalCount) {
      const int idx = internal[rng.below(static_cast<std::uint32_t>(internal.size()))];
      if (std::find(changed.begin(), changed.end(), idx) == changed.end()) changed.push_back(idx);
    }
    if (rng.below(1000) < 30) changed.push_back(pins[rng.below(kPins)]);
    if (rng.below(1000) < 1) changed.push_back(stateSlot);
    std::sort(changed.begin(), changed.end());

    out.put('#');
    out.putDec(now);
    out.put('\n');
    for (int idx : changed) {
      Signal& s = signals[static_cast<std::size_t>(idx)];
      step(s, rng);
      putValue(out, s);
    }
    ok = out.maybeFlush();
  }
  // SystemC writes the current time once more when the trace file is closed.
  out.put('#');
  out.putDec(now + kStepPs);
  out.put('\n');

  ok = ok && out.flush();
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "gen_trace: write to %s failed: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  return 0;
}
