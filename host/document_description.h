// The document description a plug-in walks to reach the document's channels
// through the channel-port suite, made afresh for each run:
//
//   target     the document's colour channels and transparency (read and write)
//   merged     the merged image's colour channels and transparency, or the
//              document's own when it has no merged image (read only)
//   alpha      the document's extra channels, the secondary list (read and write)
//   selection  the selection's coverage, 8-bit (read only)
//   layers     each layer's colour channels and its transparency as the layer
//              mask (read only)
//
// The options' adjustDescription may then reshape it (empty lists, channels
// without ports).
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/channel_ports.h"
#include "host/document.h"
#include "host/host_options.h"
#include "platform/host/host_suites.h"

namespace zohost {

class DocumentDescription {
 public:
  DocumentDescription() = default;
  DocumentDescription(const DocumentDescription&) = delete;
  DocumentDescription& operator=(const DocumentDescription&) = delete;

  // Describes `doc`, adding a port for each channel to `ports`.
  void Build(const Document& doc, ChannelPortSuite& ports, const HostOptions& options);
  void Clear();
  ReadImageDocumentDesc* info() { return &info_; }

 private:
  // Where a channel's samples lie: the source, and how its port finds it.
  struct Place {
    const Document& source;
    Port::From from;
    int32_t layer;
  };
  ReadChannelDesc* AddChannel(ChannelPortSuite& ports, const Place& place, Port::Kind kind, int32_t plane,
                              int32_t type, std::string name, bool writable);
  // The colour channels of the place as a list; its head.
  ReadChannelDesc* ColourList(ChannelPortSuite& ports, const Place& place, const std::string& prefix, bool writable);
  // The transparency channel of the place, null when it has none.
  ReadChannelDesc* Transparency(ChannelPortSuite& ports, const Place& place, const std::string& name, bool writable);

  ReadImageDocumentDesc info_{};
  std::vector<std::unique_ptr<ReadChannelDesc>> channels_;
  std::vector<std::unique_ptr<ReadLayerDesc>> layers_;
  std::deque<std::string> names_;  // the channels' and layers' names (stable addresses)
};

}  // namespace zohost
