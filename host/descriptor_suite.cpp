// The scripting procedures: descriptor reader and writer.
#include "host/descriptor_suite.h"

#include <algorithm>
#include <cstring>

#include "host/active_call.h"

namespace zohost {

namespace {
using Active = ActiveCall<DescriptorSuite>;
}

struct DescriptorSuite::Reader {
  Descriptor descriptor;
  // Index of the entry the next GetKey returns.
  size_t next = 0;
  // True only while the last GetKey produced an entry; the value getters refuse otherwise.
  bool haveCurrent = false;
  DescriptorEntry current{};
  // Keys from OpenReader's 0-ended list, checked when the reader is closed.
  std::vector<DescriptorKeyID> wanted;
};

struct DescriptorSuite::Writer {
  Descriptor descriptor;
};

// The two procedure tables are built once; BeginRun points each run's parameters at them.
DescriptorSuite::DescriptorSuite(HandleStore& handles, HostLog& log, const HostOptions& options)
    : handles_(handles),
      log_(log),
      options_(options),
      readProcs_{kCurrentReadDescriptorProcsVersion, kCurrentReadDescriptorProcsCount, &OpenReader, &CloseReader,
                 &GetKey, &GetInteger, &GetPinnedInteger, &GetBoolean},
      writeProcs_{kCurrentWriteDescriptorProcsVersion, kCurrentWriteDescriptorProcsCount, &OpenWriter, &CloseWriter,
                  &PutInteger, &PutBoolean} {}

DescriptorSuite::~DescriptorSuite() = default;

std::string DescriptorSuite::BeginRun(const std::optional<Descriptor>& replay) {
  readers_.clear();
  writers_.clear();
  // Each run starts with no descriptor handle. One is made only below, from a replay, when
  // scripting is available.
  parameters_ = PIDescriptorParameters{kCurrentDescriptorParametersVersion, options_.playInfo, plugInDialogOptional,
                                       nullptr, &writeProcs_, &readProcs_};
  if (options_.scriptingAvailable && replay) {
    const std::vector<char> bytes = EncodeDescriptor(*replay);
    Handle h = handles_.New(int32_t(bytes.size()), false);
    if (h == nullptr) return "out of memory for the descriptor";
    // An empty replay gives a zero-size handle, and the copy is skipped.
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    parameters_.descriptor = h;
  }
  return std::string();
}

std::optional<Descriptor> DescriptorSuite::EndRun(bool finishSucceeded) {
  std::optional<Descriptor> recorded;
  Handle d = parameters_.descriptor;
  // Only a handle the store still knows is decoded or disposed.
  if (d != nullptr && handles_.Known(d)) {
    if (finishSucceeded) {
      Descriptor out;
      if (DecodeDescriptor(*d, size_t(handles_.Size(d)), &out))
        recorded = std::move(out);
      else
        log_.Note("the descriptor left at finish is malformed");
    }
    // Disposed whether or not finish succeeded; a descriptor is recorded only on success.
    handles_.Dispose(d);
  }
  parameters_.descriptor = nullptr;
  readers_.clear();
  // Clearing the maps makes every reader and writer token from this run unknown afterwards.
  writers_.clear();
  return recorded;
}

DescriptorSuite::Reader* DescriptorSuite::FindReader(PIReadDescriptor token) {
  DescriptorSuite* self = Active::Get();
  if (self == nullptr) return nullptr;
  // The token is the Reader's address but is only used as a map key, never dereferenced, so a
  // closed or made-up token yields null.
  auto it = self->readers_.find(token);
  return it == self->readers_.end() ? nullptr : it->second.get();
}

DescriptorSuite::Writer* DescriptorSuite::FindWriter(PIWriteDescriptor token) {
  DescriptorSuite* self = Active::Get();
  if (self == nullptr) return nullptr;
  auto it = self->writers_.find(token);
  return it == self->writers_.end() ? nullptr : it->second.get();
}

PIReadDescriptor DescriptorSuite::OpenReader(PIDescriptorHandle descriptor, DescriptorKeyIDArray keys) {
  DescriptorSuite* self = Active::Get();
  if (self == nullptr || descriptor == nullptr) return nullptr;
  try {
    const int32_t size = self->handles_.Size(descriptor);
    // A negative size is how the store reports a handle it does not know.
    if (size < 0) {
      self->log_.Note("reader opened on an unknown descriptor handle");
      return nullptr;
    }
    auto reader = std::make_unique<Reader>();
    if (!DecodeDescriptor(*descriptor, size_t(size), &reader->descriptor)) {
      self->log_.Note("reader opened on a malformed descriptor");
      return nullptr;
    }
    constexpr int kMaxKeys = 1024;  // a list without its ending 0 is cut here
    for (int i = 0; keys != nullptr && keys[i] != 0; ++i) {
      if (i == kMaxKeys) {
        self->log_.Note("reader key list has no ending 0 within 1024 keys");
        break;
      }
      reader->wanted.push_back(keys[i]);
    }
    // The token stays unique while the Reader lives, because it is the Reader's own heap address.
    PIReadDescriptor token = reinterpret_cast<PIReadDescriptor>(reader.get());
    self->readers_.emplace(token, std::move(reader));
    return token;
  } catch (...) {
    return nullptr;
  }
}

OSErr DescriptorSuite::CloseReader(PIReadDescriptor token) {
  DescriptorSuite* self = Active::Get();
  if (self == nullptr) return paramErr;
  Reader* r = FindReader(token);
  if (r == nullptr) {
    self->log_.Note("close of an unknown reader");
    return paramErr;
  }
  OSErr err = noErr;
  // A configured close error replaces the missing-key check entirely.
  if (self->options_.readerCloseError) {
    err = *self->options_.readerCloseError;
  } else {
    for (DescriptorKeyID k : r->wanted)
      if (!r->descriptor.Get(k)) err = errMissingParameter;
  }
  // The reader is erased on every path past the lookup, so its token is refused afterwards.
  self->readers_.erase(token);
  return err;
}

Boolean DescriptorSuite::GetKey(PIReadDescriptor token, DescriptorKeyID* key, DescType* type, int32_t* flags) {
  Reader* r = FindReader(token);
  if (r == nullptr) return 0;
  if (r->next >= r->descriptor.entries.size()) {
    // Clearing haveCurrent at the end makes later value getters return paramErr.
    r->haveCurrent = false;
    return 0;
  }
  r->current = r->descriptor.entries[r->next++];
  r->haveCurrent = true;
  if (key != nullptr) *key = r->current.key;
  if (type != nullptr) *type = r->current.type;
  if (flags != nullptr) *flags = 0;
  return 1;
}

DescriptorSuite::Reader* DescriptorSuite::CurrentEntry(PIReadDescriptor token) {
  Reader* r = FindReader(token);
  return r != nullptr && r->haveCurrent ? r : nullptr;
}

OSErr DescriptorSuite::GetInteger(PIReadDescriptor token, int32_t* value) {
  Reader* r = CurrentEntry(token);
  if (r == nullptr || value == nullptr) return paramErr;
  *value = r->current.value;
  return noErr;
}

OSErr DescriptorSuite::GetPinnedInteger(PIReadDescriptor token, int32_t min, int32_t max, int32_t* value) {
  Reader* r = CurrentEntry(token);
  // min > max is refused before clamping, since std::clamp needs lo <= hi.
  if (r == nullptr || value == nullptr || min > max) return paramErr;
  const int32_t v = r->current.value;
  *value = std::clamp(v, min, max);
  // The clamped value is stored even on failure. For example, 300 with range 0..255 gives 255 and
  // paramErr.
  return *value == v ? noErr : paramErr;
}

OSErr DescriptorSuite::GetBoolean(PIReadDescriptor token, Boolean* value) {
  Reader* r = CurrentEntry(token);
  if (r == nullptr || value == nullptr) return paramErr;
  *value = r->current.value != 0;
  return noErr;
}

PIWriteDescriptor DescriptorSuite::OpenWriter() {
  DescriptorSuite* self = Active::Get();
  if (self == nullptr) return nullptr;
  try {
    auto writer = std::make_unique<Writer>();
    PIWriteDescriptor token = reinterpret_cast<PIWriteDescriptor>(writer.get());
    self->writers_.emplace(token, std::move(writer));
    return token;
  } catch (...) {
    return nullptr;
  }
}

OSErr DescriptorSuite::CloseWriter(PIWriteDescriptor token, PIDescriptorHandle* out) {
  DescriptorSuite* self = Active::Get();
  // FindWriter returns null when there is no active suite, so self is non-null past the check.
  Writer* w = FindWriter(token);
  if (w == nullptr) return paramErr;
  OSErr err = noErr;
  if (out == nullptr) {
    err = paramErr;
  } else {
    *out = nullptr;
    try {
      const std::vector<char> bytes = EncodeDescriptor(w->descriptor);
      Handle fresh = self->handles_.New(int32_t(bytes.size()), false);
      if (fresh == nullptr) {
        err = memFullErr;
      } else {
        if (!bytes.empty()) std::memcpy(*fresh, bytes.data(), bytes.size());
        *out = fresh;
      }
    } catch (...) {
      err = memFullErr;
    }
  }
  // The writer is discarded on every path, including a null out or a failed allocation.
  self->writers_.erase(token);
  return err;
}

OSErr DescriptorSuite::Put(PIWriteDescriptor token, DescriptorKeyID key, int32_t value, DescType type) {
  Writer* w = FindWriter(token);
  // Key 0 is refused; 0 is what ends the key lists OpenReader takes.
  if (w == nullptr || key == 0) return paramErr;
  try {
    // Writing a key again replaces its value in place and keeps its original position.
    w->descriptor.Set(key, value, type);
  } catch (...) {
    return memFullErr;
  }
  return noErr;
}

OSErr DescriptorSuite::PutInteger(PIWriteDescriptor token, DescriptorKeyID key, int32_t value) {
  return Put(token, key, value, typeInteger);
}

OSErr DescriptorSuite::PutBoolean(PIWriteDescriptor token, DescriptorKeyID key, Boolean value) {
  // Any nonzero Boolean is stored as 1.
  return Put(token, key, value != 0 ? 1 : 0, typeBoolean);
}

}  // namespace zohost
