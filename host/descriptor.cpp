// Descriptor entries, their handle encoding and the text file format.
#include "host/descriptor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/files.h"

namespace zohost {

namespace {

constexpr const char* kHeader = "zo-host descriptor 1";
// Each encoded entry is three 4-byte fields in a row: key, type, value.
constexpr size_t kEntryBytes = 12;

// Accepts printable ASCII other than space. Bytes of 128 and up fail whether char is signed
// (negative, below ' ') or unsigned (not below 127).
bool IsKeyChar(char c) { return c > ' ' && c < 127; }

bool ParseFourCC(const std::string& s, uint32_t* out) {
  if (s.size() != 4) return false;
  uint32_t v = 0;
  for (char c : s) {
    if (!IsKeyChar(c)) return false;
    // The first character lands in the high byte, the order KeyName reads back from bit 24 down.
    v = (v << 8) | uint8_t(c);
  }
  *out = v;
  return true;
}

// Strict decimal int32: optional '-', digits only, no leading '+', no spaces,
// no leading zeros except "0" itself.
bool ParseInt32(const std::string& s, int32_t* out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && s[i] == '-') {
    negative = true;
    ++i;
  }
  if (i == s.size()) return false;
  // "007" is refused; a lone "0" passes because nothing follows it.
  if (s[i] == '0' && s.size() - i > 1) return false;
  if (negative && s[i] == '0') return false;  // no "-0"
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    // The magnitude may reach INT32_MAX + 1 so that "-2147483648" parses. "2147483648" gets
    // through the loop and is refused by the range check below.
    if (v > int64_t(INT32_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = int32_t(v);
  return true;
}

// Every text-format error is prefixed with the 1-based line number it concerns.
[[noreturn]] void Fail(size_t line, const std::string& what) {
  throw DescriptorFormatError("line " + std::to_string(line) + ": " + what);
}

}  // namespace

// A linear search, so an existing key keeps its position and only a new key is appended.
void Descriptor::Set(DescriptorKeyID key, int32_t value, DescType type) {
  for (auto& e : entries) {
    if (e.key == key) {
      e.type = type;
      e.value = value;
      return;
    }
  }
  entries.push_back({key, type, value});
}

std::optional<int32_t> Descriptor::Get(DescriptorKeyID key) const {
  for (const auto& e : entries)
    if (e.key == key) return e.value;
  return std::nullopt;
}

// Fields are copied in the host's own byte order, the same way DecodeDescriptor reads them back,
// so a handle round-trips within the host.
std::vector<char> EncodeDescriptor(const Descriptor& d) {
  std::vector<char> bytes(d.entries.size() * kEntryBytes);
  char* p = bytes.data();
  for (const auto& e : d.entries) {
    std::memcpy(p, &e.key, 4);
    std::memcpy(p + 4, &e.type, 4);
    std::memcpy(p + 8, &e.value, 4);
    p += kEntryBytes;
  }
  return bytes;
}

// Zero bytes decode to an empty descriptor and succeed. Unlike the text parser, this accepts any
// type and value and does not refuse repeated keys.
bool DecodeDescriptor(const char* bytes, size_t size, Descriptor* out) {
  if (size % kEntryBytes != 0 || (size > 0 && bytes == nullptr)) return false;
  Descriptor d;
  for (size_t off = 0; off < size; off += kEntryBytes) {
    DescriptorEntry e{};
    std::memcpy(&e.key, bytes + off, 4);
    std::memcpy(&e.type, bytes + off + 4, 4);
    std::memcpy(&e.value, bytes + off + 8, 4);
    d.entries.push_back(e);
  }
  *out = std::move(d);
  return true;
}

// Reads from the high byte down; a key with a byte 0x01 shows that byte as "\x01".
std::string KeyName(uint32_t key) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = char((key >> shift) & 0xFF);
    if (IsKeyChar(c)) {
      s += c;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(uint8_t(c)));
      s += buf;
    }
  }
  return s;
}

std::string FormatDescriptorText(const Descriptor& d) {
  std::string text = std::string(kHeader) + "\n";
  for (const auto& e : d.entries)
    text += KeyName(e.key) + " " + KeyName(e.type) + " " + std::to_string(e.value) + "\n";
  return text;
}

Descriptor ParseDescriptorText(const std::string& text) {
  if (text.empty()) Fail(1, "empty file, expected \"" + std::string(kHeader) + "\"");
  if (text.back() != '\n') {
    const size_t lines = size_t(std::count(text.begin(), text.end(), '\n')) + 1;
    Fail(lines, "missing newline at the end of the line");
  }
  Descriptor d;
  size_t lineNo = 0;
  size_t pos = 0;
  // The text ends in '\n', so find never returns npos here and each pass takes exactly one line.
  // An empty line then fails the three-field check.
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (line.find('\0') != std::string::npos) Fail(lineNo, "contains a NUL byte");
    if (lineNo == 1) {
      if (line != kHeader) Fail(1, "expected the header \"" + std::string(kHeader) + "\"");
      continue;
    }
    // Exactly three fields separated by single spaces.
    const size_t s1 = line.find(' ');
    const size_t s2 = s1 == std::string::npos ? s1 : line.find(' ', s1 + 1);
    // A third space anywhere refuses the line, so "MODE  long 1" (double space) and "MODE long 1 "
    // (trailing space) both fail.
    if (s1 == std::string::npos || s2 == std::string::npos || line.find(' ', s2 + 1) != std::string::npos)
      Fail(lineNo, "expected \"KEY TYPE VALUE\" separated by single spaces");
    const std::string keyText = line.substr(0, s1);
    const std::string typeText = line.substr(s1 + 1, s2 - s1 - 1);
    const std::string valueText = line.substr(s2 + 1);
    DescriptorEntry e{};
    if (!ParseFourCC(keyText, &e.key))
      Fail(lineNo, "key \"" + Excerpt(keyText) + "\" is not four printable characters");
    if (typeText == "long")
      e.type = typeInteger;
    else if (typeText == "bool")
      e.type = typeBoolean;
    else
      Fail(lineNo, "type \"" + Excerpt(typeText) + "\" is neither \"long\" nor \"bool\"");
    if (!ParseInt32(valueText, &e.value))
      Fail(lineNo, "value \"" + Excerpt(valueText) + "\" is not a decimal 32-bit integer");
    if (e.type == typeBoolean && e.value != 0 && e.value != 1)
      Fail(lineNo, "a \"bool\" value must be 0 or 1");
    // Only entries already accepted are searched, so the error names the line of the second
    // occurrence.
    if (d.Get(e.key)) Fail(lineNo, "key \"" + keyText + "\" appears twice");
    d.entries.push_back(e);
  }
  return d;
}

void WriteDescriptorFile(ReplacementFile& file, const Descriptor& d) { file.Write(FormatDescriptorText(d)); }

void SaveDescriptorFile(const std::string& path, const Descriptor& d) {
  ReplacementFile file(path);
  // Commit runs only after the whole text is written; a throw from Write skips it.
  WriteDescriptorFile(file, d);
  file.Commit();
}

Descriptor LoadDescriptorFile(const std::string& path) {
  // Read failures propagate unchanged. Only format errors get the path prefixed here.
  const std::string text = ReadSmallFile(path, kMaxDescriptorFileBytes);
  try {
    return ParseDescriptorText(text);
  } catch (const DescriptorFormatError& e) {
    throw DescriptorFormatError(path + ": " + e.what());
  }
}

}  // namespace zohost
