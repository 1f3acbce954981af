// SPDX-License-Identifier: MIT
/*
 * FST traces, read with GTKWave's fstapi in a child process.
 *
 * An FST file is a sequence of blocks, each a type byte and a 64-bit
 * big-endian length that counts itself and what follows it:
 *
 *   0  header         start and end time, counts, time scale, time zero
 *   1, 5, 8  value changes: begin and end time, traversal memory, then the
 *                     frame (the values at the begin time: uncompressed and
 *                     compressed length, highest handle, as varints), the
 *                     value chains, and last the time table, whose
 *                     uncompressed length, compressed length and item count
 *                     are the block's final 24 bytes
 *   2  blackout       $dumpoff/$dumpon times
 *   3  geometry       uncompressed length and highest handle (64 bits
 *                     each), then every signal's length (zlib)
 *   4, 6, 7  hierarchy (gzip, lz4, lz4 twice)
 *   255  a block still being written: the trace ends before it
 *
 * A writer may also wrap the whole trace in gzip once it is written (GHDL
 * does): then the file is one block of type 254, its length, the unwrapped
 * trace's length (64 bits), and a gzip stream. Such a trace is unwrapped
 * into an unnamed temporary file first, and read from there.
 *
 * fstStructureFault() checks these lengths against the file before the
 * library sees it. The library then reads the trace in a child process,
 * which sends on a socket the length of its declarations' VCD text and
 * the text, waits for the handles to read, and sends the time stamps and
 * the changes of those handles as VCD text, up to its end.
 */
#include "capture/fst_source.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>

#if TRACEDRIVE_HAVE_FST
#include <zlib.h>

#include "fstapi.h"
#endif

#if defined(__SANITIZE_ADDRESS__)
#define TRACEDRIVE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRACEDRIVE_UNDER_ASAN 1
#endif
#endif

#ifdef TRACEDRIVE_UNDER_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace tracedrive {

namespace {

constexpr int kHeaderBlock = 0;
constexpr int kGeometryBlock = 3;
constexpr int kUnfinishedBlock = 255;
constexpr std::uint64_t kHeaderLength = 329;
// The 24 bytes after a value change block's length: begin time, end time
// and traversal memory; and its final 24 bytes, the time table's lengths.
constexpr std::uint64_t kChangeBlockHead = 24;
constexpr std::uint64_t kChangeBlockTail = 24;
// zlib expands no stream more than about 1032 times; a stored length
// beyond that cannot be the stream's.
constexpr std::uint64_t kMostExpansion = 1032;
constexpr std::uint64_t kExpansionSlack = 64;
// The library keeps offsets into a block's traversal memory in 32 bits.
constexpr std::uint64_t kMostTraversalMemory = std::uint64_t{1} << 32;

bool isChangeBlock(int type) { return type == 1 || type == 5 || type == 8; }

// Reads a block's bytes at absolute offsets of the file.
class FileBytes {
 public:
  FileBytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t size() const { return size_; }

