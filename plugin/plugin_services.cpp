// The two services the selector handlers and the filter run share.
#include "plugin/plugin_services.h"

#include <algorithm>
#include <cstdio>

void ReleaseProxyMemory(GPtr globals) {
  Ptr* buffers[] = {&globals->proxyPixels, &globals->proxyMask, &globals->proxySelection, &globals->proxyTextMask};
  for (Ptr* buffer : buffers) {
    // Only set buffers are disposed, through the buffer suite when present; each is nulled either
    // way, so a second call does nothing.
    if (*buffer == nullptr) continue;
    if (globals->bufferSuite != nullptr) globals->bufferSuite->Dispose(buffer);
    *buffer = nullptr;
  }
}

void ReportToUser(const char* text) noexcept {
  unsigned char pascal[256];
  const int n = std::snprintf(reinterpret_cast<char*>(pascal + 1), sizeof pascal - 1, "Cluster colours: %s",
                              text != nullptr ? text : "");
  // snprintf returns the untruncated length; clamping to 254 keeps the length byte within the
  // characters that fit after it.
  pascal[0] = static_cast<unsigned char>(std::clamp(n, 0, 254));
  DebugStr(pascal);
}
