// Regular-file inputs, checked outputs, replacement writes and same-file tests.
#include "host/files.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/host/signals_held.h"

namespace zohost {

namespace {

std::string Why(int err) { return std::strerror(err); }

// What a file that is not a regular one is, for a message.
std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with its folder resolved (links, "..", "."), the name kept; the
// path as given when the folder cannot be resolved.
std::string ResolvedFolderPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> folder(realpath(FolderOf(path).c_str(), nullptr), &std::free);
  if (!folder) return path;
  return std::string(folder.get()) + "/" + NameOf(path);
}

// The file a write to `path` should replace: the destination of a symbolic
// link that points at an existing file, else the path itself.
std::string FileToReplace(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    if (real) return real.get();
  }
  return path;
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// 0, or the error that stopped the write.
int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    data += n;
    size -= size_t(n);
  }
  return 0;
}

// The new files an interrupt removes: fixed storage, read by the handler only.
constexpr int kPendingSlots = 8;
char gPending[kPendingSlots][PATH_MAX];
volatile sig_atomic_t gPendingUsed[kPendingSlots];

int AddPending(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kPendingSlots; ++i) {
    if (gPendingUsed[i]) continue;
    std::memcpy(gPending[i], path.c_str(), path.size() + 1);
    gPendingUsed[i] = 1;
    return i;
  }
  return -1;
}

void RemovePending(int slot) {
  if (slot >= 0) gPendingUsed[slot] = 0;
}

// The thread that runs the command; an interrupt that reaches any other
// thread is passed on to it.
pthread_t gCommandThread;

extern "C" void RemovePendingAndEnd(int sig) {
  if (!pthread_equal(pthread_self(), gCommandThread)) {
    // Delivered to the command thread as soon as it does not hold it back.
    pthread_kill(gCommandThread, sig);
    return;
  }
  for (int i = 0; i < kPendingSlots; ++i)
    if (gPendingUsed[i]) unlink(gPending[i]);
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void RemovePendingFilesOnInterrupt() {
  gCommandThread = pthread_self();
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = &RemovePendingAndEnd;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

void ReportWriteFailuresAsErrors() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}


namespace {

// The length of the well-formed UTF-8 sequence of two to four bytes at
// text[i] within [i, end), or 0 when none starts there.
size_t Utf8SequenceAt(const std::string& text, size_t i, size_t end, uint32_t* codePoint) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  uint32_t cp = 0, least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (i + length > end) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *codePoint = cp;
  return length;
}

// Characters a terminal acts on or that reorder the text shown around them:
// the C1 controls and the bidirectional embeddings, overrides and isolates.
bool IsControlCharacter(uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) ||
         cp == 0x200E || cp == 0x200F || cp == 0x061C;
}

}  // namespace

std::string Excerpt(const std::string& text, size_t limit, ExcerptKeeps keeps) {
  const bool cut = text.size() > limit;
  const size_t first = cut && keeps == ExcerptKeeps::kEnd ? text.size() - limit : 0;
  const size_t end = cut && keeps == ExcerptKeeps::kStart ? limit : text.size();
  std::string out = cut && keeps == ExcerptKeeps::kEnd ? "..." : "";
  for (size_t i = first; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp = 0;
    const size_t sequence = c >= 0x80 ? Utf8SequenceAt(text, i, end, &cp) : 0;
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else if (sequence > 0 && !IsControlCharacter(cp)) {
      out.append(text, i, sequence);  // a well-formed character, shown as it is
      i += sequence - 1;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
      out += hex;
    }
  }
  if (cut && keeps == ExcerptKeeps::kStart) out += "...";
  return out;
}

std::string ShownPath(const std::string& path) { return Excerpt(path, kShownPathLength, ExcerptKeeps::kEnd); }

std::string ShownMessage(const std::string& message, std::vector<std::string> paths) {
  // The longest first, so a path that holds another is shown whole.
  std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string text = message;
  for (const std::string& path : paths) {
    const std::string shown = ShownPath(path);
    if (path.empty() || shown == path) continue;
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find(path, from)) != std::string::npos; from = at + path.size())
      out.append(text, from, at - from).append(shown);
    text = out.append(text, from, std::string::npos);
  }
  return Excerpt(text, text.size());
}

