// The plane server: at each advanceState it serves the rectangles and plane
// ranges the plug-in asked for in the filter record, and it writes what the
// plug-in left in the output buffer back into the document.
//
// Planes are served interleaved, rows padded by the options' row padding,
// each buffer allocated at exactly rows x rowBytes so an overrun shows under
// ASan. Like an editor, the server hands out the document's own plane
// storage when the layout allows: a request for one whole plane of the whole
// document, with no row padding, gets a pointer straight into the document's
// plane (exactly rows x rowBytes long, so overruns still show). Output served
// that way is written into the document as the plug-in goes (there is no
// selection to blend by, since a selection makes the filter rectangle its
// bounds and every coverage byte must weigh the result); input served that way
// is not shared with output of the same plane in the same call (the input is
// then a copy, so the plug-in never reads back its own writes). The whole
// selection, unpadded, is likewise served as the document's own coverage
// bytes. Every other
// request gets buffers of its own, filled and written back row by row,
// weighted by the selection's coverage where there is one.
#pragma once

#include <cstdint>
#include <memory>

#include "host/document.h"
#include "host/host_log.h"
#include "host/host_options.h"
#include "platform/host/filter_record.h"

namespace zohost {

// The three areas a plug-in asks for.
enum class Area { kIn, kOut, kMask };

class PlaneServer {
 public:
  PlaneServer(Document& doc, FilterRecord& record, BigDocumentStruct& big, const HostOptions& options,
              HostLog& log);
  PlaneServer(const PlaneServer&) = delete;
  PlaneServer& operator=(const PlaneServer&) = delete;

  // The record's advanceState: writes back pending output, then serves.
  static OSErr AdvanceState();

  // The rectangle the plug-in asks for (the 32-bit one while the plug-in
  // uses 32-bit coordinates).
  VRect RequestedRect(Area area) const;
  bool RectanglesEmpty() const;
  // Serves the current requests (releasing what was served before).
  OSErr Serve();
  // Writes the pending output buffer into the document.
  void Commit();
  // Drops the pending output of a failed call unwritten.
  void DropPending() { outPending_ = false; }
  // Releases every served buffer and clears the record's data pointers.
  void Release();

 private:
  // A served buffer: exactly rows x rowBytes, either of its own (bytes) or a
  // document plane served in place (bytes empty).
  struct Served {
    std::unique_ptr<uint8_t[]> bytes;
    uint8_t* data = nullptr;
    VRect rect{};
    int16_t lo = 0, hi = -1;
    int32_t rowBytes = 0;
    bool inPlace() const { return data != nullptr && !bytes; }
  };

  Document& doc_;
  FilterRecord& record_;
  BigDocumentStruct& big_;
  const HostOptions& options_;
  HostLog& log_;
  Served in_, out_, mask_;
  bool outPending_ = false;
};

}  // namespace zohost
