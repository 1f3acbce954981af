// SPDX-License-Identifier: MIT
/*
 * The picture of a check, as gnuplot draws it from files in a temporary
 * folder:
 *
 *   wave.bin       per row of the result: its time (trace time) and each
 *                  strip's node, all float64 in this machine's byte order
 *   expect<i>.dat  strip i's expected level from each change on: "TIME
 *                  VOLTS", vdd for a high, 0 for a low, NaN where the trace
 *                  expects nothing; its last level repeated at the end
 *   free<i>.dat    strip i's stretches without an expectation: "FROM TO"
 *   plot.gp        the script; plot.png and failures.png what it draws
 *
 * Every strip shows its node (blue), the expected level (grey steps), vih
 * and vil (dashed), the stretches without an expectation (shaded) and each
 * failure: a red line at its time with its reason ("rise missed",
 * "glitch", "fall 3.1us late"). The pictures replace their paths only once
 * gnuplot has drawn them whole. A quote or backslash of a path in gnuplot's
 * strings is escaped, and a label's control characters are written '?', so
 * no name or path can end a string and run as a gnuplot command; text is
 * not enhanced, so a name's _ and ^ stay as they are.
 */
#include "check/check_plot.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "io/output_file.h"

namespace tracedrive {

namespace {

// Colours of the picture.
constexpr const char* kNodeColour = "#1f5fbf";
constexpr const char* kExpectColour = "#a0a0a0";
constexpr const char* kThresholdColour = "#2a9d3a";
constexpr const char* kFreeColour = "#f0c040";
constexpr const char* kFailColour = "#d01010";
// The second page zooms on at most this many failures, and only when the
// changes outnumber the failures by this much: a few among many.
constexpr std::size_t kMostZoomed = 12;
constexpr std::uint64_t kChangesPerFailure = 20;

// A number as gnuplot reads it back exactly.
std::string number(double v) {
  if (std::isnan(v)) return "NaN";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// A level for a tic: "2.24".
std::string shortNumber(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.3g", v);
  return text;
}

// `text` as a gnuplot string in double quotes: a quote and a backslash
// escaped, a line end as \n, any other control character '?'.
std::string gpString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += (u < 0x20 || u == 0x7f) ? '?' : c;
    }
  }
  return out + "\"";
}

// A time for a label: "3.1us", "12ns", "1.5ms".
std::string shortTime(double seconds) {
  struct Scale {
    double factor;
    const char* unit;
  };
  static constexpr Scale kScales[] = {
      {1, "s"}, {1e3, "ms"}, {1e6, "us"}, {1e9, "ns"}, {1e12, "ps"}};
  const double magnitude = std::fabs(seconds);
  for (const Scale& s : kScales) {
    if (magnitude * s.factor >= 1 || s.factor == 1e12) {
      char text[40];
      std::snprintf(text, sizeof text, "%.3g%s", seconds * s.factor, s.unit);
      return text;
    }
  }
  return "0s";
}

// The reason a failure is marked with, and where.
std::string reason(const Failure& f) {
  const char* edge = f.rise ? "rise" : "fall";
  switch (f.kind) {
    case FailureKind::kMissed:
      return std::string(edge) + " missed";
    case FailureKind::kGlitch:
      return "glitch";
    case FailureKind::kLate:
      return std::string(edge) + " " + shortTime(f.delay) + " late";
  }
  return "";
}

double markTime(const Failure& f) {
  switch (f.kind) {
    case FailureKind::kGlitch:
      return f.glitchTime;
    case FailureKind::kLate:
      return f.changeTime + f.delay;
    case FailureKind::kMissed:
      break;
  }
  return f.changeTime;
}

bool readWhole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  bytes = all.str();
  return !bytes.empty();
}

// Puts `bytes` at `path` whole or not at all.
bool place(const std::string& path, const std::string& bytes) {
  OutputFile file;
  if (!file.open(path)) return false;
  file.sink().put(bytes);
  return file.commit();
}

}  // namespace

