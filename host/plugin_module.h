// Loads a filter plug-in module (a shared object) and finds its PluginMain,
// as an editor does.
#pragma once

#include <string>

#include "platform/host/filter_record.h"

namespace zohost {

class PluginModule {
 public:
  // Throws std::runtime_error naming the path and the loader's reason when the
  // module cannot be loaded (a path to a folder, pipe or device included) or
  // does not export PluginMain.
  explicit PluginModule(const std::string& path);
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  PluginMainProc entry() const { return entry_; }
  // Another symbol the module exports, or null when it has none.
  void* Symbol(const char* name) const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  void* handle_ = nullptr;
  PluginMainProc entry_ = nullptr;
};

// `fileName` in the directory of the running executable.
std::string BesideExecutable(const std::string& fileName);

}  // namespace zohost