  bool read(std::uint64_t at, void* out, std::size_t n) const {
    if (at > size_ || n > size_ - at) return false;
    auto* p = static_cast<char*>(out);
    while (n > 0) {
      const ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      p += got;
      at += static_cast<std::uint64_t>(got);
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }

  std::optional<std::uint64_t> u64(std::uint64_t at) const {
    std::array<unsigned char, 8> b{};
    if (!read(at, b.data(), b.size())) return std::nullopt;
    std::uint64_t v = 0;
    for (unsigned char c : b) v = v << 8 | c;
    return v;
  }

  // A varint (7 bits a byte, low first) and the offset after it.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> varint(std::uint64_t at) const {
    std::uint64_t v = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
      unsigned char c = 0;
      if (!read(at++, &c, 1)) return std::nullopt;
      v |= static_cast<std::uint64_t>(c & 0x7f) << shift;
      if ((c & 0x80) == 0) return std::pair{v, at};
    }
    return std::nullopt;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

std::string at(std::string_view what, std::uint64_t offset) {
  std::string s(what);
  s += " at byte ";
  s += std::to_string(offset);
  return s;
}

// True when `stored` bytes can expand to `expanded`: equal for stored
// data, else within what zlib can do.
bool expansionFits(std::uint64_t stored, std::uint64_t expanded) {
  return expanded == stored || (stored <= (UINT64_MAX - kExpansionSlack) / kMostExpansion &&
                                expanded <= stored * kMostExpansion + kExpansionSlack);
}

// The fault of the value change block whose type byte is at `p` and whose
// length is `length`, or empty.
std::string changeBlockFault(const FileBytes& file, std::uint64_t p, std::uint64_t length,
                             std::uint64_t maxHandle) {
  const std::string block = at("the value change block", p);
  if (length < 8 + kChangeBlockHead + 2 + kChangeBlockTail) return block + " is too short";
  const std::uint64_t body = p + 1 + 8;
  const std::uint64_t end = p + 1 + length;
  auto memory = file.u64(body + 16);
  auto tableLength = file.u64(end - 24);
  auto tableStored = file.u64(end - 16);
  auto items = file.u64(end - 8);
  if (!memory || !tableLength || !tableStored || !items) return block + " cannot be read";
  if (*memory > kMostTraversalMemory) return block + " claims more memory than any trace needs";
  if (*tableStored > length - 8 - kChangeBlockHead - kChangeBlockTail ||
      !expansionFits(*tableStored, *tableLength)) {
    return block + " claims a time table longer than it holds";
  }
  // Each time is a varint of at least one byte, and a block holds one at least.
  if (*items == 0 || *items > *tableLength) return block + " claims a wrong number of times";
  auto frameLength = file.varint(body + kChangeBlockHead);
  auto frameStored = frameLength ? file.varint(frameLength->second) : std::nullopt;
  auto frameHandles = frameStored ? file.varint(frameStored->second) : std::nullopt;
  if (!frameHandles) return block + " cannot be read";
  if (frameStored->first > end - frameHandles->second ||
      !expansionFits(frameStored->first, frameLength->first)) {
    return block + " claims a frame longer than it holds";
  }
  if (frameHandles->first > maxHandle) return block + " names more signals than the trace holds";
  return {};
}

// The fault of the geometry block at `p`, or empty; sets `maxHandle`.
std::string geometryFault(const FileBytes& file, std::uint64_t p, std::uint64_t length,
                          std::uint64_t& maxHandle) {
  const std::string block = at("the geometry block", p);
  if (length < 24) return block + " is too short";
  auto expanded = file.u64(p + 1 + 8);
  auto handles = file.u64(p + 1 + 16);
  if (!expanded || !handles) return block + " cannot be read";
  if (!expansionFits(length - 24, *expanded)) return block + " claims more than it holds";
  // Every signal's length takes one byte at least.
  if (*handles > *expanded) return block + " claims more signals than it holds";
  maxHandle = *handles;
  return {};
}

}  // namespace

std::string fstStructureFault(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return "it is an FST trace, which is read only from a file, not from a pipe";
  }
  const FileBytes file(fd, static_cast<std::uint64_t>(st.st_size));
  std::uint64_t maxHandle = 0;
  bool changes = false;
  for (std::uint64_t p = 0; p < file.size();) {
    unsigned char type = 0;
    file.read(p, &type, 1);
    if (type == kUnfinishedBlock) break;
    auto length = file.u64(p + 1);
    if (!length || *length < 8 || *length > file.size() - p - 1) {
      return "it is cut short: " + at("the block", p) + " claims more bytes than the file holds";
    }
    if (p == 0 && (type != kHeaderBlock || *length != kHeaderLength)) {
      return "its header block is damaged";
    }
    if (p == 0) maxHandle = file.u64(p + 1 + 8 * 7).value_or(0);
    std::string fault;
    if (type == kGeometryBlock) fault = geometryFault(file, p, *length, maxHandle);
    if (isChangeBlock(type)) {
      fault = changeBlockFault(file, p, *length, maxHandle);
      changes = true;
    }
    if (!fault.empty()) return "it is a damaged FST trace: " + fault;
    p += 1 + *length;
  }
  if (!changes) return "it is cut short: it holds no value change block";
  return {};
}

std::string fstSignalCode(std::uint32_t handle) {
  std::string code;
  while (handle) {
    --handle;
    code += static_cast<char>('!' + handle % 94);
    handle /= 94;
  }
  return code;
}

std::uint32_t fstSignalHandle(std::string_view code) {
  if (code.empty() || code.size() > 5) return 0;
  std::uint64_t handle = 0;
  for (std::size_t i = code.size(); i-- > 0;) {
    const auto c = static_cast<unsigned char>(code[i]);
    if (c < '!' || c > '~') return 0;
    handle = handle * 94 + (c - '!') + 1;
  }
  if (handle > UINT32_MAX) return 0;
  return static_cast<std::uint32_t>(handle);
}

