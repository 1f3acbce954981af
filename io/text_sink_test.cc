// SPDX-License-Identifier: MIT
#include "io/text_sink.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tracedrive {
namespace {

std::string printfFixed(double v, int decimals) {
  char text[512];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

std::string sinkFixed(double v, int decimals) {
  StringSink sink;
  sink.putFixed(v, decimals);
  return sink.text();
}

void expectSameAsPrintf(double v) {
  for (int decimals : {6, 10}) {
    ASSERT_EQ(sinkFixed(v, decimals), printfFixed(v, decimals))
        << "value " << std::hexfloat << v << " with " << decimals << " decimals";
  }
}

TEST(TextSinkFixed, EdgeValuesMatchPrintf) {
  const double values[] = {0.0, -0.0, 1.0, -1.0, 3.2, -3.2, 1e-8, -1e-8, 0.01f, 0.05f, 0.22f,
                           // Exact binary ties: 1/128 has seven decimals ending in 5,
                           // 1/2048 eleven; printf rounds them to even.
                           1.0 / 128, 3.0 / 128, 5.0 / 128, 1.0 / 2048, 3.0 / 2048, 1e-10 - 1e-8,
                           0.5, 2.5, 9.9999995, 0.99999999995, DBL_MIN,
                           std::numeric_limits<double>::denorm_min(), DBL_MAX, -DBL_MAX,
                           18446744073709551615.0 / 1e12, 18446744073709551615.0,
                           18446744073709551615.0 * 2147483647.0, 1e300};
  for (double v : values) expectSameAsPrintf(v);
}

// Every way through the formatter, at both precisions, for both signs: the
// value is m * 2^e with a 53-bit m, and value * 10^d is worked out exactly
// while e + d < 0 (shift = -(e + d) > 0), by to_chars otherwise. For each
// shift from -12 to 110 (below zero: to_chars; 1: the largest values of the
// exact path; 100 and above: values that show as zero) the mantissas are the
// smallest and the largest, two exact ties that round to even one up and one
// down, the values one unit either side of a tie, and a few others.
TEST(TextSinkFixed, EveryRoundingCaseMatchesPrintf) {
  std::mt19937_64 random(20261220);
  int ties = 0;
  for (int decimals : {6, 10}) {
    for (int shift = -12; shift <= 110; ++shift) {
      const int exponent = -decimals - shift;
      std::vector<std::uint64_t> mantissas = {1ull << 52, (1ull << 53) - 1};
      if (shift >= 1 && shift <= 53) {
        // m = 2^(shift - 1) * k with k odd leaves exactly half a unit.
        std::uint64_t k = (1ull << (53 - shift)) | 1;
        for (std::uint64_t odd : {k, k + 2}) {
          std::uint64_t m = odd << (shift - 1);
          mantissas.insert(mantissas.end(), {m, m - 1, m + 1});
          ties += 1;
        }
      }
      for (int i = 0; i < 4; ++i) mantissas.push_back((1ull << 52) | (random() >> 12));
      for (std::uint64_t m : mantissas) {
        const double v = std::ldexp(static_cast<double>(m), exponent);
        for (double signed_ : {v, -v}) {
          ASSERT_EQ(sinkFixed(signed_, decimals), printfFixed(signed_, decimals))
              << "value " << std::hexfloat << signed_ << " with " << decimals << " decimals";
        }
      }
    }
  }
  EXPECT_EQ(ties, 2 * 2 * 53);
}

// A random sweep over what the converter prints: time stamps of every size
// as the reader computes them and their pre-step times, random doubles of
// every exponent, pin levels, and multiples of 2^-14, which put exact ties
// at both precisions. 200 000 values, at both precisions.
TEST(SlowTextSinkFixed, RandomTimesAndLevelsMatchPrintf) {
  std::mt19937_64 random(20261220);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = random();
    std::uint64_t stamp = bits >> (random() % 64);
    double time = static_cast<double>(stamp) / 1e12;
    expectSameAsPrintf(time);
    expectSameAsPrintf(time - 1e-8);
    double any;
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) expectSameAsPrintf(any);
    expectSameAsPrintf(static_cast<double>(static_cast<std::int32_t>(bits)) * 3.2);
    expectSameAsPrintf(static_cast<double>(bits % 100000000) / 16384.0);
  }
}

