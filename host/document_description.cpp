// The document description.
#include "host/document_description.h"

namespace zohost {

namespace {

// Chains the channels into a list; its head, null when empty.
ReadChannelDesc* Link(const std::vector<ReadChannelDesc*>& list) {
  for (size_t i = 0; i + 1 < list.size(); ++i) list[i]->next = list[i + 1];
  return list.empty() ? nullptr : list.front();
}

}  // namespace

ReadChannelDesc* DocumentDescription::AddChannel(const Document& doc, ChannelPortSuite& ports, Port::Kind kind,
                                                 int32_t plane, int32_t type, const char* name) {
  auto port = std::make_unique<Port>();
  port->kind = kind;
  port->plane = plane;
  port->bounds = VRect{0, 0, doc.Height(), doc.Width()};
  port->depth = kind == Port::kSelection ? 8 : doc.Depth();
  port->writable = kind == Port::kPlane;
  auto desc = std::make_unique<ReadChannelDesc>();
  *desc = ReadChannelDesc{};
  desc->minVersion = desc->maxVersion = 0;
  desc->bounds = port->bounds;
  desc->depth = port->depth;
  desc->channelType = type;
  desc->name = name;
  const bool writable = port->writable;
  desc->port = ports.Add(std::move(port));
  desc->writePort = writable ? desc->port : nullptr;
  channels_.push_back(std::move(desc));
  return channels_.back().get();
}

void DocumentDescription::Build(const Document& doc, ChannelPortSuite& ports) {
  Clear();
  const int32_t colour = doc.Planes() >= 3 ? 3 : 1;
  std::vector<ReadChannelDesc*> composite, extra;
  static const char* const kRgbNames[] = {"Red", "Green", "Blue"};
  for (int32_t p = 0; p < colour; ++p)
    composite.push_back(colour == 3 ? AddChannel(doc, ports, Port::kPlane, p, ctRed + p, kRgbNames[p])
                                    : AddChannel(doc, ports, Port::kPlane, p, ctBlack, "Grey"));
  ReadChannelDesc* transparency = nullptr;
  if (doc.Planes() > colour)
    transparency = AddChannel(doc, ports, Port::kPlane, colour, ctTransparency, "Transparency");
  for (int32_t p = colour + 1; p < doc.Planes(); ++p)
    extra.push_back(AddChannel(doc, ports, Port::kPlane, p, ctUnspecified, "Alpha"));
  info_.imageMode = colour == 3 ? plugInModeRGBColor : plugInModeGrayScale;
  info_.depth = doc.Depth();
  info_.bounds = VRect{0, 0, doc.Height(), doc.Width()};
  info_.targetCompositeChannels = info_.mergedCompositeChannels = Link(composite);
  info_.targetTransparency = info_.mergedTransparency = transparency;
  info_.alphaChannels = Link(extra);
  info_.selection = doc.HasSelection() ? AddChannel(doc, ports, Port::kSelection, 0, ctSelectionMask, "Selection")
                                       : nullptr;
  info_.layersDescriptor = nullptr;
}

void DocumentDescription::Clear() {
  channels_.clear();
  info_ = ReadImageDocumentDesc{};
}

}  // namespace zohost
