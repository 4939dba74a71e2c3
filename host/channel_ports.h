// The channel-port suite: reads and writes of the document's channels through
// the ports the document description names, scaled reads, scratch ports a
// plug-in makes and disposes, and the Gaussian blur the host runs on ports
// ("Photoshop Gaussian Blur Filter": parameters the radius in 16.16 fixed
// point and -1, the latter not interpreted).
//
// Ports are opaque numbers, never reused while the host lives, so a disposed
// or made-up port is refused rather than taken for another. Reads and writes
// convert between the port's depth and the caller's memory depth (8-bit
// 0..255, 16-bit 0..32768, 32-bit float 0..1; rounded to nearest and
// saturated, NaN stored as 0); a transfer at equal depths copies the bytes.
// Scaled reads take the nearest sample (the top-left one of each destination
// sample's share of the source).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "host/document.h"
#include "host/host_log.h"
#include "host/suite_calls.h"
#include "platform/host/host_suites.h"

namespace zohost {

// What a port reads and writes.
struct Port {
  enum Kind { kPlane, kSelection, kScratch } kind = kScratch;
  // kPlane: whose plane, looked up at each call so a port never outlives
  // what it reads: the document's own, its merged image or one of its layers.
  enum From { kDocument, kMerged, kLayer } from = kDocument;
  int32_t layer = 0;             // kLayer: the layer's index
  int32_t plane = 0;             // kPlane: the plane
  VRect bounds{};
  int32_t depth = 8;
  bool writable = false;
  std::vector<uint8_t> samples;  // kScratch: rows of bounds width
};

class ChannelPortSuite {
 public:
  ChannelPortSuite(Document& doc, SuiteCalls& calls, HostLog& log);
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

  // The active suite when the call may go ahead (counted and logged under
  // `name`); null when there is none or the options make the call fail.
  static ChannelPortSuite* Enter(const char* name, SPErr* err);
  SPErr Transfer(PIChannelPort p, VRect* rect, const PixelMemoryDesc* desc, bool toPort);
  Port* Find(PIChannelPort p);
  // The port when its samples can be reached, with the document, layer or
  // merged image they lie in (null for a scratch port); null, with a note,
  // when the port is unknown or the document no longer has its channel.
  Port* Reach(PIChannelPort p, Document** source);
  static uint8_t* SampleAddress(Port& port, Document* source, int32_t x, int32_t y);

  Document& doc_;
  SuiteCalls& calls_;
  HostLog& log_;
  std::map<PIChannelPort, std::unique_ptr<Port>> ports_;
  uintptr_t lastId_ = 0;
};

}  // namespace zohost
