// A fixture that sends the clustering's palette file to a fresh folder of the
// test's own (so tests running in parallel processes never share it) and
// removes the folder with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "clustering/cluster_image_colors_testing.h"

namespace zo_test {

class PaletteFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/zo_palette_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    ClusterImageColorsSetPaletteFolderForTesting(folder_.c_str());
  }
  void TearDown() override {
    ClusterImageColorsSetPaletteFolderForTesting(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // The palette file's path inside the folder.
  static std::string PalettePath() { return ClusterImageColorsPalettePath(); }
  static bool PaletteFileExists() { return access(PalettePath().c_str(), F_OK) == 0; }

  std::string folder_;
};

}  // namespace zo_test
