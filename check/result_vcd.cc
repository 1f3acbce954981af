// SPDX-License-Identifier: MIT
/*
 * The nodes of a simulation as a VCD trace. Time is in femtoseconds (the
 * simulator's time points rounded to them); per node two variables, in one
 * scope "result":
 *
 *   $var real 64 <code> pin3_volts $end    r<voltage> <code>, 12 digits
 *   $var wire 1 <code> pin3 $end           0, 1 or x
 *
 * The codes are printable characters from '!' on, more than one for more
 * than 47 nodes. The first row gives every value; later rows only those that
 * changed, under a time stamp when anything did.
 */
#include "check/result_vcd.h"

#include <algorithm>
#include <cmath>

namespace tracedrive {

namespace {

constexpr unsigned kFirstCode = '!';
constexpr unsigned kCodeDigits = '~' - '!' + 1;

}  // namespace

ResultVcd::ResultVcd(TextSink& out, double vil, double vih) : out_(out), vil_(vil), vih_(vih) {}

void ResultVcd::putCode(std::size_t index) {
  do {
    out_.put(static_cast<char>(kFirstCode + index % kCodeDigits));
    index /= kCodeDigits;
  } while (index > 0);
}

void ResultVcd::begin(const std::vector<std::string>& names) {
  out_.put("$version tracedrive-check $end\n$timescale 1fs $end\n$scope module result $end\n");
  for (std::size_t i = 0; i < names.size(); ++i) {
    out_.put("$var real 64 ");
    putCode(2 * i);
    out_.put(' ');
    out_.put(names[i]);
    out_.put("_volts $end\n$var wire 1 ");
    putCode(2 * i + 1);
    out_.put(' ');
    out_.put(names[i]);
    out_.put(" $end\n");
  }
  out_.put("$upscope $end\n$enddefinitions $end\n");
  volts_.assign(names.size(), 0.0);
  logic_.assign(names.size(), '?');
}

void ResultVcd::row(double time, std::span<const double> volts) {
  auto stamp = static_cast<std::uint64_t>(std::llround(std::max(time, 0.0) * 1e15));
  bool stamped = false;
  auto putStamp = [&] {
    if (stamped || (!first_ && stamp == lastStamp_)) return;
    out_.put('#');
    out_.putUnsigned(stamp);
    out_.put('\n');
    stamped = true;
    lastStamp_ = stamp;
  };
  for (std::size_t i = 0; i < volts.size() && i < volts_.size(); ++i) {
    double v = volts[i];
    char logic = v >= vih_ ? '1' : (v <= vil_ ? '0' : 'x');
    if (first_ || v != volts_[i]) {
      putStamp();
      out_.put('r');
      putGeneral(out_, v);
      out_.put(' ');
      putCode(2 * i);
      out_.put('\n');
      volts_[i] = v;
    }
    if (logic != logic_[i]) {
      putStamp();
      out_.put(logic);
      putCode(2 * i + 1);
      out_.put('\n');
      logic_[i] = logic;
    }
  }
  first_ = false;
}

}  // namespace tracedrive
