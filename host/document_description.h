// The document description a plug-in walks to reach the document's channels
// through the channel-port suite: the colour channels (target and merged),
// the transparency, the extra (alpha) channels and the selection, each a
// ReadChannelDesc with ports onto the document. Made afresh for each run.
#pragma once

#include <memory>
#include <vector>

#include "host/channel_ports.h"
#include "host/document.h"
#include "platform/host/host_suites.h"

namespace zohost {

class DocumentDescription {
 public:
  DocumentDescription() = default;
  DocumentDescription(const DocumentDescription&) = delete;
  DocumentDescription& operator=(const DocumentDescription&) = delete;

  // Describes `doc`, adding a port for each channel to `ports`.
  void Build(const Document& doc, ChannelPortSuite& ports);
  void Clear();
  ReadImageDocumentDesc* info() { return &info_; }

 private:
  ReadChannelDesc* AddChannel(const Document& doc, ChannelPortSuite& ports, Port::Kind kind, int32_t plane,
                              int32_t type, const char* name);

  ReadImageDocumentDesc info_{};
  std::vector<std::unique_ptr<ReadChannelDesc>> channels_;
};

}  // namespace zohost
