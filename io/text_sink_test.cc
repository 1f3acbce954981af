#include "io/text_sink.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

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

TEST(TextSinkFixed, RandomTimesAndLevelsMatchPrintf) {
  std::mt19937_64 random(20261220);
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t bits = random();
    // Time stamps of every size as the reader computes them, and their
    // pre-step times, random doubles of every exponent, and pin levels.
    std::uint64_t stamp = bits >> (random() % 64);
    double time = static_cast<double>(stamp) / 1e12;
    expectSameAsPrintf(time);
    expectSameAsPrintf(time - 1e-8);
    double any;
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) expectSameAsPrintf(any);
    expectSameAsPrintf(static_cast<double>(static_cast<std::int32_t>(bits)) * 3.2);
    // Multiples of 2^-14 put exact ties at both precisions.
    expectSameAsPrintf(static_cast<double>(bits % 100000000) / 16384.0);
  }
}

TEST(TextSinkFixed, ValuesAroundTheExactRangeLimitMatchPrintf) {
  // Values whose scaled form is just below or above 2^53 take the two
  // different ways through the formatter.
  std::mt19937_64 random(7);
  for (int exponent = 0; exponent < 64; ++exponent) {
    for (int i = 0; i < 2000; ++i) {
      double mantissa = 1.0 + static_cast<double>(random() >> 12) / 4503599627370496.0;
      expectSameAsPrintf(std::ldexp(mantissa, exponent));
      expectSameAsPrintf(-std::ldexp(mantissa, exponent - 70));
    }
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

}  // namespace
}  // namespace tracedrive
