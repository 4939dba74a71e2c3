// The host: filter record, handle procedures, scripting descriptors, basic
// suite with the channel-port and buffer suites, advanceState and the
// selector sequence.
#include "host/filter_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>

#include "platform/host/plugin_utilities.h"

namespace zohost {

// ---------------------------------------------------------------------------
// Suite state

namespace {

struct ReaderState {
  Descriptor descriptor;
  size_t next = 0;
  bool haveCurrent = false;
  DescriptorEntry current{};
  std::vector<DescriptorKeyID> wanted;
};

struct WriterState {
  Descriptor descriptor;
};

struct Port {
  enum Kind { kPlane, kSelection, kScratch } kind = kScratch;
  int32_t plane = 0;
  VRect bounds{};
  int32_t depth = 8;
  bool writable = false;
  std::vector<uint8_t> samples;  // scratch ports only, rows of bounds width
};

bool EmptyRect(const VRect& r) { return r.right <= r.left || r.bottom <= r.top; }

VRect Intersect(const VRect& a, const VRect& b) {
  VRect r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
          std::min(a.right, b.right)};
  if (EmptyRect(r)) return VRect{0, 0, 0, 0};
  return r;
}

VRect Widen(const Rect& r) { return VRect{r.top, r.left, r.bottom, r.right}; }

std::string RectText(const VRect& r) {
  return "(top " + std::to_string(r.top) + ", left " + std::to_string(r.left) + ", bottom " +
         std::to_string(r.bottom) + ", right " + std::to_string(r.right) + ")";
}

thread_local Host* tActive = nullptr;

struct ActiveScope {
  Host* previous;
  explicit ActiveScope(Host* h) : previous(tActive) { tActive = h; }
  ~ActiveScope() { tActive = previous; }
};

}  // namespace

struct HostState {
  std::map<PIReadDescriptor, std::unique_ptr<ReaderState>> readers;
  std::map<PIWriteDescriptor, std::unique_ptr<WriterState>> writers;
  std::map<PIChannelPort, std::unique_ptr<Port>> ports;
  std::map<Ptr, uint32_t> buffers;   // buffer suite blocks
  std::map<void*, size_t> blocks;    // basic suite blocks

  ~HostState() {
    for (auto& b : buffers) delete[] b.first;
    for (auto& b : blocks) std::free(b.first);
  }
  void CloseRun() {
    readers.clear();
    writers.clear();
    ports.clear();
  }
  ReaderState* Reader(PIReadDescriptor t) {
    auto it = readers.find(t);
    return it == readers.end() ? nullptr : it->second.get();
  }
  WriterState* Writer(PIWriteDescriptor t) {
    auto it = writers.find(t);
    return it == writers.end() ? nullptr : it->second.get();
  }
  Port* FindPort(PIChannelPort p) {
    auto it = ports.find(p);
    return it == ports.end() ? nullptr : it->second.get();
  }
  PIChannelPort AddPort(std::unique_ptr<Port> port) {
    PIChannelPort key = reinterpret_cast<PIChannelPort>(port.get());
    ports.emplace(key, std::move(port));
    return key;
  }
};

// ---------------------------------------------------------------------------
// The C callbacks. Each finds the host of the running call; none lets an
// exception out.

struct Host::Impl {
  static Host* Active() { return tActive; }

  // Handle procedures.
  static Handle NewHandle(int32_t size) {
    Host* h = Active();
    if (h == nullptr) return nullptr;
    return h->handles_.New(size);
  }
  static void DisposeHandle(Handle handle) {
    Host* h = Active();
    if (h == nullptr || handle == nullptr) return;
    if (!h->handles_.Dispose(handle)) h->Note("dispose of an unknown handle");
    if (handle == h->parameters_) h->parameters_ = nullptr;
  }
  static int32_t GetHandleSize(Handle handle) {
    Host* h = Active();
    if (h == nullptr) return 0;
    return std::max<int32_t>(0, h->handles_.Size(handle));
  }
  static OSErr SetHandleSize(Handle handle, int32_t size) {
    Host* h = Active();
    if (h == nullptr) return nilHandleErr;
    return h->handles_.SetSize(handle, size);
  }
  static Ptr LockHandle(Handle handle, Boolean) {
    Host* h = Active();
    if (h == nullptr) return nullptr;
    Ptr p = h->handles_.Lock(handle);
    if (p == nullptr && handle != nullptr) h->Note("lock of an unknown handle");
    return p;
  }
  static void UnlockHandle(Handle handle) {
    if (Host* h = Active()) h->handles_.Unlock(handle);
  }

