// The files one zo-host run reads and writes, checked before anything is
// read or filtered: every output (the filtered image, the recording) must be
// writable where it is named and must not be an input (the image, the mask,
// the replayed recording), the other output or the palette file the plug-in
// writes; so no run does its work and then cannot keep the result, and no
// input is ever replaced. Replaying a recording and recording to the same
// file is allowed: the recording is then brought up to date.
#pragma once

#include <optional>
#include <string>

#include "host/command_line.h"

namespace zohost {

struct CommandFiles {
  std::string image;  // the image to filter
  std::optional<std::string> mask, replay;
  std::optional<std::string> outFile, record;
  std::string palette;  // the file the plug-in writes its palette to
};

CommandFiles FilesOf(const CommandLine& o, const std::string& image, const std::string& palette);

// Throws FileError naming the output and the reason when an output cannot be
// written there (extension, folder, kind of file) or names another file of
// the run.
void CheckCommandFiles(const CommandFiles& files);

}  // namespace zohost
