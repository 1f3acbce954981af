// SPDX-License-Identifier: MIT
// ibis_read - how fast the IBIS reader reads a large file.
//
//   ibis_read [MB]   (default 5)
//
// Builds an IBIS text of about MB megabytes in memory (models of a
// vendor's size: four 100-row V-I tables with three corners, two rising
// and two falling waveforms of 1 000 rows, comments and a 500-pin [Pin]
// list), reads it five times and prints the size, the best and the median
// time, and the rate.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ibis/ibis_reader.h"

namespace {

std::string model(int k) {
  std::string m = "[Model] io" + std::to_string(k) +
                  "_ft\n| a buffer of the file\n"
                  "Model_type I/O\nPolarity Non-Inverting\nEnable Active-High\n"
                  "Vinl = 0.8V\nVinh = 2.0V\nC_comp 2.1pF 1.9pF 2.3pF\n"
                  "[Voltage Range] 3.3V 3.0V 3.6V\n";
  char row[128];
  for (const char* table : {"[Pulldown]", "[Pullup]", "[GND Clamp]", "[POWER Clamp]"}) {
    m += table;
    m += "\n| Voltage   I(typ)   I(min)   I(max)\n";
    for (int i = 0; i < 100; ++i) {
      const double v = -3.3 + i * 0.1;
      std::snprintf(row, sizeof row, "%8.3f  %10.4emA  %10.4emA  %10.4emA\n", v, v * 40.0, v * 35.0,
                    v * 46.0);
      m += row;
    }
  }
  for (const char* w :
       {"[Rising Waveform]", "[Rising Waveform]", "[Falling Waveform]", "[Falling Waveform]"}) {
    m += w;
    m += "\nR_fixture = 50\nV_fixture = 3.3\nV_fixture_min = 3.0\nV_fixture_max = 3.6\n";
    for (int i = 0; i < 1000; ++i) {
      std::snprintf(row, sizeof row, "%8.4fns  %8.5fV  %8.5fV  NA\n", i * 0.01, 3.3 * i / 1000.0,
                    3.0 * i / 1000.0);
      m += row;
    }
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 5.0;
  std::string text = "[IBIS Ver] 5.1\n[File Name] big.ibs\n[Component] BIG\n[Pin] signal model\n";
  for (int p = 1; p <= 500; ++p) {
    text += std::to_string(p) + "  P" + std::to_string(p) + "  io" + std::to_string(p % 40) +
            "_ft  0.1  2nH  0.5pF\n";
  }
  for (int k = 0; static_cast<double>(text.size()) < megabytes * 1e6; ++k) text += model(k);
  text += "[End]\n";
  std::vector<double> ms;
  std::size_t models = 0;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const tracedrive::ibis::ReadOutcome read = tracedrive::ibis::readIbis(text);
    const auto stop = std::chrono::steady_clock::now();
    if (!read.error.empty()) {
      std::fprintf(stderr, "ibis_read: %s\n", read.error.c_str());
      return 1;
    }
    models = read.file.models.size();
    ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
  }
  std::ranges::sort(ms);
  std::printf("IBIS text of %.2f MB (%zu models): best %.1f ms, median %.1f ms, %.0f MB/s\n",
              static_cast<double>(text.size()) / 1e6, models, ms.front(), ms[ms.size() / 2],
              static_cast<double>(text.size()) / 1e6 / (ms.front() / 1000.0));
  return 0;
}
