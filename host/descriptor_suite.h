// The scripting procedures: the reader and writer of descriptors a plug-in
// uses to replay and record its parameters, and the descriptor parameters
// record that carries them. At the start of a run the host hands in the
// descriptor to replay (encoded in a handle); at its end it takes back what
// the plug-in left there at finish (the recording).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/descriptor.h"
#include "host/handle_store.h"
#include "host/host_log.h"
#include "host/host_options.h"
#include "platform/host/filter_record.h"

namespace zohost {

class DescriptorSuite {
 public:
  DescriptorSuite(HandleStore& handles, HostLog& log, const HostOptions& options);
  DescriptorSuite(const DescriptorSuite&) = delete;
  DescriptorSuite& operator=(const DescriptorSuite&) = delete;
  ~DescriptorSuite();

  // Prepares the parameters record for a run, handing in `replay` when there
  // is one. Returns an empty string or why it could not (out of memory).
  std::string BeginRun(const std::optional<Descriptor>& replay);
  // The record's descriptorParameters: null when scripting is switched off.
  PIDescriptorParameters* parameters() { return options_.scriptingAvailable ? &parameters_ : nullptr; }
  // Ends the run: the descriptor left in the record when finish succeeded (the
  // recording), none otherwise; the descriptor handle, open readers and
  // writers are released.
  std::optional<Descriptor> EndRun(bool finishSucceeded);

 private:
  struct Reader;
  struct Writer;
  static PIReadDescriptor OpenReader(PIDescriptorHandle descriptor, DescriptorKeyIDArray keys);
  static OSErr CloseReader(PIReadDescriptor token);
  static Boolean GetKey(PIReadDescriptor token, DescriptorKeyID* key, DescType* type, int32_t* flags);
  static OSErr GetInteger(PIReadDescriptor token, int32_t* value);
  static OSErr GetPinnedInteger(PIReadDescriptor token, int32_t min, int32_t max, int32_t* value);
  static OSErr GetBoolean(PIReadDescriptor token, Boolean* value);
  static PIWriteDescriptor OpenWriter();
  static OSErr CloseWriter(PIWriteDescriptor token, PIDescriptorHandle* out);
  static OSErr Put(PIWriteDescriptor token, DescriptorKeyID key, int32_t value, DescType type);
  static OSErr PutInteger(PIWriteDescriptor token, DescriptorKeyID key, int32_t value);
  static OSErr PutBoolean(PIWriteDescriptor token, DescriptorKeyID key, Boolean value);
  static Reader* FindReader(PIReadDescriptor token);
  static Reader* CurrentEntry(PIReadDescriptor token);
  static Writer* FindWriter(PIWriteDescriptor token);

  HandleStore& handles_;
  HostLog& log_;
  const HostOptions& options_;
  ReadDescriptorProcs readProcs_;
  WriteDescriptorProcs writeProcs_;
  PIDescriptorParameters parameters_{};
  std::map<PIReadDescriptor, std::unique_ptr<Reader>> readers_;
  std::map<PIWriteDescriptor, std::unique_ptr<Writer>> writers_;
};

}  // namespace zohost