#if TRACEDRIVE_HAVE_FST

bool fstSupported() { return true; }

namespace {

// Child exit statuses that name where it stopped; the library itself ends
// with 255 when a block does not decompress.
constexpr int kChildOpenFailed = 10;
constexpr int kChildSendFailed = 11;

bool writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool readAll(int fd, char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

enum class ValueKind : std::uint8_t { kScalar, kVector, kPort, kReal, kNone };

// The changes of the bound signals as the VCD text fst2vcd writes for them
// ("0!", "b0101 #", "r1.5 $"), each time stamp written before the first
// change at it, and the trace's end as the last stamp. fst2vcd writes a
// stamp for every time of the trace, of any signal; a VCD reader takes the
// same recording from these, since it records only the bound signals'
// changes and keeps only the time of the last stamp. Measured with
// bench/fst (256 MiB of VCD, 2 000 signals, 64 pins): 0.04 s, where the
// library's own VCD text of the bound signals, with every stamp, took 0.22 s.
struct ChangeText {
  explicit ChangeText(int sock) : sock(sock) { text.reserve(kFlushAt + 256); }

  // Each bound handle's kind, from its declaration.
  void learnKinds(void* fst) {
    fstReaderIterateHierRewind(fst);
    while (const fstHier* h = fstReaderIterateHier(fst)) {
      if (h->htyp != FST_HT_VAR) continue;
      auto it = kinds.find(h->u.var.handle);
      if (it == kinds.end()) continue;
      switch (h->u.var.typ) {
        case FST_VT_VCD_REAL:
        case FST_VT_VCD_REAL_PARAMETER:
        case FST_VT_VCD_REALTIME:
        case FST_VT_SV_SHORTREAL:
          it->second = ValueKind::kReal;
          break;
        case FST_VT_VCD_PORT:
          it->second = ValueKind::kPort;
          break;
        case FST_VT_GEN_STRING:
          it->second = ValueKind::kNone;
          break;
        default:
          it->second = h->u.var.length == 1 ? ValueKind::kScalar : ValueKind::kVector;
          break;
      }
    }
  }

  void stamp(std::uint64_t time) {
    if (stamped && time == last) return;
    text += '#';
    text += std::to_string(time);
    text += '\n';
    last = time;
    stamped = true;
  }

  static void change(void* self, std::uint64_t time, ::fstHandle handle,
                     const unsigned char* value) {
    auto& t = *static_cast<ChangeText*>(self);
    auto it = t.kinds.find(handle);
    if (it == t.kinds.end() || it->second == ValueKind::kNone) return;
    t.stamp(time);
    const char* v = reinterpret_cast<const char*>(value);
    const std::string code = fstSignalCode(handle);
    switch (it->second) {
      case ValueKind::kScalar:
        t.text += v[0];
        t.text += code;
        break;
      case ValueKind::kVector:
      case ValueKind::kPort:
      case ValueKind::kReal:
        t.text +=
            it->second == ValueKind::kReal ? 'r' : (it->second == ValueKind::kPort ? 'p' : 'b');
        t.text += v;
        t.text += ' ';
        t.text += code;
        break;
      case ValueKind::kNone:
        break;
    }
    t.text += '\n';
    if (t.text.size() >= kFlushAt) t.flush();
  }

  void flush() {
    if (!writeAll(sock, text.data(), text.size())) ::_exit(kChildSendFailed);
    text.clear();
  }

  bool finish(std::uint64_t end) {
    stamp(end);
    flush();
    return true;
  }

  static constexpr std::size_t kFlushAt = 1 << 16;
  int sock;
  std::unordered_map<::fstHandle, ValueKind> kinds;
  std::string text;
  std::uint64_t last = 0;
  bool stamped = false;
};

// The child's whole work; never returns.
[[noreturn]] void runChild(int traceFd, int sock) {
  // A fault of the library's on a damaged file ends the child by its
  // signal, which the parent reports as a damaged trace; handlers that the
  // parent's process set (a sanitizer's, a fuzzer's) must not report it as
  // the parent's own fault or write a file of it.
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGXCPU}) {
    ::signal(sig, SIG_DFL);
  }
#ifdef TRACEDRIVE_UNDER_ASAN
  __sanitizer_set_death_callback(nullptr);
#endif
  // The library prints on some damage: its console goes nowhere.
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
  }
