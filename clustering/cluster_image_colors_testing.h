// Test hook of ClusterImageColors: moves the palette file to another folder,
// so tests do not touch the real one.
#pragma once

#include <string>

// The folder of the palette file; null or "" restores the default "/var/tmp".
void ClusterImageColorsSetPaletteFolderForTesting(const char* folder);

// The full path the palette file is written to.
std::string ClusterImageColorsPalettePath();
