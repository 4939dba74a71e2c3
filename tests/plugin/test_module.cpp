// The loadable module as an editor sees it: it loads, exports PluginMain with
// C linkage and the library's functions, and filters a document when driven
// through its own entry point.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <set>
#include <string>

#include "host/plugin_module.h"
#include "tests/plugin/plugin_test_support.h"

namespace plugintest {
namespace {

// The module is built beside the tests: <build>/plugin/libzo_cluster_colors.so.
std::string ModulePath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return std::string();
  std::string dir(self, size_t(n));
  dir = dir.substr(0, dir.rfind('/'));         // <build>/tests
  dir = dir.substr(0, dir.rfind('/'));         // <build>
  return dir + "/plugin/libzo_cluster_colors.so";
}

TEST(ModuleTest, ExportsPluginMainAndTheLibraryAndFilters) {
  const std::string path = ModulePath();
  if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "module not built: " << path;
  zohost::PluginModule module(path);
  ASSERT_NE(module.entry(), nullptr);

  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  for (const char* symbol : {"PluginMain", "ippiCopy_32f_C1R", "_Z16ConvertToUint8ZoPhPKfiiiif",
                             "_Z18ClusterImageColorsR11PS_DatabaseR24ClusterImageColorsParamsR7ZoImageS4_"})
    EXPECT_NE(dlsym(handle, symbol), nullptr) << symbol;
  dlclose(handle);

  // Bands only: the module's palette folder is its own, so no file is asked for.
  const std::vector<Colour> colours = {{255, 0, 0}, {0, 0, 255}};
  zohost::Host host(module.entry());
  host.SetDocument(PatternDocument(9, 3, 3, 8, colours));
  zohost::Descriptor d;
  d.Set(FourCC("NUMC"), 2);
  d.Set(FourCC("OPMD"), kOutputBands);
  host.SetDescriptor(d);
  ASSERT_TRUE(host.Run().ok());
  std::set<Colour> seen;
  for (int x = 0; x < 9; ++x) seen.insert(SampleColour(host.document(), x, 1, 3));
  EXPECT_EQ(seen, std::set<Colour>(colours.begin(), colours.end()));
  ASSERT_TRUE(host.recordedDescriptor().has_value());
  EXPECT_EQ(host.recordedDescriptor()->Get(FourCC("NUMC")), 2);
}

}  // namespace
}  // namespace plugintest