#ifndef TRACEDRIVE_UNDER_ASAN
  // AddressSanitizer maps terabytes of shadow memory, so the limit is for
  // other builds only.
  const rlimit memory{FstSource::kChildMemory, FstSource::kChildMemory};
  ::setrlimit(RLIMIT_AS, &memory);
#endif
  // The library loops for ever on some damaged hierarchies (a name that
  // runs into the end of its block). Its processor time is bounded by the
  // file's size: 2 s and 1 s for each MiB, where a whole trace decodes at
  // over 40 MiB a second, so only a damaged file meets the bound.
  struct stat st {};
  if (::fstat(traceFd, &st) == 0) {
    const rlim_t seconds = 2 + static_cast<rlim_t>(st.st_size >> 20);
    const rlimit cpu{seconds, seconds};
    ::setrlimit(RLIMIT_CPU, &cpu);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(traceFd);
  void* fst = fstReaderOpen(path.c_str());
  if (!fst) ::_exit(kChildOpenFailed);

  char* text = nullptr;
  std::size_t textSize = 0;
  FILE* header = ::open_memstream(&text, &textSize);
  if (!header) ::_exit(kChildSendFailed);
  fstReaderProcessHier(fst, header);
  if (std::fclose(header) != 0) ::_exit(kChildSendFailed);
  const std::uint64_t length = textSize;
  if (!writeAll(sock, reinterpret_cast<const char*>(&length), sizeof length) ||
      !writeAll(sock, text, textSize)) {
    ::_exit(kChildSendFailed);
  }
  std::free(text);

  // The handles to read: a count, then each handle.
  std::uint32_t count = 0;
  if (!readAll(sock, reinterpret_cast<char*>(&count), sizeof count)) ::_exit(0);
  const ::fstHandle most = fstReaderGetMaxHandle(fst);
  fstReaderClrFacProcessMaskAll(fst);
  ChangeText out(sock);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t handle = 0;
    if (!readAll(sock, reinterpret_cast<char*>(&handle), sizeof handle)) ::_exit(0);
    if (handle >= 1 && handle <= most) {
      fstReaderSetFacProcessMask(fst, handle);
      out.kinds.emplace(handle, ValueKind::kVector);
    }
  }
  out.learnKinds(fst);
  fstReaderIterBlocks(fst, &ChangeText::change, &out, nullptr);
  if (!out.finish(fstReaderGetEndTime(fst))) ::_exit(kChildSendFailed);
  ::_exit(0);
}


// An unnamed file in the temporary folder, or -1.
int unnamedTemporaryFile() {
  const char* folder = std::getenv("TMPDIR");
  if (!folder || !*folder) folder = "/tmp";
  int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = std::string(folder) + "/tracedrive-fst-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

constexpr int kWrapperBlock = 254;
constexpr std::uint64_t kWrapperHead = 1 + 8 + 8;

// Unwraps the gzip-wrapped trace on `fd` into `out`; the fault, or empty.
std::string unwrap(int fd, int out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return "it is an FST trace, which is read only from a file, not from a pipe";
  }
  const FileBytes file(fd, static_cast<std::uint64_t>(st.st_size));
  auto length = file.u64(1);
  auto unwrapped = file.u64(9);
  if (!length || !unwrapped || file.size() < kWrapperHead) return "it is cut short";
  const std::uint64_t stored = file.size() - kWrapperHead;
  if (!expansionFits(stored, *unwrapped)) {
    return "it is a damaged FST trace: it claims to unwrap to more than its gzip stream can hold";
  }
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return "its reader could not start";
  std::vector<unsigned char> in(1 << 16), buffer(1 << 16);
  std::uint64_t at = kWrapperHead, written = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), file.size() - at));
      if (n == 0 || !file.read(at, in.data(), n)) break;
      at += n;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(n);
    }
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    const std::size_t got = buffer.size() - z.avail_out;
    written += got;
    if (written > *unwrapped || !writeAll(out, reinterpret_cast<const char*>(buffer.data()), got)) {
      rc = Z_DATA_ERROR;
      break;
    }
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END || written != *unwrapped) {
    return "it is a damaged FST trace: its gzip wrapping does not unwrap";
  }
  return {};
}

}  // namespace

