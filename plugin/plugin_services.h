// Services of the plug-in that both the selector handlers (plugin_main) and
// the filter run (filter_run) use; they live apart so that neither of those
// two includes the other.
#pragma once

#include "plugin/globals.h"

// Disposes the template preview's host buffers that are set, leaving them null.
void ReleaseProxyMemory(GPtr globals);

// Tells the person running the host why a call could not do its work (on
// standard error, through DebugStr). Never throws.
void ReportToUser(const char* text) noexcept;
