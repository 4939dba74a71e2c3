// Plug-in module loading through the dynamic loader.
#include "host/plugin_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <stdexcept>

#include "host/files.h"

namespace zohost {

PluginModule::PluginModule(const std::string& path) : path_(path) {
  // A named file must be a regular one: the loader would wait on a pipe for
  // ever. (A bare name is looked up by the loader along its search path.)
  if (path.find('/') != std::string::npos) {
    try {
      close(OpenRegularFile(path));
    } catch (const FileError& e) {
      throw std::runtime_error(std::string("cannot load plug-in module ") + e.what());
    }
  }
  dlerror();
  // Closing the module unloads it, as an editor would: the module stops its
  // own threads when it is unloaded.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    throw std::runtime_error("cannot load plug-in module " + path + ": " + (why ? why : "unknown reason"));
  }
  dlerror();
  void* symbol = dlsym(handle_, kPluginMainSymbol);
  if (symbol == nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
    throw std::runtime_error("plug-in module " + path + " does not export " kPluginMainSymbol);
  }
  entry_ = reinterpret_cast<PluginMainProc>(symbol);
}

void* PluginModule::Symbol(const char* name) const { return dlsym(handle_, name); }

PluginModule::~PluginModule() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::string BesideExecutable(const std::string& fileName) {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./" + fileName;
  std::string exe(buf, size_t(n));
  const size_t slash = exe.rfind('/');
  return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/" + fileName;
}

}  // namespace zohost
