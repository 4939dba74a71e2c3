// A fixture that sends the clustering's palette file to a fresh folder of the
// test's own (so tests running in parallel processes never share it); the
// folder goes with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "clustering/cluster_image_colors_testing.h"
#include "tests/support/files.h"

namespace zo_test {

class PaletteFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    ClusterImageColorsSetPaletteFolderForTesting(folder_.c_str());
  }
  void TearDown() override { ClusterImageColorsSetPaletteFolderForTesting(nullptr); }

  // The palette file's path inside the folder.
  static std::string PalettePath() { return ClusterImageColorsPalettePath(); }
  static bool PaletteFileExists() { return access(PalettePath().c_str(), F_OK) == 0; }

  TempFolder temp_{"zo_palette_test"};
  const std::string folder_ = temp_.path();
};

}  // namespace zo_test