  // Descriptor reader.
  static PIReadDescriptor OpenReader(PIDescriptorHandle descriptor, DescriptorKeyIDArray keys) {
    Host* h = Active();
    if (h == nullptr || descriptor == nullptr) return nullptr;
    try {
      const int32_t size = h->handles_.Size(descriptor);
      if (size < 0) {
        h->Note("reader opened on an unknown descriptor handle");
        return nullptr;
      }
      auto reader = std::make_unique<ReaderState>();
      if (!DecodeDescriptor(*descriptor, size_t(size), &reader->descriptor)) {
        h->Note("reader opened on a malformed descriptor");
        return nullptr;
      }
      constexpr int kMaxKeys = 1024;  // a list without its ending 0 is cut here
      for (int i = 0; keys != nullptr && keys[i] != 0; ++i) {
        if (i == kMaxKeys) {
          h->Note("reader key list has no ending 0 within 1024 keys");
          break;
        }
        reader->wanted.push_back(keys[i]);
      }
      PIReadDescriptor token = reinterpret_cast<PIReadDescriptor>(reader.get());
      h->state_->readers.emplace(token, std::move(reader));
      return token;
    } catch (...) {
      return nullptr;
    }
  }
  static OSErr CloseReader(PIReadDescriptor token) {
    Host* h = Active();
    if (h == nullptr) return paramErr;
    ReaderState* r = h->state_->Reader(token);
    if (r == nullptr) {
      h->Note("close of an unknown reader");
      return paramErr;
    }
    OSErr err = noErr;
    if (h->readerCloseError_) {
      err = *h->readerCloseError_;
    } else {
      for (DescriptorKeyID k : r->wanted)
        if (!r->descriptor.Get(k)) err = errMissingParameter;
    }
    h->state_->readers.erase(token);
    return err;
  }
  static Boolean GetKey(PIReadDescriptor token, DescriptorKeyID* key, DescType* type, int32_t* flags) {
    Host* h = Active();
    ReaderState* r = h == nullptr ? nullptr : h->state_->Reader(token);
    if (r == nullptr) return 0;
    if (r->next >= r->descriptor.entries.size()) {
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
  static ReaderState* CurrentEntry(PIReadDescriptor token) {
    Host* h = Active();
    ReaderState* r = h == nullptr ? nullptr : h->state_->Reader(token);
    return r != nullptr && r->haveCurrent ? r : nullptr;
  }
  static OSErr GetInteger(PIReadDescriptor token, int32_t* value) {
    ReaderState* r = CurrentEntry(token);
    if (r == nullptr || value == nullptr) return paramErr;
    *value = r->current.value;
    return noErr;
  }
  static OSErr GetPinnedInteger(PIReadDescriptor token, int32_t min, int32_t max, int32_t* value) {
    ReaderState* r = CurrentEntry(token);
    if (r == nullptr || value == nullptr || min > max) return paramErr;
    const int32_t v = r->current.value;
    *value = std::clamp(v, min, max);
    return *value == v ? noErr : paramErr;
  }
  static OSErr GetBoolean(PIReadDescriptor token, Boolean* value) {
    ReaderState* r = CurrentEntry(token);
    if (r == nullptr || value == nullptr) return paramErr;
    *value = r->current.value != 0;
    return noErr;
  }

  // Descriptor writer.
  static PIWriteDescriptor OpenWriter() {
    Host* h = Active();
    if (h == nullptr) return nullptr;
    try {
      auto writer = std::make_unique<WriterState>();
      PIWriteDescriptor token = reinterpret_cast<PIWriteDescriptor>(writer.get());
      h->state_->writers.emplace(token, std::move(writer));
      return token;
    } catch (...) {
      return nullptr;
    }
  }
  static OSErr CloseWriter(PIWriteDescriptor token, PIDescriptorHandle* out) {
    Host* h = Active();
    WriterState* w = h == nullptr ? nullptr : h->state_->Writer(token);
    if (w == nullptr) return paramErr;
    OSErr err = noErr;
    if (out == nullptr) {
      err = paramErr;
    } else {
      *out = nullptr;
      try {
        const std::vector<char> bytes = EncodeDescriptor(w->descriptor);
        Handle fresh = h->handles_.New(int32_t(bytes.size()), false);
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
    h->state_->writers.erase(token);
    return err;
  }
  static OSErr Put(PIWriteDescriptor token, DescriptorKeyID key, int32_t value, DescType type) {
    Host* h = Active();
    WriterState* w = h == nullptr ? nullptr : h->state_->Writer(token);
    if (w == nullptr || key == 0) return paramErr;
    try {
      w->descriptor.Set(key, value, type);
    } catch (...) {
      return memFullErr;
    }
    return noErr;
  }
  static OSErr PutInteger(PIWriteDescriptor token, DescriptorKeyID key, int32_t value) {
    return Put(token, key, value, typeInteger);
  }
  static OSErr PutBoolean(PIWriteDescriptor token, DescriptorKeyID key, Boolean value) {
    return Put(token, key, value != 0 ? 1 : 0, typeBoolean);
  }

  // Basic suite.
  static SPErr AcquireSuite(const char* name, int32_t version, const void** suite) {
    Host* h = Active();
    if (suite != nullptr) *suite = nullptr;
    if (h == nullptr || name == nullptr || suite == nullptr) return kSPBadParameterError;
    try {
      h->suiteRequests_.push_back(std::string(name) + " v" + std::to_string(version));
    } catch (...) {
    }
    const void* table = nullptr;
    SuiteBehaviour behaviour;
    if (std::strcmp(name, kPSChannelPortsSuite) == 0 && version == kPSChannelPortsSuiteVersion3) {
      table = &kChannelPorts;
      behaviour = h->portsBehaviour_;
    } else if (std::strcmp(name, kPSBufferSuite) == 0 && version == kPSBufferSuiteVersion2) {
      table = &kBuffers;
      behaviour = h->bufferBehaviour_;
    } else {
      return kSPSuiteNotFoundError;
    }
    switch (behaviour) {
      case SuiteBehaviour::kProvide:
        *suite = table;
        return kSPNoError;
      case SuiteBehaviour::kProvideNull:
        return kSPNoError;
      case SuiteBehaviour::kRefuse:
        break;
    }
    return kSPSuiteNotFoundError;
  }
  static SPErr ReleaseSuite(const char*, int32_t) { return kSPNoError; }
  static SPBoolean IsEqual(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
  }
  static SPErr AllocateBlock(size_t size, void** block) {
    Host* h = Active();
    if (h == nullptr || block == nullptr) return kSPBadParameterError;
    *block = std::malloc(size == 0 ? 1 : size);
    if (*block == nullptr) return kSPOutOfMemoryError;
    try {
      h->state_->blocks.emplace(*block, size);
    } catch (...) {
      std::free(*block);
      *block = nullptr;
      return kSPOutOfMemoryError;
    }
    return kSPNoError;
  }
  static SPErr FreeBlock(void* block) {
    Host* h = Active();
    if (h == nullptr) return kSPBadParameterError;
    auto it = h->state_->blocks.find(block);
    if (it == h->state_->blocks.end()) return block == nullptr ? kSPNoError : kSPBadParameterError;
    std::free(block);
    h->state_->blocks.erase(it);
    return kSPNoError;
  }

  // Buffer suite.
  static Ptr NewBuffer(uint32_t* requestedSize, uint32_t minimumSize) {
    Host* h = Active();
    if (h == nullptr) return nullptr;
    uint32_t size = requestedSize != nullptr ? std::max(*requestedSize, minimumSize) : minimumSize;
    Ptr p = new (std::nothrow) char[size];
    if (p == nullptr && size != minimumSize) {
      size = minimumSize;
      p = new (std::nothrow) char[size];
    }
    if (p == nullptr) return nullptr;
    try {
      h->state_->buffers.emplace(p, size);
    } catch (...) {
      delete[] p;
      return nullptr;
    }
    if (requestedSize != nullptr) *requestedSize = size;
    return p;
  }
  static void DisposeBuffer(Ptr* buffer) {
    Host* h = Active();
    if (h == nullptr || buffer == nullptr || *buffer == nullptr) return;
    auto it = h->state_->buffers.find(*buffer);
    if (it == h->state_->buffers.end()) {
      h->Note("dispose of an unknown buffer");
      return;
    }
    delete[] it->first;
    h->state_->buffers.erase(it);
    *buffer = nullptr;
  }
  static uint32_t BufferSize(Ptr buffer) {
    Host* h = Active();
    if (h == nullptr) return 0;
    auto it = h->state_->buffers.find(buffer);
    return it == h->state_->buffers.end() ? 0 : it->second;
  }
  static uint32_t BufferSpace() { return 1u << 30; }

  // Channel ports.
  static uint8_t* PortSample(Host* h, Port& port, int32_t x, int32_t y) {
    switch (port.kind) {
      case Port::kPlane:
        return h->doc_.SampleAddress(port.plane, x, y);
      case Port::kSelection:
        return const_cast<uint8_t*>(h->doc_.Selection().data()) + size_t(y) * size_t(h->doc_.Width()) + size_t(x);
      case Port::kScratch:
        break;
    }
    const size_t w = size_t(port.bounds.right - port.bounds.left);
    return port.samples.data() +
           (size_t(y - port.bounds.top) * w + size_t(x - port.bounds.left)) * size_t(port.depth / 8);
  }
  // The caller's memory must hold whole samples of the port's depth, one per column.
  static bool UsableMemory(const Port& port, const PixelMemoryDesc* desc, const VRect& rect) {
    return desc != nullptr && desc->data != nullptr && desc->depth == port.depth && desc->colBits == port.depth &&
           desc->bitOffset == 0 && desc->rowBits % 8 == 0 &&
           int64_t(desc->rowBits) >= int64_t(rect.right - rect.left) * desc->colBits;
  }
  static SPErr CanRead(PIChannelPort p, Boolean* canRead) {
    Host* h = Active();
    if (h == nullptr || canRead == nullptr || h->state_->FindPort(p) == nullptr) return kSPBadParameterError;
    *canRead = 1;
    return kSPNoError;
  }
  static SPErr CanWrite(PIChannelPort p, Boolean* canWrite) {
    Host* h = Active();
    Port* port = h == nullptr ? nullptr : h->state_->FindPort(p);
    if (port == nullptr || canWrite == nullptr) return kSPBadParameterError;
    *canWrite = (*canWrite != 0 && port->writable) ? 1 : 0;
    return kSPNoError;
  }
  // Copies between the port and the caller's memory over the part of *rect
  // inside the port; the memory addresses the original rectangle's corner.
  static SPErr Transfer(PIChannelPort p, VRect* rect, const PixelMemoryDesc* desc, bool toPort) {
    Host* h = Active();
    Port* port = h == nullptr ? nullptr : h->state_->FindPort(p);
    if (port == nullptr || rect == nullptr || !UsableMemory(*port, desc, *rect)) {
      if (h != nullptr) h->Note("channel-port transfer with an unknown port or unusable pixel memory");
      return kSPBadParameterError;
    }
    if (toPort && !port->writable) return kSPBadParameterError;
    const VRect part = Intersect(*rect, port->bounds);
    const size_t bytes = size_t(port->depth / 8);
    uint8_t* base = static_cast<uint8_t*>(desc->data);
    for (int32_t y = part.top; y < part.bottom; ++y) {
      for (int32_t x = part.left; x < part.right; ++x) {
        uint8_t* mem = base + int64_t(y - rect->top) * (desc->rowBits / 8) + int64_t(x - rect->left) * (desc->colBits / 8);
        uint8_t* sample = PortSample(h, *port, x, y);
        if (toPort)
          std::memcpy(sample, mem, bytes);
        else
          std::memcpy(mem, sample, bytes);
      }
    }
    *rect = part;
    return kSPNoError;
  }
  static SPErr ReadPixels(PIChannelPort p, int32_t level, VRect* rect, const PixelMemoryDesc* desc) {
    if (level != 0) return kSPBadParameterError;
    return Transfer(p, rect, desc, false);
  }
  static SPErr WritePixels(PIChannelPort p, VRect* rect, const PixelMemoryDesc* desc) {
    return Transfer(p, rect, desc, true);
  }
  // Nearest-sample resampling of scaling->sourceRect onto destinationRect.
  static SPErr ReadScaled(PIChannelPort p, VRect* readRect, const PSScaling* scaling, const PixelMemoryDesc* desc) {
    Host* h = Active();
    Port* port = h == nullptr ? nullptr : h->state_->FindPort(p);
    if (port == nullptr || readRect == nullptr || scaling == nullptr || !UsableMemory(*port, desc, *readRect))
      return kSPBadParameterError;
    const VRect src = Intersect(scaling->sourceRect, port->bounds);
    const VRect& dst = scaling->destinationRect;
    if (EmptyRect(src) || EmptyRect(dst)) return kSPBadParameterError;
    const VRect part = Intersect(*readRect, dst);
    const int64_t sw = src.right - src.left, sh = src.bottom - src.top;
    const int64_t dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    const size_t bytes = size_t(port->depth / 8);
    uint8_t* base = static_cast<uint8_t*>(desc->data);
    for (int32_t y = part.top; y < part.bottom; ++y) {
      const int32_t sy = int32_t(src.top + (int64_t(y - dst.top) * sh) / dh);
      for (int32_t x = part.left; x < part.right; ++x) {
        const int32_t sx = int32_t(src.left + (int64_t(x - dst.left) * sw) / dw);
        uint8_t* mem = base + int64_t(y - readRect->top) * (desc->rowBits / 8) +
                       int64_t(x - readRect->left) * (desc->colBits / 8);
        std::memcpy(mem, PortSample(h, *port, sx, sy), bytes);
      }
    }
    *readRect = part;
    return kSPNoError;
  }
  static SPErr NewPort(PIChannelPort* out, const VRect* rect, int16_t depth, Boolean) {
    Host* h = Active();
    if (out != nullptr) *out = nullptr;
    if (h == nullptr || out == nullptr || rect == nullptr || EmptyRect(*rect) ||
        (depth != 8 && depth != 16 && depth != 32))
      return kSPBadParameterError;
    const int64_t samples = int64_t(rect->right - rect->left) * (rect->bottom - rect->top);
    if (samples > (int64_t(1) << 28)) return kSPOutOfMemoryError;
    try {
      auto port = std::make_unique<Port>();
      port->kind = Port::kScratch;
      port->bounds = *rect;
      port->depth = depth;
      port->writable = true;
      port->samples.assign(size_t(samples) * size_t(depth / 8), 0);
      *out = h->state_->AddPort(std::move(port));
    } catch (...) {
      return kSPOutOfMemoryError;
    }
    return kSPNoError;
  }
  static SPErr DisposePort(PIChannelPort* p) {
    Host* h = Active();
    if (h == nullptr || p == nullptr) return kSPBadParameterError;
    Port* port = h->state_->FindPort(*p);
    if (port == nullptr || port->kind != Port::kScratch) return kSPBadParameterError;
    h->state_->ports.erase(*p);
    *p = nullptr;
    return kSPNoError;
  }
  // This host runs no operations of its own on ports.
  static SPErr SupportsOperation(const char*, Boolean* supported) {
    if (supported == nullptr) return kSPBadParameterError;
    *supported = 0;
    return kSPNoError;
  }
  static SPErr ApplyOperation(const char*, PIChannelPort, PIChannelPort, PIChannelPort, void*, const VRect*) {
    return kSPUnimplementedError;
  }

  // Record callbacks.
  static Boolean TestAbort() {
    Host* h = Active();
    return h != nullptr && h->abortRequested_ ? 1 : 0;
  }
  static void Progress(int32_t done, int32_t total) {
    if (Host* h = Active()) {
      try {
        h->progressLog_.emplace_back(done, total);
      } catch (...) {
      }
    }
  }
  static OSErr AdvanceState() {
    Host* h = Active();
    if (h == nullptr) return paramErr;
    try {
      h->CommitOutput();
      const OSErr err = h->ServeRequests();
      const FilterRecord& r = h->record_;
      h->advanceLog_.push_back(AdvanceEvent{h->RequestedRect(0), h->RequestedRect(1), h->RequestedRect(2),
                                            r.inLoPlane, r.inHiPlane, r.outLoPlane, r.outHiPlane, err});
      return err;
    } catch (...) {
      return memFullErr;
    }
  }

  static const PSChannelPortsSuite1 kChannelPorts;
  static const PSBufferSuite2 kBuffers;
};

const PSChannelPortsSuite1 Host::Impl::kChannelPorts = {
    &Impl::CanRead,  &Impl::CanWrite, &Impl::ReadPixels,        &Impl::WritePixels,   &Impl::ReadScaled,
    &Impl::NewPort, &Impl::DisposePort, &Impl::SupportsOperation, &Impl::ApplyOperation,
};

const PSBufferSuite2 Host::Impl::kBuffers = {&Impl::NewBuffer, &Impl::DisposeBuffer, &Impl::BufferSize,
                                             &Impl::BufferSpace};

// ---------------------------------------------------------------------------
// Result codes

const char* ResultCodeMeaning(int16_t code) {
  switch (code) {
    case noErr:
      return "no error";
    case errPlugInException:
      return "the plug-in stopped on an error; its own message names the cause";
    case paramErr:
      return "invalid parameter or argument";
    case memFullErr:
      return "out of memory";
    case nilHandleErr:
      return "missing or unknown handle";
    case userCanceledErr:
      return "cancelled by the user";
    case errMissingParameter:
      return "the descriptor lacks a parameter";
    case filterBadParameters:
      return "the filter's parameters are invalid";
    case filterBadMode:
      return "the filter does not support this image mode";
    case errPlugInHostInsufficient:
      return "the host lacks a suite or service the plug-in needs";
    default:
      return "unknown error";
  }
}

// ---------------------------------------------------------------------------
// Host

Host::Host(PluginMainProc entry) : entry_(entry), state_(std::make_unique<HostState>()) {
  if (entry_ == nullptr) throw std::invalid_argument("Host needs a plug-in entry point");
  handleProcs_ = HandleProcs{kCurrentHandleProcsVersion, kCurrentHandleProcsCount, &Impl::NewHandle,
                             &Impl::DisposeHandle, &Impl::GetHandleSize, &Impl::SetHandleSize,
                             &Impl::LockHandle, &Impl::UnlockHandle};
  readProcs_ = ReadDescriptorProcs{kCurrentReadDescriptorProcsVersion, kCurrentReadDescriptorProcsCount,
                                   &Impl::OpenReader, &Impl::CloseReader, &Impl::GetKey,
                                   &Impl::GetInteger, &Impl::GetPinnedInteger, &Impl::GetBoolean};
  writeProcs_ = WriteDescriptorProcs{kCurrentWriteDescriptorProcsVersion, kCurrentWriteDescriptorProcsCount,
                                     &Impl::OpenWriter, &Impl::CloseWriter, &Impl::PutInteger, &Impl::PutBoolean};
  basic_ = SPBasicSuite{&Impl::AcquireSuite, &Impl::ReleaseSuite, &Impl::IsEqual, &Impl::AllocateBlock,
                        &Impl::FreeBlock};
  about_ = AboutRecord{nullptr, &basic_, nullptr};
}

Host::~Host() { EndRun(); }

void Host::Note(std::string message) {
  try {
    messages_.push_back(std::move(message));
  } catch (...) {
  }
}

void Host::SetDocument(Document doc) {
  if (runOpen_) EndRun();
  doc_ = std::move(doc);
}

void Host::SetSuiteBehaviour(SuiteKind kind, SuiteBehaviour behaviour) {
  (kind == SuiteKind::kChannelPorts ? portsBehaviour_ : bufferBehaviour_) = behaviour;
}

void Host::SetRowPadding(int32_t extraBytes) {
  if (extraBytes < 0 || extraBytes > 4096) throw std::invalid_argument("row padding must be 0 to 4096 bytes");
  rowPadding_ = extraBytes;
}

void Host::ClearLogs() {
  selectorLog_.clear();
  advanceLog_.clear();
  progressLog_.clear();
  suiteRequests_.clear();
  messages_.clear();
}

size_t Host::LiveBuffers() const { return state_->buffers.size(); }

size_t Host::LiveScratchPorts() const {
  size_t n = 0;
  for (const auto& p : state_->ports) n += p.second->kind == Port::kScratch;
  return n;
}

void Host::ResetSession() {
  if (runOpen_) EndRun();
  Handle globals = reinterpret_cast<Handle>(data_);
  if (globals != nullptr) handles_.Dispose(globals);
  if (parameters_ != nullptr) handles_.Dispose(parameters_);
  data_ = 0;
  parameters_ = nullptr;
  for (auto& b : state_->buffers) delete[] b.first;
  state_->buffers.clear();
}

std::string Host::BeginRun() {
  if (runOpen_) EndRun();
  if (doc_.Empty()) return "no document to filter";
  if (doc_.Width() > INT16_MAX || doc_.Height() > INT16_MAX)
    return "the document is larger than 32767 pixels a side";
  VRect filter{0, 0, doc_.Height(), doc_.Width()};
  if (doc_.HasSelection()) {
    filter = doc_.SelectionBounds();
    if (EmptyRect(filter)) return "the selection is empty: no pixel is selected";
  }

  record_ = FilterRecord{};
  record_.abortProc = &Impl::TestAbort;
  record_.progressProc = &Impl::Progress;
  record_.parameters = parameters_;
  record_.imageSize = Point16{int16_t(doc_.Height()), int16_t(doc_.Width())};
  record_.planes = int16_t(doc_.Planes());
  record_.filterRect = Rect{int16_t(filter.top), int16_t(filter.left), int16_t(filter.bottom), int16_t(filter.right)};
  record_.inLoPlane = record_.outLoPlane = 0;
  record_.inHiPlane = record_.outHiPlane = int16_t(doc_.Planes() - 1);
  record_.haveMask = doc_.HasSelection() ? 1 : 0;
  record_.advanceState = &Impl::AdvanceState;
  record_.handleProcs = &handleProcs_;
  record_.depth = doc_.Depth();
  record_.descriptorParameters = scripting_ ? &descParams_ : nullptr;
  record_.documentInfo = &docInfo_;
  record_.sSPBasic = &basic_;
  record_.bigDocumentData = &big_;

  big_ = BigDocumentStruct{};
  big_.imageSize32 = VPoint{doc_.Height(), doc_.Width()};
  big_.filterRect32 = filter;

  descParams_ = PIDescriptorParameters{kCurrentDescriptorParametersVersion, playInfo_, plugInDialogOptional,
                                       nullptr, &writeProcs_, &readProcs_};
  if (scripting_ && descriptor_) {
    const std::vector<char> bytes = EncodeDescriptor(*descriptor_);
    Handle h = handles_.New(int32_t(bytes.size()), false);
    if (h == nullptr) return "out of memory for the descriptor";
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    descParams_.descriptor = h;
  }

  // Document description: colour channels, transparency, extra channels and
  // the selection, each with a port onto the document.
  state_->CloseRun();
  channels_.clear();
  auto channel = [&](Port::Kind kind, int32_t plane, int32_t type, const char* name) {
    auto port = std::make_unique<Port>();
    port->kind = kind;
    port->plane = plane;
    port->bounds = VRect{0, 0, doc_.Height(), doc_.Width()};
    port->depth = kind == Port::kSelection ? 8 : doc_.Depth();
    port->writable = kind == Port::kPlane;
    auto desc = std::make_unique<ReadChannelDesc>();
    *desc = ReadChannelDesc{};
    desc->minVersion = desc->maxVersion = 0;
    desc->bounds = port->bounds;
    desc->depth = port->depth;
    desc->channelType = type;
    desc->name = name;
    const bool writable = port->writable;
    desc->port = state_->AddPort(std::move(port));
    desc->writePort = writable ? desc->port : nullptr;
    channels_.push_back(std::move(desc));
    return channels_.back().get();
  };
  auto link = [](std::vector<ReadChannelDesc*>& list) {
    for (size_t i = 0; i + 1 < list.size(); ++i) list[i]->next = list[i + 1];
    return list.empty() ? nullptr : list.front();
  };
  const int32_t colour = doc_.Planes() >= 3 ? 3 : 1;
  std::vector<ReadChannelDesc*> composite, extra;
  static const char* const kRgbNames[] = {"Red", "Green", "Blue"};
  for (int32_t p = 0; p < colour; ++p)
    composite.push_back(colour == 3 ? channel(Port::kPlane, p, ctRed + p, kRgbNames[p])
                                    : channel(Port::kPlane, p, ctBlack, "Grey"));
  ReadChannelDesc* transparency = nullptr;
  if (doc_.Planes() > colour) transparency = channel(Port::kPlane, colour, ctTransparency, "Transparency");
  for (int32_t p = colour + 1; p < doc_.Planes(); ++p) extra.push_back(channel(Port::kPlane, p, ctUnspecified, "Alpha"));
  docInfo_ = ReadImageDocumentDesc{};
  docInfo_.imageMode = colour == 3 ? plugInModeRGBColor : plugInModeGrayScale;
  docInfo_.depth = doc_.Depth();
  docInfo_.bounds = VRect{0, 0, doc_.Height(), doc_.Width()};
  docInfo_.targetCompositeChannels = docInfo_.mergedCompositeChannels = link(composite);
  docInfo_.targetTransparency = docInfo_.mergedTransparency = transparency;
  docInfo_.alphaChannels = link(extra);
  docInfo_.selection = doc_.HasSelection() ? channel(Port::kSelection, 0, ctSelectionMask, "Selection") : nullptr;
  docInfo_.layersDescriptor = nullptr;

  recorded_.reset();
  finishSucceeded_ = false;
  outPending_ = false;
  snapshot_.reset();
  if (rollback_) snapshot_ = doc_;
  runOpen_ = true;
  return std::string();
}

void Host::EndRun() {
  if (!runOpen_) return;
  Handle d = descParams_.descriptor;
  if (d != nullptr && handles_.Known(d)) {
    if (finishSucceeded_) {
      Descriptor out;
      if (DecodeDescriptor(*d, size_t(handles_.Size(d)), &out))
        recorded_ = std::move(out);
      else
        Note("the descriptor left at finish is malformed");
    }
    handles_.Dispose(d);
  }
  descParams_.descriptor = nullptr;
  ReleaseServed();
  state_->CloseRun();
  channels_.clear();
  docInfo_ = ReadImageDocumentDesc{};
  snapshot_.reset();
  runOpen_ = false;
}

int16_t Host::Call(int16_t selector) {
  if (!runOpen_) {
    const std::string err = BeginRun();
    if (!err.empty()) throw std::runtime_error(err);
  }
  selectorLog_.push_back(selector);
  int16_t result = noErr;
  {
    ActiveScope active(this);
    try {
      if (selector == filterSelectorAbout)
        entry_(selector, &about_, &data_, &result);
      else
        entry_(selector, &record_, &data_, &result);
    } catch (...) {
      Note("an exception escaped the plug-in's entry point");
      if (result == noErr) result = errPlugInException;
    }
  }
  parameters_ = record_.parameters;
  if (selector == filterSelectorStart || selector == filterSelectorContinue) {
    if (result == noErr)
      CommitOutput();
    else
      outPending_ = false;
  }
  if (selector == filterSelectorFinish) finishSucceeded_ = result == noErr;
  return result;
}

RunStatus Host::Run(const RunOptions& options) {
  RunStatus status;
  const std::string err = BeginRun();
  if (!err.empty()) {
    status.hostError = err;
    return status;
  }
  auto failed = [&](int16_t selector, int16_t result) {
    if (result == noErr) return false;
    status.result = result;
    status.selector = selector;
    return true;
  };
  auto rollback = [&] {
    if (snapshot_) doc_ = std::move(*snapshot_);
    snapshot_.reset();
  };

  bool stop = false;
  if (options.about) stop = failed(filterSelectorAbout, Call(filterSelectorAbout));
  if (!stop && options.parameters) stop = failed(filterSelectorParameters, Call(filterSelectorParameters));
  if (!stop) stop = failed(filterSelectorPrepare, Call(filterSelectorPrepare));
  if (!stop) {
    stop = failed(filterSelectorStart, Call(filterSelectorStart));
    int calls = 0;
    while (!stop && !RectanglesEmpty()) {
      if (++calls > continueLimit_) {
        status.hostError = "the plug-in still asked for pixels after " + std::to_string(continueLimit_) +
                           " continue calls";
        stop = true;
        break;
      }
      ServeRequests();
      stop = failed(filterSelectorContinue, Call(filterSelectorContinue));
    }
    if (stop) rollback();
  }
  if (!stop) failed(filterSelectorFinish, Call(filterSelectorFinish));
  EndRun();
  return status;
}

VRect Host::RequestedRect(int which) const {
  if (big_.pluginUsing32BitCoordinates != 0)
    return which == 0 ? big_.inRect32 : which == 1 ? big_.outRect32 : big_.maskRect32;
  return Widen(which == 0 ? record_.inRect : which == 1 ? record_.outRect : record_.maskRect);
}

bool Host::RectanglesEmpty() const {
  return EmptyRect(RequestedRect(0)) && EmptyRect(RequestedRect(1)) && EmptyRect(RequestedRect(2));
}

void Host::ReleaseServed() {
  in_ = Served{};
  out_ = Served{};
  mask_ = Served{};
  outPending_ = false;
  record_.inData = record_.outData = record_.maskData = nullptr;
  record_.inRowBytes = record_.outRowBytes = record_.maskRowBytes = 0;
}

namespace {

// Copies one row of n interleaved planes of bps-byte samples from the
// document's planes (planes[p] points at the row's first sample of plane p).
void InterleaveRow(uint8_t* dst, const uint8_t* const* planes, int32_t n, int32_t width, size_t bps) {
  const size_t pixel = size_t(n) * bps;
  for (int32_t p = 0; p < n; ++p) {
    const uint8_t* src = planes[p];
    uint8_t* out = dst + size_t(p) * bps;
    for (int32_t x = 0; x < width; ++x) std::memcpy(out + size_t(x) * pixel, src + size_t(x) * bps, bps);
  }
}

// Writes a partly selected sample: the filtered one weighted by the coverage.
void BlendSample(uint8_t* dst, const uint8_t* src, uint32_t cover, int32_t depth) {
  if (std::memcmp(src, dst, size_t(depth / 8)) == 0) return;
  if (depth == 8) {
    *dst = uint8_t((uint32_t(*dst) * (255 - cover) + uint32_t(*src) * cover + 127) / 255);
  } else if (depth == 16) {
    uint16_t a, b;
    std::memcpy(&a, dst, 2);
    std::memcpy(&b, src, 2);
    const uint16_t v = uint16_t((uint32_t(a) * (255 - cover) + uint32_t(b) * cover + 127) / 255);
    std::memcpy(dst, &v, 2);
  } else {
    float a, b;
    std::memcpy(&a, dst, 4);
    std::memcpy(&b, src, 4);
    const float v = a + (b - a) * (float(cover) / 255.0f);
    std::memcpy(dst, &v, 4);
  }
}

}  // namespace

OSErr Host::ServeRequests() {
  ReleaseServed();
  const int32_t W = doc_.Width(), H = doc_.Height();
  const char* const kNames[] = {"input", "output", "mask"};

  // Checks one request; false (with a note) when it cannot be served.
  auto valid = [&](int which, const VRect& r, int16_t lo, int16_t hi, OSErr* err) {
    if (r.left < 0 || r.top < 0 || r.right > W || r.bottom > H) {
      Note(std::string(kNames[which]) + " rectangle " + RectText(r) + " lies outside the " + std::to_string(W) +
           " x " + std::to_string(H) + " document");
      *err = paramErr;
      return false;
    }
    if (which < 2 && (lo < 0 || hi < lo || hi >= doc_.Planes())) {
      Note(std::string(kNames[which]) + " planes " + std::to_string(lo) + ".." + std::to_string(hi) +
           " are not within the document's " + std::to_string(doc_.Planes()) + " planes");
      *err = paramErr;
      return false;
    }
    return true;
  };
  // Allocates exactly rows x rowBytes (left unfilled: the caller writes every
  // byte); false (memFullErr) when that fails.
  auto allocate = [&](Served& s, const VRect& r, int64_t rowBytes, OSErr* err) {
    const int64_t size = rowBytes * (r.bottom - r.top);
    if (rowBytes > INT32_MAX || size > (int64_t(1) << 34)) {
      *err = memFullErr;
      return false;
    }
    s.bytes.reset(new (std::nothrow) uint8_t[size_t(size)]);
    if (!s.bytes) {
      *err = memFullErr;
      return false;
    }
    s.data = s.bytes.get();
    s.rect = r;
    s.rowBytes = int32_t(rowBytes);
    return true;
  };

  OSErr err = noErr;
  const int32_t bps = doc_.BytesPerSample();
  const int32_t planePadding = (rowPadding_ + bps - 1) / bps * bps;
  const VRect whole{0, 0, H, W};
  auto sameRect = [](const VRect& a, const VRect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
  };
  const VRect outRect = RequestedRect(1);
  auto writtenThisCall = [&](int16_t plane) {
    return !EmptyRect(outRect) && record_.outLoPlane <= plane && plane <= record_.outHiPlane;
  };
  auto servePlanes = [&](int which, Served& s, int16_t lo, int16_t hi) {
    const VRect r = RequestedRect(which);
    if (EmptyRect(r) || !valid(which, r, lo, hi, &err)) return;
    s.lo = lo;
    s.hi = hi;
    // One whole plane of the whole document, unpadded: the document's own storage.
    const bool inPlace = lo == hi && planePadding == 0 && sameRect(r, whole) &&
                         (which == 1 ? !doc_.HasSelection() : !writtenThisCall(lo));
    if (inPlace) {
      s.data = doc_.PlaneData(lo);
      s.rect = r;
      s.rowBytes = W * bps;
      return;
    }
    const int32_t n = hi - lo + 1;
    const int32_t w = r.right - r.left;
    const size_t rowSamples = size_t(w) * size_t(n) * size_t(bps);
    if (!allocate(s, r, int64_t(rowSamples) + planePadding, &err)) return;
    std::vector<const uint8_t*> sources(static_cast<size_t>(n));
    for (int32_t y = r.top; y < r.bottom; ++y) {
      uint8_t* row = s.data + size_t(y - r.top) * size_t(s.rowBytes);
      if (n == 1) {
        std::memcpy(row, doc_.SampleAddress(lo, r.left, y), rowSamples);
      } else {
        for (int32_t p = 0; p < n; ++p) sources[size_t(p)] = doc_.SampleAddress(lo + p, r.left, y);
        InterleaveRow(row, sources.data(), n, w, size_t(bps));
      }
      if (planePadding > 0) std::memset(row + rowSamples, 0, size_t(planePadding));
    }
  };
  servePlanes(0, in_, record_.inLoPlane, record_.inHiPlane);
  servePlanes(1, out_, record_.outLoPlane, record_.outHiPlane);
  record_.inData = in_.data;
  record_.inRowBytes = in_.rowBytes;
  record_.outData = out_.data;
  record_.outRowBytes = out_.rowBytes;
  outPending_ = out_.data != nullptr && !out_.inPlace();

  const VRect m = RequestedRect(2);
  if (doc_.HasSelection() && !EmptyRect(m) && valid(2, m, 0, 0, &err)) {
    const int32_t w = m.right - m.left;
    if (allocate(mask_, m, int64_t(w) + rowPadding_, &err)) {
      for (int32_t y = m.top; y < m.bottom; ++y) {
        uint8_t* row = mask_.data + size_t(y - m.top) * size_t(mask_.rowBytes);
        std::memcpy(row, doc_.Selection().data() + size_t(y) * size_t(W) + size_t(m.left), size_t(w));
        if (rowPadding_ > 0) std::memset(row + w, 0, size_t(rowPadding_));
      }
      record_.maskData = mask_.data;
      record_.maskRowBytes = mask_.rowBytes;
    }
  }
  return err;
}

void Host::CommitOutput() {
  if (!outPending_) return;
  outPending_ = false;
  const Served& s = out_;
  const int32_t n = s.hi - s.lo + 1;
  const int32_t bps = doc_.BytesPerSample();
  const int32_t depth = doc_.Depth();
  const bool selection = doc_.HasSelection();
  const int32_t w = s.rect.right - s.rect.left;
  const size_t pixel = size_t(n) * size_t(bps);
  for (int32_t y = s.rect.top; y < s.rect.bottom; ++y) {
    const uint8_t* row = s.data + size_t(y - s.rect.top) * size_t(s.rowBytes);
    const uint8_t* cover = selection ? doc_.Selection().data() + size_t(y) * size_t(doc_.Width()) + size_t(s.rect.left)
                                     : nullptr;
    for (int32_t p = s.lo; p <= s.hi; ++p) {
      const uint8_t* src = row + size_t(p - s.lo) * size_t(bps);
      uint8_t* dst = doc_.SampleAddress(p, s.rect.left, y);
      if (n == 1 && cover == nullptr) {
        std::memcpy(dst, src, size_t(w) * size_t(bps));
        continue;
      }
      int32_t x = 0;
      while (x < w) {
        const uint32_t c = cover != nullptr ? cover[x] : 255;
        if (c == 0) {
          ++x;
          continue;
        }
        if (c != 255) {
          BlendSample(dst + size_t(x) * size_t(bps), src + size_t(x) * pixel, c, depth);
          ++x;
          continue;
        }
        // A run of fully selected pixels is copied as it stands.
        int32_t end = x + 1;
        while (end < w && (cover == nullptr || cover[end] == 255)) ++end;
        if (n == 1) {
          std::memcpy(dst + size_t(x) * size_t(bps), src + size_t(x) * pixel, size_t(end - x) * size_t(bps));
        } else {
          for (int32_t i = x; i < end; ++i) std::memcpy(dst + size_t(i) * size_t(bps), src + size_t(i) * pixel, size_t(bps));
        }
        x = end;
      }
    }
  }
}

}  // namespace zohost