TEST(TextSink, IntegersMatchPrintf) {
  StringSink sink;
  sink.putInt(0);
  sink.put(' ');
  sink.putInt(-2147483648LL);
  sink.put(' ');
  sink.putInt(2147483647);
  sink.put(' ');
  sink.putUnsigned(18446744073709551615ULL);
  EXPECT_EQ(sink.text(), "0 -2147483648 2147483647 18446744073709551615");
}

TEST(TextSink, LongTextAndNulBytesPassUnchanged) {
  StringSink sink;
  std::string big(100000, 'x');
  big[5] = '\0';
  big[99999] = '\0';
  sink.put(std::string_view("a\0b", 3));
  sink.put(big);
  EXPECT_EQ(sink.text(), std::string("a\0b", 3) + big);
}

class FailingSink final : public TextSink {
 public:
  FailingSink() : TextSink(512) {}
  int calls = 0;

 protected:
  bool deliver(const char*, std::size_t) override {
    ++calls;
    return false;
  }
};

TEST(TextSink, FailureIsSticky) {
  FailingSink sink;
  sink.put(std::string(2000, 'y'));
  EXPECT_FALSE(sink.ok());
  sink.put("more");
  EXPECT_FALSE(sink.flush());
  EXPECT_EQ(sink.calls, 1);
}

struct ShortCase {
  double value;
  const char* shortest;
  const char* general;
};

// The shortest form reads back as the same double; the general form keeps
// twelve significant digits and drops trailing zeros.
TEST(TextSink, ShortestAndGeneralForms) {
  const ShortCase cases[] = {
      {3.2, "3.2", "3.2"},
      {1e-8, "1e-08", "1e-08"},
      {0.00161, "0.00161", "0.00161"},
      {static_cast<double>(0.22f), "0.2199999988079071", "0.219999998808"},
      {1.0 / 3.0, "0.3333333333333333", "0.333333333333"},
      {12.0, "12", "12"},
      {-4e-11, "-4e-11", "-4e-11"},
  };
  for (const ShortCase& c : cases) {
    StringSink shortest, general;
    putShortest(shortest, c.value);
    putGeneral(general, c.value);
    EXPECT_EQ(shortest.text(), c.shortest);
    EXPECT_EQ(general.text(), c.general);
  }
}

// Six decimals while they carry a level to 1e-6 of its value, else the
// shortest form.
TEST(TextSink, SixDecimalsOrShortest) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {3.2, "3.200000"},
      {0.0, "0.000000"},
      {static_cast<double>(0.01f), "0.010000"},
      {static_cast<double>(0.22f), "0.220000"},
      {0.5, "0.500000"},
      {0.4999999, "0.500000"},  // 2e-7 of its value off
      {0.123456, "0.123456"},
      {0.1234567, "0.1234567"},  // 2.7e-6 off with six decimals
      {0.0012345, "0.0012345"},
      {2.5e-6, "2.5e-06"},
      {1e-7, "1e-07"},
      {-2.5e-6, "-2.5e-06"},
      {-3.2, "-3.200000"},
      {1234567.0000001, "1234567.000000"},
  };
  for (const auto& c : cases) {
    StringSink sink;
    putSixDecimals(sink, c.value);
    EXPECT_EQ(sink.text(), c.text) << c.value;
    char text[400];
    EXPECT_EQ(std::string(text, formatSixDecimals(c.value, text)), c.text) << c.value;
  }
}

}  // namespace
}  // namespace tracedrive