// Passes a strip's changes on to its check and notes each in the strip's files.
class CheckPlot::Watch final : public ChangeSource {
 public:
  Watch(ChangeSource& inner, std::FILE* expect, std::FILE* free, double vdd, double offset)
      : inner_(inner), expect_(expect), free_(free), vdd_(vdd), offset_(offset) {}
  ~Watch() override {
    if (expect_ != nullptr) std::fclose(expect_);
    if (free_ != nullptr) std::fclose(free_);
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  bool next(ExpectedChange& c) override {
    if (!inner_.next(c)) return false;
    const double t = c.time + offset_;
    level_ = c.expect == Expect::kHigh ? vdd_ : (c.expect == Expect::kLow ? 0.0 : std::nan(""));
    std::fprintf(expect_, "%s %s\n", number(t).c_str(), number(level_).c_str());
    const bool none = c.expect == Expect::kNone;
    if (none && !freeOpen_) {
      freeFrom_ = t;
      freeOpen_ = true;
    } else if (!none && freeOpen_) {
      std::fprintf(free_, "%s %s\n", number(freeFrom_).c_str(), number(t).c_str());
      freeOpen_ = false;
      ++freeStretches_;
    }
    return true;
  }

  /// Ends the files at `end` (trace time); true when both were written whole.
  bool close(double end) {
    std::fprintf(expect_, "%s %s\n", number(end).c_str(), number(level_).c_str());
    if (freeOpen_) {
      std::fprintf(free_, "%s %s\n", number(freeFrom_).c_str(), number(end).c_str());
      ++freeStretches_;
    }
    const bool ok = std::fclose(expect_) == 0 && std::fclose(free_) == 0;
    expect_ = free_ = nullptr;
    return ok;
  }
  bool anyFree() const { return freeStretches_ > 0; }

 private:
  ChangeSource& inner_;
  std::FILE* expect_;
  std::FILE* free_;
  double vdd_;
  double offset_;
  double level_ = std::nan("");
  bool freeOpen_ = false;
  double freeFrom_ = 0.0;
  std::uint64_t freeStretches_ = 0;
};

CheckPlot::CheckPlot() = default;

CheckPlot::~CheckPlot() {
  watches_.clear();
  if (wave_ != nullptr) std::fclose(wave_);
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

bool CheckPlot::fail(std::string why) {
  error_ = std::move(why);
  return false;
}

bool CheckPlot::begin(std::vector<PlotStrip> strips, const CheckSettings& settings, double vdd,
                      double timeOffset) {
  strips_ = std::move(strips);
  settings_ = settings;
  vdd_ = vdd;
  offset_ = timeOffset;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tracedrive-plot.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return fail(pattern + ": " + std::strerror(errno));
  folder_ = pattern;
  wave_ = std::fopen((folder_ + "/wave.bin").c_str(), "wb");
  if (wave_ == nullptr) return fail(folder_ + "/wave.bin: " + std::strerror(errno));
  failures_.resize(strips_.size());
  rowBuffer_.resize(strips_.size() + 1);
  watches_.resize(strips_.size());
  return true;
}

ChangeSource& CheckPlot::watch(std::size_t strip, ChangeSource& changes) {
  const std::string n = std::to_string(strip);
  std::FILE* expect = std::fopen((folder_ + "/expect" + n + ".dat").c_str(), "w");
  std::FILE* free = std::fopen((folder_ + "/free" + n + ".dat").c_str(), "w");
  if (expect == nullptr || free == nullptr) {
    // The files stay missing, and draw() reports it.
    if (expect != nullptr) std::fclose(expect);
    if (free != nullptr) std::fclose(free);
    expect = std::fopen("/dev/null", "w");
    free = std::fopen("/dev/null", "w");
    error_ = folder_ + ": cannot write the expectations";
  }
  watches_[strip] = std::make_unique<Watch>(changes, expect, free, vdd_, offset_);
  return *watches_[strip];
}

void CheckPlot::row(double time, std::span<const double> volts) {
  const double t = time + offset_;
  if (!anyRow_) first_ = t;
  last_ = t;
  anyRow_ = true;
  rowBuffer_[0] = t;
  std::copy(volts.begin(), volts.end(), rowBuffer_.begin() + 1);
  std::fwrite(rowBuffer_.data(), sizeof(double), rowBuffer_.size(), wave_);
}

void CheckPlot::writeStrip(std::string& gp, std::size_t s, const PinResult& result,
                           bool zoom) const {
  const std::string n = std::to_string(s);
  gp += "unset label\nunset arrow\n";
  if (!zoom) {
    gp += "set label " + gpString(strips_[s].label) +
          " at graph 0.005, graph 0.8 left font ',8' front\n";
  }
  for (double level : {settings_.vih, settings_.vil}) {
    gp += "set arrow from graph 0, first " + number(level) + " to graph 1, first " + number(level) +
          " nohead dt 2 lc rgb '" + kThresholdColour + "' back\n";
  }
  for (const Failure& f : failures_[s]) {
    const std::string t = number(markTime(f) + offset_);
    gp += "set arrow from " + t + ", graph 0 to " + t + ", graph 1 nohead lw 1.5 lc rgb '" +
          kFailColour + "' front\n";
    gp += "set label " + gpString(reason(f)) + " at " + t + ", graph 0.85 offset 0.4,0 tc rgb '" +
          kFailColour + "' font ',8' front\n";
  }
  const std::uint64_t found = result.missed + result.glitches + result.late;
  if (!zoom && found > failures_[s].size()) {
    gp += "set label " +
          gpString(std::to_string(found - failures_[s].size()) + " more failures not marked") +
          " at graph 0.99, graph 0.85 right tc rgb '" + kFailColour + "' font ',8' front\n";
  }
  const std::string columns = std::to_string(strips_.size() + 1);
  gp += "plot ";
  if (watches_[s] && watches_[s]->anyFree()) {
    gp += "'free" + n + ".dat' using (($1+$2)/2):(0):(($2-$1)/2):(" + number(vdd_ * 10) +
          ") with boxxyerror fs solid 0.35 noborder fc rgb '" + kFreeColour + "' notitle, ";
  }
  gp += "'expect" + n + ".dat' using 1:2 with steps lw 1 lc rgb '" + kExpectColour + "' notitle, ";
  gp += "'wave.bin' binary format='%" + columns + "float64' using 1:" + std::to_string(s + 2) +
        " with lines lw 1.5 lc rgb '" + kNodeColour + "' notitle\n";
}

// The second page: a panel around each of the first failures.
std::string CheckPlot::failurePage(std::span<const PinResult> results,
                                   const std::string& path) const {
  struct Mark {
    std::size_t strip;
    Failure failure;
  };
  std::vector<Mark> marks;
  for (std::size_t s = 0; s < strips_.size(); ++s) {
    for (const Failure& f : failures_[s]) {
      if (marks.size() < kMostZoomed) marks.push_back({s, f});
    }
  }
  const std::size_t columns = std::min<std::size_t>(marks.size(), 3);
  const std::size_t rows = (marks.size() + columns - 1) / columns;
  std::string gp = "set terminal pngcairo size 1200," + std::to_string(rows * 260 + 60) +
                   " font 'sans,9' noenhanced\n";
  gp += "set output " + gpString(path) + "\n";
  gp += "set multiplot layout " + std::to_string(rows) + "," + std::to_string(columns) +
        " title 'tracedrive-check: each failure, zoomed'\n";
  gp += "set format x '%.3s%c'\nset xtics rotate by 30 right font ',7'\n";
  const double span = last_ - first_;
  for (const Mark& m : marks) {
    const double t = markTime(m.failure) + offset_;
    double half = std::max({20 * settings_.rise, span / 100, 1e-9});
    if (m.failure.kind == FailureKind::kLate) half = std::max(half, 1.5 * m.failure.delay);
    if (m.failure.kind == FailureKind::kGlitch)
      half = std::max(half, 1.5 * (m.failure.glitchTime - m.failure.changeTime));
    gp += "set xrange [" + number(t - half) + ":" + number(t + half) + "]\n";
    gp += "set title " + gpString(strips_[m.strip].label + ": " + reason(m.failure)) + "\n";
    // The panels are narrow: the strip's name stands in the title.
    writeStrip(gp, m.strip, results[m.strip], true);
  }
  gp += "unset multiplot\n";
  return gp;
}

std::string CheckPlot::mainPage(std::span<const PinResult> results) const {
  const std::size_t strips = strips_.size();
  const std::size_t height = strips * 80 + 100;
  std::string gp = "cd " + gpString(folder_) + "\n";
  gp += "set terminal pngcairo size 1200," + std::to_string(height) +
        " font 'sans,9' noenhanced\nset encoding utf8\n";
  gp += "set output 'plot.png'\n";
  gp += "set multiplot layout " + std::to_string(strips) + ",1 margins 0.06,0.98," +
        number(60.0 / static_cast<double>(height)) + "," +
        number(1 - 40.0 / static_cast<double>(height)) + " spacing 0,0.01\n";
  gp += "set xrange [" + number(first_) + ":" + number(last_ > first_ ? last_ : first_ + 1e-9) +
        "]\n";
  gp += "set yrange [" + number(-vdd_ / 8) + ":" + number(vdd_ * 19 / 16) + "]\n";
  gp += "set ytics (" + gpString("0") + " 0, " + gpString(shortNumber(settings_.vil)) + " " +
        number(settings_.vil) + ", " + gpString(shortNumber(settings_.vih)) + " " +
        number(settings_.vih) + ") font ',7'\n";
  gp += "set grid xtics\nset format x ''\n";
  const bool failed = std::ranges::any_of(results, [](const PinResult& r) { return r.failed(); });
  for (std::size_t s = 0; s < strips; ++s) {
    if (s == 0) {
      gp += std::string("set title ") +
            gpString(std::string("tracedrive-check: ") + (failed ? "FAIL" : "PASS") +
                     " (blue: node, grey: expected level, dashed: vih and vil, shaded: not "
                     "checked, red: failures)") +
            " offset 0,-0.6\n";
    }
    if (s + 1 == strips) gp += "set format x '%.3s%c'\nset xlabel 'trace time (s)'\n";
    writeStrip(gp, s, results[s], false);
    if (s == 0) gp += "unset title\n";
  }
  return gp + "unset multiplot\n";
}

bool CheckPlot::draw(const std::string& path, std::span<const PinResult> results,
                     const std::string& gnuplot, std::string& pageTwo) {
  pageTwo.clear();
  if (!error_.empty()) return false;
  const bool written = wave_ != nullptr && std::fclose(wave_) == 0;
  wave_ = nullptr;
  if (!written) return fail(folder_ + "/wave.bin: cannot write the rows");
  for (auto& w : watches_) {
    if (w && !w->close(last_)) return fail(folder_ + ": cannot write the expectations");
  }
  if (!anyRow_) return fail("the result holds no row to draw");

  std::uint64_t changes = 0, marked = 0;
  for (const PinResult& r : results) changes += r.changes;
  for (const auto& f : failures_) marked += f.size();
  const bool zoom = marked > 0 && marked <= kMostZoomed && changes >= kChangesPerFailure * marked;
  script_ = mainPage(results);
  if (zoom) script_ += failurePage(results, "failures.png");
  {
    std::ofstream out(folder_ + "/plot.gp");
    out << script_;
    if (!out.flush()) return fail(folder_ + "/plot.gp: cannot write the script");
  }
  if (!runGnuplot(gnuplot)) return false;

  std::string picture, second;
  if (!readWhole(folder_ + "/plot.png", picture)) return fail("gnuplot drew no picture");
  if (zoom && !readWhole(folder_ + "/failures.png", second))
    return fail("gnuplot drew no page of failures");
  if (!place(path, picture)) return fail("cannot write " + path);
  if (!zoom) return true;
  std::string two = path;
  if (two.ends_with(".png")) two.resize(two.size() - 4);
  two += "-failures.png";
  if (!place(two, second)) return fail("cannot write " + two);
  pageTwo = two;
  return true;
}

bool CheckPlot::runGnuplot(const std::string& gnuplot) {
  const std::string script = folder_ + "/plot.gp";
  const std::string log = folder_ + "/gnuplot.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::string program = gnuplot;
  std::vector<char*> argv = {program.data(), const_cast<char*>(script.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return fail("cannot run " + gnuplot + ": " + std::strerror(spawned) +
                " (install gnuplot, Debian package gnuplot-nox, or name it in GNUPLOT)");
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail("cannot wait for " + gnuplot + ": " + std::strerror(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  std::string said;
  readWhole(log, said);
  if (const std::size_t end = said.find('\n', said.find_first_not_of(" \n"));
      end != std::string::npos)
    said.resize(end);
  return fail(gnuplot + " failed" + (said.empty() ? std::string() : ": " + said));
}

}  // namespace tracedrive
