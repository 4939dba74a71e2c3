// Scripting descriptors on the host's side: an ordered list of key/type/int32
// entries, its encoding inside a descriptor handle, and the text file format
// zo-host records to and replays from:
//
//   zo-host descriptor 1
//   MODE long 1
//   NUMC long 5
//
// A header line, then one entry per line: the four-character key, the
// four-character type ("long" or "bool") and a decimal int32 (0 or 1 for
// "bool"), separated by single spaces, each line ending in a newline. Keys
// are four printable ASCII characters other than space and appear at most
// once. Nothing else is accepted.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host/host_descriptors.h"

namespace zohost {

struct DescriptorEntry {
  DescriptorKeyID key;
  DescType type;
  int32_t value;
  bool operator==(const DescriptorEntry& o) const { return key == o.key && type == o.type && value == o.value; }
};

struct Descriptor {
  std::vector<DescriptorEntry> entries;  // in stored order

  // Replaces the value of an existing key (keeping its place) or appends it.
  void Set(DescriptorKeyID key, int32_t value, DescType type = typeInteger);
  std::optional<int32_t> Get(DescriptorKeyID key) const;
  bool operator==(const Descriptor& o) const { return entries == o.entries; }
};

// A descriptor handle's contents: the entries back to back.
std::vector<char> EncodeDescriptor(const Descriptor& d);
// False when the bytes are not a whole number of entries.
bool DecodeDescriptor(const char* bytes, size_t size, Descriptor* out);

// "MODE" for FourCC("MODE"); non-printable bytes as \xNN.
std::string KeyName(uint32_t key);

struct DescriptorFormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string FormatDescriptorText(const Descriptor& d);
// Throws DescriptorFormatError naming the line and what is wrong with it,
// quoting at most a short excerpt of it.
Descriptor ParseDescriptorText(const std::string& text);

class ReplacementFile;

// A descriptor file is small: a header and a line per key.
constexpr size_t kMaxDescriptorFileBytes = 65536;

// File forms of the above; they throw std::runtime_error (with the path) when
// the file cannot be read or written, DescriptorFormatError when it is
// malformed. Only a regular file of at most kMaxDescriptorFileBytes is read; a
// file is saved beside its target and replaces it only when complete.
void SaveDescriptorFile(const std::string& path, const Descriptor& d);
Descriptor LoadDescriptorFile(const std::string& path);
// Writes the text form into the replacement's new file, without committing it.
void WriteDescriptorFile(ReplacementFile& file, const Descriptor& d);

}  // namespace zohost
