// Shared helpers of the template effect tests: the HelloWorld table's 'X'
// columns as listed row by row, independent of the plug-in's own table.
#pragma once

#include <set>
#include <sstream>
#include <string>

namespace templatetest {

// The table's 'X' columns row by row, as ranges "a-b" or single columns.
inline const char* const kXColumns[8] = {
    "0, 6, 8-14, 16, 24, 32-38, 48, 54, 56-62, 64-70, 72, 80-85",
    "0, 6, 8, 16, 24, 32, 38, 48, 51, 54, 56, 62, 64, 70, 72, 80, 86",
    "0, 6, 8, 16, 24, 32, 38, 48, 51, 54, 56, 62, 64, 70, 72, 80, 86",
    "0-6, 8-12, 16, 24, 32, 38, 48, 51, 54, 56, 62, 64-70, 72, 80, 86",
    "0, 6, 8, 16, 24, 32, 38, 48, 51, 54, 56, 62, 64, 68, 72, 80, 86",
    "0, 6, 8, 16, 24, 32, 38, 48, 51, 54, 56, 62, 64, 69, 72, 80, 86",
    "0, 6, 8, 16, 24, 32, 38, 48, 51, 54, 56, 62, 64, 70, 72, 80, 86",
    "0, 6, 8-14, 16-22, 24-30, 32-38, 48-54, 56-62, 64, 70, 72-78, 80-85",
};

inline std::set<int> XColumns(int row) {
  std::set<int> cols;
  std::stringstream list(kXColumns[row]);
  std::string item;
  while (std::getline(list, item, ',')) {
    const size_t dash = item.find('-');
    const int a = std::stoi(item.substr(0, dash));
    const int b = dash == std::string::npos ? a : std::stoi(item.substr(dash + 1));
    for (int c = a; c <= b; ++c) cols.insert(c);
  }
  return cols;
}

// The stamp value of table cell (row, col): 0 for 'X', else 255.
inline unsigned char Cell(int row, int col) { return XColumns(row).count(col) ? 0 : 255; }

}  // namespace templatetest
