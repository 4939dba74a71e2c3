// Checks of zo-host's output files against the folder they go to and the
// other files of the run.
#include "host/command_files.h"

#include <utility>
#include <vector>

#include "host/files.h"
#include "host/image_io.h"

namespace zohost {

CommandFiles FilesOf(const CommandLine& o, const std::string& image, const std::string& palette) {
  CommandFiles f;
  f.image = image;
  f.mask = o.mask;
  f.replay = o.replay;
  f.outFile = o.outFile;
  f.record = o.record;
  f.palette = palette;
  return f;
}

void CheckCommandFiles(const CommandFiles& files) {
  struct Named {
    const char* role;
    std::string path;
  };
  struct Output {
    Named named;
    bool image;  // else the recording
  };
  std::vector<Output> outputs;
  if (files.outFile) outputs.push_back({{"the output image (-o)", *files.outFile}, true});
  if (files.record) outputs.push_back({{"the recording (--record)", *files.record}, false});
  std::vector<Named> inputs = {{"the input image", files.image}, {"the palette file the plug-in writes", files.palette}};
  if (files.mask) inputs.push_back({"the mask (--mask)", *files.mask});

  for (size_t i = 0; i < outputs.size(); ++i) {
    const Named& out = outputs[i].named;
    if (outputs[i].image) {
      // The extension only: whether the image's depth suits it is known once it is read.
      std::string why;
      if (!CanWriteImage(out.path, 8, &why)) throw FileError(ShownPath(out.path) + ": " + why);
    }
    const std::string problem = OutputPathProblem(out.path);
    if (!problem.empty()) throw FileError(ShownPath(out.path) + ": " + problem);
    std::vector<Named> others = inputs;
    // A recording may bring the replayed one up to date; nothing else may replace it.
    if (files.replay && outputs[i].image) others.push_back({"the replayed recording (--replay)", *files.replay});
    for (size_t j = 0; j < i; ++j) others.push_back(outputs[j].named);
    for (const Named& other : others) {
      if (SameFile(out.path, other.path))
        throw FileError(ShownPath(out.path) + ": " + out.role + " would replace " + other.role + "; choose another file name");
    }
  }
}

}  // namespace zohost
