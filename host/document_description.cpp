// The document description.
#include "host/document_description.h"

namespace zohost {

namespace {

// Chains the channels into a list; its head, null when empty.
ReadChannelDesc* Link(const std::vector<ReadChannelDesc*>& list) {
  // Each entry points at the next; the last keeps the null next that AddChannel's
  // value-initialised descriptor starts with.
  for (size_t i = 0; i + 1 < list.size(); ++i) list[i]->next = list[i + 1];
  return list.empty() ? nullptr : list.front();
}

}  // namespace

// The port and descriptor both cover the whole source, from (0,0) to its height and width; the
// descriptor is kept in channels_, and the port is moved into the suite, whose Add result becomes
// desc->port.
ReadChannelDesc* DocumentDescription::AddChannel(ChannelPortSuite& ports, const Place& place, Port::Kind kind,
                                                 int32_t plane, int32_t type, std::string name, bool writable) {
  auto port = std::make_unique<Port>();
  port->kind = kind;
  port->from = place.from;
  port->layer = place.layer;
  port->plane = plane;
  port->bounds = VRect{0, 0, place.source.Height(), place.source.Width()};
  // Selection ports are 8-bit whatever the document depth, since coverage is one byte per pixel.
  port->depth = kind == Port::kSelection ? 8 : place.source.Depth();
  port->writable = writable;
  auto desc = std::make_unique<ReadChannelDesc>();
  *desc = ReadChannelDesc{};
  desc->minVersion = desc->maxVersion = 0;
  desc->bounds = port->bounds;
  desc->depth = port->depth;
  desc->channelType = type;
  names_.push_back(std::move(name));
  // The name points into names_, a deque whose push_back keeps earlier elements in place, so names
  // handed out earlier stay valid.
  desc->name = names_.back().c_str();
  desc->port = ports.Add(std::move(port));
  // Only writable channels get a writePort; read-only ones leave it null.
  desc->writePort = writable ? desc->port : nullptr;
  channels_.push_back(std::move(desc));
  return channels_.back().get();
}

ReadChannelDesc* DocumentDescription::ColourList(ChannelPortSuite& ports, const Place& place,
                                                 const std::string& prefix, bool writable) {
  static const char* const kRgbNames[] = {"Red", "Green", "Blue"};
  std::vector<ReadChannelDesc*> list;
  // From three planes up the source gives Red, Green and Blue (types ctRed + 0, 1, 2); otherwise
  // one Grey channel of ctBlack, e.g. prefix "Merged " gives "Merged Grey".
  if (place.source.ColourPlanes() == 3) {
    for (int32_t p = 0; p < 3; ++p)
      list.push_back(AddChannel(ports, place, Port::kPlane, p, ctRed + p, prefix + kRgbNames[p], writable));
  } else {
    list.push_back(AddChannel(ports, place, Port::kPlane, 0, ctBlack, prefix + "Grey", writable));
  }
  return Link(list);
}

ReadChannelDesc* DocumentDescription::Transparency(ChannelPortSuite& ports, const Place& place,
                                                   const std::string& name, bool writable) {
  // The transparency plane sits right after the colour planes: plane 3 for RGB, plane 1 for grey;
  // a 3-plane RGB source has none and gets null.
  const int32_t plane = place.source.ColourPlanes();
  if (place.source.Planes() <= plane) return nullptr;
  return AddChannel(ports, place, Port::kPlane, plane, ctTransparency, name, writable);
}

void DocumentDescription::Build(const Document& doc, ChannelPortSuite& ports, const HostOptions& options) {
  // Descriptors and names from an earlier Build are dropped first, so every pointer in info_ comes
  // from this call.
  Clear();
  info_.imageMode = doc.ColourPlanes() == 3 ? plugInModeRGBColor : plugInModeGrayScale;
  info_.depth = doc.Depth();
  info_.bounds = VRect{0, 0, doc.Height(), doc.Width()};

  const Place own{doc, Port::kDocument, 0};
  // Without a merged image the merged lists use the document's own place, reaching its planes
  // through document ports but without write ports.
  const Place merged = doc.Merged() != nullptr ? Place{*doc.Merged(), Port::kMerged, 0} : own;
  info_.targetCompositeChannels = ColourList(ports, own, "", true);
  info_.targetTransparency = Transparency(ports, own, "Transparency", true);
  info_.mergedCompositeChannels = ColourList(ports, merged, "Merged ", false);
  info_.mergedTransparency = Transparency(ports, merged, "Merged Transparency", false);

  std::vector<ReadChannelDesc*> extra;
  // Extra channels start one past the transparency plane, so a 5-plane RGB document gives plane 4
  // as "Alpha 1" and a 4-plane one gives none.
  for (int32_t p = doc.ColourPlanes() + 1; p < doc.Planes(); ++p)
    extra.push_back(AddChannel(ports, own, Port::kPlane, p, ctUnspecified,
                               "Alpha " + std::to_string(p - doc.ColourPlanes()), true));
  info_.alphaChannels = Link(extra);
  info_.selection = doc.HasSelection()
                        ? AddChannel(ports, own, Port::kSelection, 0, ctSelectionMask, "Selection", false)
                        : nullptr;

  ReadLayerDesc* previous = nullptr;
  for (size_t i = 0; i < doc.Layers().size(); ++i) {
    const Layer& layer = doc.Layers()[i];
    const Place place{layer.pixels, Port::kLayer, int32_t(i)};
    auto desc = std::make_unique<ReadLayerDesc>();
    *desc = ReadLayerDesc{};
    desc->compositeChannelsList = ColourList(ports, place, layer.name + " ", false);
    desc->layerMask = Transparency(ports, place, layer.name + " Mask", false);
    names_.push_back(layer.name);
    desc->name = names_.back().c_str();
    (previous == nullptr ? info_.layersDescriptor : previous->next) = desc.get();
    previous = desc.get();
    layers_.push_back(std::move(desc));
  }

  // The adjustment runs last, on the finished description, so it can alter any list or port built
  // above.
  if (options.adjustDescription) options.adjustDescription(info_);
}

void DocumentDescription::Clear() {
  channels_.clear();
  layers_.clear();
  names_.clear();
  info_ = ReadImageDocumentDesc{};
}

}  // namespace zohost