int OpenRegularFile(const std::string& path) {
  // Non-blocking, so that a pipe without a writer is refused instead of waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      throw FileError(ShownPath(path) + ": is " + KindOf(st.st_mode) + ", not a file");
    throw FileError(ShownPath(path) + ": " + Why(err));
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    throw FileError(ShownPath(path) + ": " + Why(err));
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
      throw FileError(ShownPath(path) + ": is " + KindOf(st.st_mode) +
                      "; zo-host reads regular files only (save the data to a file first)");
    throw FileError(ShownPath(path) + ": is " + KindOf(st.st_mode) + ", not a file");
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

int InputFile::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

int64_t InputFile::Size() const {
  struct stat st;
  return fstat(fd_, &st) == 0 ? int64_t(st.st_size) : -1;
}

namespace {

// Reads what is left of the file into *text: 0, EFBIG when it holds more than
// maxBytes, or the error that stopped the read.
int ReadAtMost(const InputFile& file, size_t maxBytes, std::string* text) {
  if (file.Size() > int64_t(maxBytes)) return EFBIG;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(file.fd(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (text->size() + size_t(n) > maxBytes) return EFBIG;  // grew while read
    text->append(buf, size_t(n));
  }
}

}  // namespace

std::string ReadSmallFile(const std::string& path, size_t maxBytes) {
  InputFile file(path);
  std::string text;
  const int err = ReadAtMost(file, maxBytes, &text);
  if (err == EFBIG)
    throw FileError(ShownPath(path) + ": the file is larger than " + std::to_string(maxBytes) + " bytes");
  if (err != 0) throw FileError(ShownPath(path) + ": " + Why(err));
  return text;
}

std::optional<std::string> ReadFileIfItIs(const std::string& path, uint64_t device, uint64_t inode, size_t maxBytes) {
  try {
    InputFile file(path);
    struct stat st;
    if (fstat(file.fd(), &st) != 0 || uint64_t(st.st_dev) != device || uint64_t(st.st_ino) != inode) return std::nullopt;
    std::string text;
    if (ReadAtMost(file, maxBytes, &text) != 0) return std::nullopt;
    return text;
  } catch (const FileError&) {
    return std::nullopt;
  }
}

std::string OutputPathProblem(const std::string& path) {
  if (path.empty()) return "an empty file name";
  const std::string file = FileToReplace(path);
  struct stat st;
  if (stat(file.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "is a folder, not a file";
    if (!S_ISREG(st.st_mode)) return "is " + KindOf(st.st_mode) + ", not a regular file";
    if (access(file.c_str(), W_OK) != 0) return "the file is write-protected (" + Why(errno) + ")";
  } else if (errno != ENOENT && errno != ENOTDIR) {
    return Why(errno);  // ENOTDIR: the folder check below names the part that is not one
  }
  const std::string folder = FolderOf(file);
  if (stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return "the folder " + ShownPath(folder) + " does not exist";
    return "the folder " + ShownPath(folder) + ": " + Why(errno);
  }
  if (!S_ISDIR(st.st_mode)) return ShownPath(folder) + " is not a folder";
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return "the folder " + ShownPath(folder) + " cannot be written to (" + Why(errno) + ")";
  return std::string();
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  const bool hasA = stat(a.c_str(), &sa) == 0;
  const bool hasB = stat(b.c_str(), &sb) == 0;
  if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (hasA || hasB) return false;
  return ResolvedFolderPath(FileToReplace(a)) == ResolvedFolderPath(FileToReplace(b));
}

ReplacementFile::ReplacementFile(const std::string& target) : target_(target), final_(FileToReplace(target)) {
  const std::string problem = OutputPathProblem(target);
  if (!problem.empty()) throw FileError(ShownPath(target) + ": " + problem);
  // A hidden name beside the target, short enough for any file system.
  std::string name = NameOf(final_).substr(0, 160);
  std::string templ = FolderOf(final_) + "/." + name + ".zo-XXXXXX";
  std::unique_ptr<char[]> buf(new char[templ.size() + 1]);
  std::memcpy(buf.get(), templ.c_str(), templ.size() + 1);
  int fd;
  {
    // The new file joins the interrupt handler's list before an interrupt
    // can end the process.
    SignalsHeld held;
    fd = mkstemp(buf.get());
    if (fd >= 0) {
      path_ = buf.get();
      slot_ = AddPending(path_);
    }
  }
  if (fd < 0) throw FileError(ShownPath(target) + ": cannot make a new file beside it: " + Why(errno));
  struct stat st;
  const mode_t mode = stat(final_.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
  fchmod(fd, mode);
  close(fd);
}

ReplacementFile::~ReplacementFile() {
  if (!committed_ && !path_.empty()) unlink(path_.c_str());
  RemovePending(slot_);
}

void ReplacementFile::Write(const std::string& bytes) {
  const int fd = open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) throw FileError(ShownPath(target_) + ": cannot write: " + Why(errno));
  flushed_ = false;
  const int err = WriteAll(fd, bytes.data(), bytes.size());
  if (err != 0) {
    close(fd);
    throw FileError(ShownPath(target_) + ": cannot write: " + Why(err));
  }
  if (close(fd) != 0) throw FileError(ShownPath(target_) + ": cannot write: " + Why(errno));
}

void ReplacementFile::Flush() {
  if (flushed_) return;
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError(ShownPath(target_) + ": cannot finish the file: " + Why(errno));
  const bool flushed = fsync(fd) == 0;
  const int err = errno;
  close(fd);
  if (!flushed) throw FileError(ShownPath(target_) + ": cannot finish the file: " + Why(err));
  flushed_ = true;
}

void ReplacementFile::Rename() {
  if (rename(path_.c_str(), final_.c_str()) != 0)
    throw FileError(ShownPath(target_) + ": cannot replace the file: " + Why(errno));
  committed_ = true;
  RemovePending(slot_);
  slot_ = -1;
}

void ReplacementFile::SyncFolder() const {
  // Make the rename itself durable; the file is in place whatever this says.
  const int dir = open(FolderOf(final_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

void ReplacementFile::Commit() { CommitTogether({this}); }

void CommitTogether(const std::vector<ReplacementFile*>& files) {
  for (ReplacementFile* f : files) f->Flush();
  {
    SignalsHeld held;
    for (ReplacementFile* f : files) f->Rename();
  }
  for (ReplacementFile* f : files) f->SyncFolder();
}

}  // namespace zohost
