// The channel-port suite: reads and writes of the document's channels through
// the ports the document description names, scaled reads, scratch ports a
// plug-in makes and disposes, and the operations the host runs on ports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "host/document.h"
#include "host/host_log.h"
#include "platform/host/host_suites.h"

namespace zohost {

// What a port reads and writes.
struct Port {
  enum Kind { kPlane, kSelection, kScratch } kind = kScratch;
  int32_t plane = 0;             // kPlane: the document's plane
  VRect bounds{};
  int32_t depth = 8;
  bool writable = false;
  std::vector<uint8_t> samples;  // kScratch: rows of bounds width
};

class ChannelPortSuite {
 public:
  ChannelPortSuite(Document& doc, HostLog& log);
  ChannelPortSuite(const ChannelPortSuite&) = delete;
  ChannelPortSuite& operator=(const ChannelPortSuite&) = delete;
  ~ChannelPortSuite();

  static const PSChannelPortsSuite1* Table();
  // Adds a port (a document channel's, as the description makes them).
  PIChannelPort Add(std::unique_ptr<Port> port);
  // Forgets every port, the document's and the plug-in's scratch ports.
  void CloseRun() { ports_.clear(); }
  size_t LiveScratchPorts() const;

 private:
  static SPErr CanRead(PIChannelPort p, Boolean* canRead);
  static SPErr CanWrite(PIChannelPort p, Boolean* canWrite);
  static SPErr ReadPixels(PIChannelPort p, int32_t level, VRect* rect, const PixelMemoryDesc* desc);
  static SPErr WritePixels(PIChannelPort p, VRect* rect, const PixelMemoryDesc* desc);
  static SPErr ReadScaled(PIChannelPort p, VRect* readRect, const PSScaling* scaling, const PixelMemoryDesc* desc);
  static SPErr NewPort(PIChannelPort* out, const VRect* rect, int16_t depth, Boolean globalScope);
  static SPErr DisposePort(PIChannelPort* p);
  static SPErr SupportsOperation(const char* operation, Boolean* supported);
  static SPErr ApplyOperation(const char* operation, PIChannelPort source, PIChannelPort destination,
                              PIChannelPort mask, void* parameters, const VRect* rect);

  static SPErr Transfer(PIChannelPort p, VRect* rect, const PixelMemoryDesc* desc, bool toPort);
  Port* Find(PIChannelPort p);
  uint8_t* SampleAddress(Port& port, int32_t x, int32_t y);

  Document& doc_;
  HostLog& log_;
  std::map<PIChannelPort, std::unique_ptr<Port>> ports_;
};

}  // namespace zohost
