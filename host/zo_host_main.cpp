// zo-host: runs the colour-clustering filter plug-in on an image file, as an
// editor would: loads the plug-in module, hands it the image (and a selection
// from a mask image), passes the four parameters through the scripting
// descriptor, sends the selectors, writes the filtered image and shows the
// palette file the plug-in wrote. Every failure ends with a one-line reason
// and a non-zero exit status; names and texts from outside are shown escaped
// and cut short. Standard output that nobody reads (a closed pipe) only loses
// the text: the run goes on and its files are written.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/command_files.h"
#include "host/command_line.h"
#include "host/descriptor.h"
#include "host/files.h"
#include "host/filter_host.h"
#include "host/image_io.h"
#include "host/plugin_module.h"
#include "platform/host/palette_file_report.h"

namespace {

constexpr const char* kPalettePath = "/var/tmp/TarvoClusterImageColors.txt";
// Far more than the largest palette (256 lines of three numbers).
constexpr size_t kMaxPaletteFileBytes = 1 << 20;

std::string DefaultPlugin() {
#ifdef ZO_DEFAULT_PLUGIN_MODULE
  return ZO_DEFAULT_PLUGIN_MODULE;
#else
  return zohost::BesideExecutable(ZO_PLUGIN_MODULE_FILE);
#endif
}

void PrintHelp() {
  std::printf(
      "Usage: zo-host [options] [IMAGE]\n"
      "Runs the colour-clustering filter plug-in on IMAGE through the editor's plug-in\n"
      "interface. IMAGE is a grey, grey+alpha, RGB or RGBA PNG (8 or 16 bits) or TIFF\n"
      "(8 or 16 bits, or 32-bit float); without it the sample image is used:\n"
      "  %s\n"
      "\n"
      "Options:\n"
      "  -o FILE          write the filtered image at the input's depth (.png, .tif, .tiff;\n"
      "                   32-bit float needs TIFF)\n"
      "  --mask FILE      selection from a grey image of the same size: samples of half\n"
      "                   full scale or more (8-bit >= 128) are selected\n"
      "  --mode N         \"MODE\" colour space: 0 or 1 the planes as they are, 2 CIE L*a*b*\n"
      "  --output N       \"OPMD\" output: 1 bands, 2 image kept and palette file,\n"
      "                   3 bands and palette file\n"
      "  --method N       \"MTHD\" method: stored and replayed, no effect\n"
      "  --clusters N     \"NUMC\" number of clusters, 1 to 256\n"
      "  --replay FILE    replay a recorded descriptor; the four options above override\n"
      "                   its keys\n"
      "  --record FILE    save the descriptor the plug-in writes at finish\n"
      "  --plugin PATH    plug-in module to load (default: %s)\n"
      "  --padding N      extra bytes at the end of each row the host serves (default 0)\n"
      "  --about          send the about selector first\n"
      "  -h, --help       show this help\n"
      "\n"
      "The parameters reach the plug-in through the scripting descriptor, as a replayed\n"
      "recording does; with none given the plug-in uses its defaults. When the plug-in\n"
      "writes the palette file (%s) its path and lines are printed.\n"
      "\n"
      "Outputs are checked before the filter runs and never replace an input; each is\n"
      "written to a new file beside its target and renamed over it when complete.\n",
      ZO_SAMPLE_IMAGE, DefaultPlugin().c_str(), kPalettePath);
}

// What the module reports of the palette files it has put in place; nothing
// from a module that does not report them.
PaletteFileReport PalettesPlaced(const zohost::PluginModule& module) {
  PaletteFileReport report{};
  if (auto proc = reinterpret_cast<PaletteFileReportProc>(module.Symbol(kPaletteFileReportSymbol))) proc(&report);
  return report;
}

// Prints the palette file this run's plug-in put in place, read back from that
// very file: another process may have replaced the shared path since, and its
// palette is not this run's.
void PrintThisRunsPalette(const PaletteFileReport& before, const PaletteFileReport& after) {
  if (after.placed == before.placed) return;  // this run wrote none
  const std::optional<std::string> text =
      zohost::ReadFileIfItIs(kPalettePath, after.device, after.inode, kMaxPaletteFileBytes);
  if (!text) {
    std::fprintf(stderr, "zo-host: note: the palette file %s was replaced by another run before it could be shown\n",
                 kPalettePath);
    return;
  }
  std::printf("palette file: %s\n", kPalettePath);
  for (size_t from = 0; from < text->size();) {
    size_t end = text->find('\n', from);
    if (end == std::string::npos) end = text->size();
    const std::string line = text->substr(from, end - from);
    std::printf("  %s\n", zohost::Excerpt(line, line.size()).c_str());
    from = end + 1;
  }
}

const char* SelectorName(int16_t s) {
  static const char* const kNames[] = {"about", "parameters", "prepare", "start", "continue", "finish"};
  return s >= 0 && s <= 5 ? kNames[s] : "unknown";
}

// The files the command line names, as messages may quote them.
std::vector<std::string> FilesNamed(const zohost::CommandLine& o) {
  std::vector<std::string> files = {o.image.value_or(ZO_SAMPLE_IMAGE)};
  for (const auto* f : {&o.outFile, &o.mask, &o.replay, &o.record, &o.plugin})
    if (*f) files.push_back(**f);
  return files;
}

int Run(const zohost::CommandLine& o) {
  // Every file first, so a run whose result cannot be kept, or whose input is
  // unusable, stops before the plug-in sees anything.
  const std::string imagePath = o.image ? *o.image : std::string(ZO_SAMPLE_IMAGE);
  zohost::CheckCommandFiles(zohost::FilesOf(o, imagePath, kPalettePath));
  // The image is held once, as the document; the file stays open for what
  // writing the result needs of it.
  zohost::DocumentFile input = zohost::ReadDocument(imagePath);
  const zohost::ImageFile& image = input.source.format();
  std::string why;
  if (o.outFile && !zohost::CanWriteImage(*o.outFile, image, &why))
    throw std::runtime_error(zohost::ShownPath(*o.outFile) + ": " + why);
  zohost::Document doc = std::move(input.document);
  if (o.mask) {
    const zohost::ImageFile mask = zohost::ReadImage(*o.mask);
    try {
      doc.SetSelection(zohost::SelectionFromMask(mask, image.width, image.height));
    } catch (const std::exception& e) {
      throw std::runtime_error(zohost::ShownPath(*o.mask) + ": " + e.what());
    }
  }

  std::optional<zohost::Descriptor> descriptor;
  if (o.replay) descriptor = zohost::LoadDescriptorFile(*o.replay);
  static const std::pair<const char*, DescriptorKeyID> kKeys[] = {
      {"--mode", FourCC("MODE")}, {"--output", FourCC("OPMD")}, {"--method", FourCC("MTHD")}, {"--clusters", FourCC("NUMC")}};
  for (const auto& k : kKeys) {
    auto it = o.params.find(k.first);
    if (it == o.params.end()) continue;
    if (!descriptor) descriptor.emplace();
    descriptor->Set(k.second, it->second);
  }

  if (descriptor) {
    const std::optional<int32_t> clusters = descriptor->Get(FourCC("NUMC"));
    if (clusters && (*clusters < 1 || *clusters > zohost::kMaxClusters))
      throw std::runtime_error((o.replay ? zohost::ShownPath(*o.replay) : "--clusters") +
                               ": the number of clusters (NUMC) must be from 1 to " +
                               std::to_string(zohost::kMaxClusters) + " (given " + std::to_string(*clusters) + ")");
  }

  const std::string pluginPath = o.plugin ? *o.plugin : DefaultPlugin();
  zohost::PluginModule module(pluginPath);

  // The new files of the outputs are made now: a folder that refuses them
  // stops the run before the filter. Until committed they replace nothing,
  // and they are removed on every way out.
  std::optional<zohost::ReplacementFile> outFile, recordFile;
  if (o.outFile) outFile.emplace(*o.outFile);
  if (o.record) recordFile.emplace(*o.record);

  zohost::Host host(module.entry());
  host.SetDocument(std::move(doc));
  if (descriptor) host.SetDescriptor(*descriptor);
  host.options().rowPadding = o.padding;
  // A failed run writes nothing, so no copy of the document is kept to roll back to.
  host.options().rollbackOnError = false;

  const PaletteFileReport before = PalettesPlaced(module);
  host.options().about = o.about;
  const zohost::RunStatus status = host.Run();

  for (const std::string& note : host.messages())
    std::fprintf(stderr, "zo-host: note: %s\n", zohost::ShownMessage(note, FilesNamed(o)).c_str());
  if (!status.hostError.empty()) throw std::runtime_error(status.hostError);
  std::printf("result: %d (%s)\n", status.result, zohost::ResultCodeMeaning(status.result));
  if (status.result != 0) {
    std::fprintf(stderr, "zo-host: the plug-in failed at %s: result %d (%s)\n", SelectorName(status.selector),
                 status.result, zohost::ResultCodeMeaning(status.result));
    return 1;
  }

  PrintThisRunsPalette(before, PalettesPlaced(module));

  // Both outputs are written and flushed in full before either replaces its
  // target, and then both are renamed together.
  if (recordFile) {
    if (!host.recordedDescriptor()) throw std::runtime_error("the plug-in wrote no descriptor at finish; nothing to record");
    zohost::WriteDescriptorFile(*recordFile, *host.recordedDescriptor());
  }
  if (outFile) zohost::WriteDocumentFile(*outFile, host.document(), input.source);
  std::vector<zohost::ReplacementFile*> outputs;
  if (outFile) outputs.push_back(&*outFile);
  if (recordFile) outputs.push_back(&*recordFile);
  zohost::CommitTogether(outputs);
  if (outFile) std::printf("wrote %s\n", zohost::ShownPath(*o.outFile).c_str());
  if (recordFile) std::printf("recorded parameters to %s\n", zohost::ShownPath(*o.record).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  zohost::ReportWriteFailuresAsErrors();
  zohost::RemovePendingFilesOnInterrupt();
  std::vector<std::string> named;  // the files in messages, for ShownMessage
  try {
    const zohost::CommandLine o = zohost::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (o.help) {
      PrintHelp();
      return 0;
    }
    named = FilesNamed(o);
    return Run(o);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "zo-host: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zo-host: %s\n", zohost::ShownMessage(e.what(), named).c_str());
  }
  return 1;
}