bool FstSource::start() {
  unsigned char first = 0;
  if (::pread(fd_, &first, 1, 0) == 1 && first == kWrapperBlock) {
    unwrapped_ = unnamedTemporaryFile();
    if (unwrapped_ < 0) {
      failure_ = std::string(
                     "it is a gzip-wrapped FST trace, and no temporary file could be made to "
                     "unwrap it: ") +
                 std::strerror(errno);
      return false;
    }
    failure_ = unwrap(fd_, unwrapped_);
    if (!failure_.empty()) return false;
    fd_ = unwrapped_;
  }
  failure_ = fstStructureFault(fd_);
  if (!failure_.empty()) return false;
  std::array<int, 2> pair{};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.data()) != 0) {
    failure_ = std::string("its reader could not start: ") + std::strerror(errno);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    failure_ = std::string("its reader could not start: ") + std::strerror(errno);
    ::close(pair[0]);
    ::close(pair[1]);
    return false;
  }
  if (pid == 0) {
    ::close(pair[0]);
    runChild(fd_, pair[1]);
  }
  ::close(pair[1]);
  child_ = pid;
  socket_ = pair[0];
  return true;
}

#else  // no FST support

bool fstSupported() { return false; }

bool FstSource::start() {
  failure_ =
      "it is an FST trace, and this build of tracedrive has no FST support (see README: FST "
      "traces)";
  return false;
}

#endif

FstSource::~FstSource() {
  stopChild();
  if (unwrapped_ >= 0) ::close(unwrapped_);
}

void FstSource::stopChild() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  child_ = -1;
}

bool FstSource::childSucceeded() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  int status = 0;
  pid_t got = 0;
  while ((got = ::waitpid(child_, &status, 0)) < 0 && errno == EINTR) {
  }
  child_ = -1;
  return got > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::ptrdiff_t FstSource::fail(std::string why) {
  failure_ = std::move(why);
  phase_ = Phase::kFailed;
  stopChild();
  return -1;
}

bool FstSource::readExactly(char* out, std::size_t n) const {
  while (n > 0) {
    const ssize_t got = ::read(socket_, out, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool FstSource::sendHandles() {
  std::vector<std::uint32_t> handles;
  for (int c = 0; c < binder_.recording().channelCount(); ++c) {
    if (std::uint32_t h = fstSignalHandle(binder_.code(c))) handles.push_back(h);
  }
  std::vector<std::uint32_t> message{static_cast<std::uint32_t>(handles.size())};
  message.insert(message.end(), handles.begin(), handles.end());
  const char* p = reinterpret_cast<const char*>(message.data());
  std::size_t n = message.size() * sizeof(std::uint32_t);
  while (n > 0) {
    // MSG_NOSIGNAL: a child that died must not take this process with it.
    const ssize_t put = ::send(socket_, p, n, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

std::ptrdiff_t FstSource::read(char* out, std::size_t n) {
  static constexpr const char* kDeclarations =
      "it is a damaged FST trace: its declarations cannot be read";
  static constexpr const char* kChanges =
      "it is a damaged FST trace: its value changes cannot be read";
  if (n == 0) return 0;
  switch (phase_) {
    case Phase::kStart:
      if (!start()) {
        phase_ = Phase::kFailed;
        return -1;
      }
      phase_ = Phase::kHeaderLength;
      [[fallthrough]];
    case Phase::kHeaderLength: {
      std::uint64_t length = 0;
      if (!readExactly(reinterpret_cast<char*>(&length), sizeof length)) return fail(kDeclarations);
      headerLeft_ = length;
      phase_ = Phase::kHeader;
      [[fallthrough]];
    }
    case Phase::kHeader:
      if (headerLeft_ > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, headerLeft_));
        ssize_t got = 0;
        while ((got = ::read(socket_, out, want)) < 0 && errno == EINTR) {
        }
        if (got <= 0) return fail(kDeclarations);
        headerLeft_ -= static_cast<std::uint64_t>(got);
        return got;
      }
      // The reader has taken every declaration, so the binder knows the
      // signals to read.
      if (!sendHandles()) return fail(kChanges);
      phase_ = Phase::kBody;
      [[fallthrough]];
    case Phase::kBody: {
      ssize_t got = 0;
      while ((got = ::read(socket_, out, n)) < 0 && errno == EINTR) {
      }
      if (got > 0) return got;
      if (got < 0 || !childSucceeded()) return fail(kChanges);
      phase_ = Phase::kDone;
      return 0;
    }
    case Phase::kDone:
      return 0;
    case Phase::kFailed:
      return -1;
  }
  return -1;
}

}  // namespace tracedrive
