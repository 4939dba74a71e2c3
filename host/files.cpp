// Regular-file inputs, checked outputs, replacement writes and same-file tests.
#include "host/files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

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

extern "C" void RemovePendingAndEnd(int sig) {
  for (int i = 0; i < kPendingSlots; ++i)
    if (gPendingUsed[i]) unlink(gPending[i]);
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void RemovePendingFilesOnInterrupt() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = &RemovePendingAndEnd;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

std::string Excerpt(const std::string& text, size_t limit) {
  std::string out;
  size_t i = 0;
  for (; i < text.size() && i < limit; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
      out += hex;
    }
  }
  if (i < text.size()) out += "...";
  return out;
}

int OpenRegularFile(const std::string& path) {
  // Non-blocking, so that a pipe without a writer is refused instead of waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      throw FileError(path + ": is " + KindOf(st.st_mode) + ", not a file");
    throw FileError(path + ": " + Why(err));
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    throw FileError(path + ": " + Why(err));
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
      throw FileError(path + ": is " + KindOf(st.st_mode) + "; zo-host reads regular files only (save the data to a file first)");
    throw FileError(path + ": is " + KindOf(st.st_mode) + ", not a file");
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

std::string ReadSmallFile(const std::string& path, size_t maxBytes) {
  InputFile file(path);
  const std::string tooLarge = path + ": the file is larger than " + std::to_string(maxBytes) + " bytes";
  if (file.Size() > int64_t(maxBytes)) throw FileError(tooLarge);
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(file.fd(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(path + ": " + Why(errno));
    }
    if (n == 0) break;
    if (text.size() + size_t(n) > maxBytes) throw FileError(tooLarge);  // grew while read
    text.append(buf, size_t(n));
  }
  return text;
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
    if (errno == ENOENT) return "the folder " + folder + " does not exist";
    return "the folder " + folder + ": " + Why(errno);
  }
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  if (access(folder.c_str(), W_OK | X_OK) != 0) return "the folder " + folder + " cannot be written to (" + Why(errno) + ")";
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
  if (!problem.empty()) throw FileError(target + ": " + problem);
  // A hidden name beside the target, short enough for any file system.
  std::string name = NameOf(final_).substr(0, 160);
  std::string templ = FolderOf(final_) + "/." + name + ".zo-XXXXXX";
  std::unique_ptr<char[]> buf(new char[templ.size() + 1]);
  std::memcpy(buf.get(), templ.c_str(), templ.size() + 1);
  const int fd = mkstemp(buf.get());
  if (fd < 0) throw FileError(target + ": cannot make a new file beside it: " + Why(errno));
  path_ = buf.get();
  slot_ = AddPending(path_);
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
  if (fd < 0) throw FileError(target_ + ": cannot write: " + Why(errno));
  const int err = WriteAll(fd, bytes.data(), bytes.size());
  if (err != 0) {
    close(fd);
    throw FileError(target_ + ": cannot write: " + Why(err));
  }
  if (close(fd) != 0) throw FileError(target_ + ": cannot write: " + Why(errno));
}

void ReplacementFile::Commit() {
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError(target_ + ": cannot finish the file: " + Why(errno));
  const bool flushed = fsync(fd) == 0;
  const int err = errno;
  close(fd);
  if (!flushed) throw FileError(target_ + ": cannot finish the file: " + Why(err));
  if (rename(path_.c_str(), final_.c_str()) != 0) throw FileError(target_ + ": cannot replace the file: " + Why(errno));
  committed_ = true;
  RemovePending(slot_);
  slot_ = -1;
  // Make the rename itself durable; the file is in place whatever this says.
  const int dir = open(FolderOf(final_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

}  // namespace zohost
