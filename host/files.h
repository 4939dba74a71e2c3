// The files zo-host reads and writes, handled so that nothing a user has is
// lost and every refusal names its real cause:
//
// - Inputs (images, masks, recorded descriptors) are opened only when they are
//   regular files: a folder, a pipe or a device is refused by what it is, and
//   opening never blocks on a pipe.
// - Outputs (the filtered image, a recording) are checked before any work is
//   done (the folder exists and may be written to, the target is not a folder,
//   a pipe or a write-protected file), and are written to a new file in the
//   target's folder that is renamed over the target only when complete; a
//   failed write removes its new file and leaves the old target as it was.
// - Two names of one file (the same path spelled twice, a hard or symbolic
//   link) are recognised, so an output never replaces an input.
// - Text from outside (option values, file contents, paths) reaches a message
//   only escaped and cut to a bounded length, so a name cannot forge lines or
//   send terminal controls.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zohost {

struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Which part of a long text an excerpt keeps.
enum class ExcerptKeeps { kStart, kEnd };

// At most `limit` bytes of `text` for a message: control bytes, control
// characters (C1, bidirectional overrides) and bytes that are not well-formed
// UTF-8 as \xNN, other characters as they are; "..." where the text is cut
// (after the start kept, or before the end kept).
std::string Excerpt(const std::string& text, size_t limit = 40, ExcerptKeeps keeps = ExcerptKeeps::kStart);

// The most characters of a path a message shows: the end, which names the file.
constexpr size_t kShownPathLength = 100;

// A path for a message: escaped as Excerpt does, its last kShownPathLength
// characters kept.
std::string ShownPath(const std::string& path);

// A message built by any layer, made safe to print: every path of `paths`
// (the files the user named) that it quotes whole is shown by ShownPath, and
// any control or non-ASCII byte left is escaped.
std::string ShownMessage(const std::string& message, std::vector<std::string> paths);

// Opens `path` for reading when it is a regular file and returns the
// descriptor (close-on-exec, blocking reads). Throws FileError "PATH: ..." that
// names the cause: missing, unreadable, a folder, a pipe, a device.
int OpenRegularFile(const std::string& path);

// Owns a descriptor from OpenRegularFile and closes it.
class InputFile {
 public:
  explicit InputFile(const std::string& path) : fd_(OpenRegularFile(path)) {}
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  int fd() const { return fd_; }
  // Gives the descriptor away (the caller closes it).
  int Release();
  int64_t Size() const;

 private:
  int fd_;
};

// Reads the whole regular file at `path`, refusing one larger than maxBytes
// ("PATH: the file is larger than N bytes"). Throws FileError.
std::string ReadSmallFile(const std::string& path, size_t maxBytes);

// Empty when an output may be written at `path`, else the reason: a folder
// that is missing or cannot be written to, or a target that is a folder, is
// not a regular file or is write-protected.
std::string OutputPathProblem(const std::string& path);

// True when the two paths name one existing file, or (for a file that does
// not exist yet) the same name in the same folder.
bool SameFile(const std::string& a, const std::string& b);

// Reads the regular file at `path` when it is the file given by its device
// and inode number (so a file another process has put in its place since is
// never taken for it) and holds at most maxBytes; nothing otherwise.
std::optional<std::string> ReadFileIfItIs(const std::string& path, uint64_t device, uint64_t inode, size_t maxBytes);

// From now on, an interrupt (SIGINT, SIGTERM, SIGHUP) removes the new files
// of the replacements not yet committed before the process ends as the
// signal would end it. An interrupt that reaches another thread is passed to
// the calling thread, so while that thread holds the interrupts back (a file
// of its own half-written, see SignalsHeld) the process ends only after it
// lets them through. For a command; call once, early, from the thread that
// runs the command.
void RemovePendingFilesOnInterrupt();

// From now on, a write to a closed pipe or past the file-size limit fails
// with an error (EPIPE, EFBIG) that the writer reports, instead of ending the
// process at once (SIGPIPE, SIGXFSZ ignored). For a command; call once, early.
void ReportWriteFailuresAsErrors();

// A new file beside `target` (in the folder the target, or the file a symbolic
// link at the target points to, lives in) that replaces the target when
// committed. Until then the target is untouched; a replacement that is not
// committed removes its new file when destroyed. The new file takes the old
// target's permissions, or those of a newly made file.
class ReplacementFile {
 public:
  // Throws FileError naming the target and the cause.
  explicit ReplacementFile(const std::string& target);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  const std::string& target() const { return target_; }
  // The new file, to be written by name and closed again before Commit.
  const std::string& path() const { return path_; }
  // Writes `bytes` as the whole new file. Throws FileError.
  void Write(const std::string& bytes);
  // Flushes the new file to disk (once; Commit does it when not yet done).
  // Throws FileError.
  void Flush();
  // Flushes the new file to disk and renames it over the target. Throws
  // FileError (the new file is then removed and the target left as it was).
  void Commit();

 private:
  std::string target_;  // as given, for messages
  std::string final_;   // the file that is replaced (a link's destination)
  std::string path_;
  int slot_ = -1;  // in the interrupt handler's list, -1 when not in it
  bool flushed_ = false;
  bool committed_ = false;

  void Rename();
  void SyncFolder() const;
  friend void CommitTogether(const std::vector<ReplacementFile*>& files);
};

// Flushes every file, then renames them all over their targets with the
// interrupts held, so an interrupt leaves either all targets old or all new.
// Throws FileError; a failed flush replaces no target.
void CommitTogether(const std::vector<ReplacementFile*>& files);

}  // namespace zohost
