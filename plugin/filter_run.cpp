// DoStart: host planes in, ClusterImageColors, host planes out.
#include "plugin/filter_run.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "clustering/cluster_image_colors.h"
#include "clustering/ps_database.h"
#include "platform/ipp/refusal.h"
#include "plugin/host_plane_exchange.h"
#include "plugin/plugin_services.h"
#include "plugin/script_params.h"

namespace {

int DepthKindOf(int32_t depth) {
  switch (depth) {
    case 8: return kDepthKind8Bit;
    case 16: return kDepthKind16Bit;
    case 32: return kDepthKindFloat;
    default: return -1;
  }
}

static_assert(MAX_NUM_CLUSTERS == 256, "the refusal below states the limit");

// The image allocator's largest block.
constexpr int64_t kMaxImageBlockBytes = 2147483647;

// Whether the three float planes of a width x height image (rows padded to 64
// bytes) fit in one image block.
bool FitsWorkingCopy(int64_t width, int64_t height) {
  const int64_t rowBytes = (width * 4 + 63) / 64 * 64;
  return 3 * height * rowBytes <= kMaxImageBlockBytes;
}

// Refuses (std::invalid_argument, saying why) a run that cannot go ahead with
// these parameters and this document.
void CheckRun(const ScriptParams& params, const FilterRecord& record, const VRect& area) {
  zo::Require(DepthKindOf(record.depth) >= 0, "the sample depth", "be 8, 16 or 32 bits", record.depth);
  zo::Require(record.planes >= 1, "the document's plane count", "be at least 1", record.planes);
  if (area.right <= area.left || area.bottom <= area.top) {
    zo::Refuse("the filter rectangle", "not be empty",
               "top " + std::to_string(area.top) + ", left " + std::to_string(area.left) + ", bottom " +
                   std::to_string(area.bottom) + ", right " + std::to_string(area.right));
  }
  RequireClusterImageColorsParams(
      ClusterImageColorsParams{params.mode, params.outputMode, params.method, params.numClusters});
  if (!FitsWorkingCopy(area.right - area.left, area.bottom - area.top)) {
    zo::Refuse("the filter rectangle",
               "fit the filter's working copy, 3 planes of 32-bit floats with rows padded to 64 bytes in one block of "
               "at most 2147483647 bytes (about 179 million pixels)",
               zo::SizeText(area.right - area.left, area.bottom - area.top));
  }
}

// Calls advanceState and checks that the host served a buffer of the
// expected size; on failure stores the error and says why.
bool ServePlanes(GPtr globals, void* FilterRecord::*data, int32_t FilterRecord::*rowBytes, int width,
                 int sampleBytes, const char* what) {
  FilterRecord* record = globals->filterRecord;
  const OSErr err = record->advanceState != nullptr ? record->advanceState() : OSErr(errPlugInHostInsufficient);
  if (err != noErr) {
    *globals->result = err;
    const std::string why =
        std::string("the host could not serve the ") + what + " (error " + std::to_string(err) + ")";
    ReportToUser(why.c_str());
    return false;
  }
  const int32_t bytes = record->*rowBytes;
  if (record->*data == nullptr || bytes < int64_t(width) * sampleBytes || bytes % sampleBytes != 0) {
    *globals->result = errPlugInHostInsufficient;
    const std::string why = std::string("the host served no usable ") + what + " buffer";
    ReportToUser(why.c_str());
    return false;
  }
  return true;
}

}  // namespace

void DoStart(GPtr globals) {
  FilterRecord* record = globals->filterRecord;
  if (!CreateScriptParamsIfAbsent(globals)) return;
  ReadScriptParams(globals);
  globals->documentInfo = record->documentInfo;
  ReleaseProxyMemory(globals);
  if (*globals->result != noErr) return;

  const ScriptParams& script = *GetScriptParams(globals);
  const VRect area = GetFilterRect();
  try {
    CheckRun(script, *record, area);
  } catch (const std::invalid_argument& refusal) {
    *globals->result = paramErr;
    ReportToUser(refusal.what());
    return;
  }

  // The host serves what each phase needs: the input planes and the selection
  // while reading, the output planes while writing. (An output buffer served
  // while reading would only be copied in and back for nothing.)
  const VRect none{0, 0, 0, 0};
  SetInRect(area);
  SetMaskRect(area);
  SetOutRect(none);

  ClusterImageColorsParams params{script.mode, script.outputMode, script.method, script.numClusters};

  // The images cover the filter rectangle, which is what the host serves.
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const int colourPlanes = record->planes >= 3 ? 3 : 1;  // one or two planes: a grey document
  PS_Database db{};
  db.channels = 1;
  db.width = width;
  db.height = height;
  db.depthKind = DepthKindOf(record->depth);
  const int sampleBytes = HostSampleBytes(db.depthKind);

  ZoImage image(width, height, 3);
  for (int i = 0; i < colourPlanes; ++i) {
    record->inLoPlane = record->inHiPlane = static_cast<int16_t>(i);
    if (!ServePlanes(globals, &FilterRecord::inData, &FilterRecord::inRowBytes, width, sampleBytes,
                     "input plane"))
      return;
    db.inData = record->inData;
    db.inRowBytes = record->inRowBytes;
    ZoImage plane = image.Plane(i);
    ConvertFromPs(plane, db);
  }
  if (colourPlanes == 1) {
    // Grey is clustered as the colour R = G = B.
    ZoImage grey = image.Plane(0);
    for (int i = 1; i < 3; ++i) {
      ZoImage plane = image.Plane(i);
      ippiCopy_32f_C1R(grey.planes[0], grey.stepBytes, plane.planes[0], plane.stepBytes, plane.size);
    }
  }

  ZoImage mask;
  if (record->haveMask == 1) {
    if (record->maskData == nullptr || record->maskRowBytes < width) {
      *globals->result = errPlugInHostInsufficient;
      ReportToUser("the host served no usable selection buffer");
      return;
    }
    mask.Init(width, height, 1);
    PS_Database maskDb{};
    maskDb.inData = record->maskData;
    maskDb.inRowBytes = record->maskRowBytes;
    maskDb.channels = 1;
    maskDb.width = width;
    maskDb.height = height;
    maskDb.depthKind = kDepthKind8Bit;  // the selection always comes as 8-bit samples
    ZoImage plane = mask.Plane(0);
    ConvertFromPs(plane, maskDb);
  }

  // The mask is handed over: it is released once its selected pixels are
  // taken, not held through the clustering.
  ClusterImageColors(db, params, image, std::move(mask));

  SetInRect(none);
  SetMaskRect(none);
  SetOutRect(area);
  for (int j = 0; j < colourPlanes; ++j) {
    record->outLoPlane = record->outHiPlane = static_cast<int16_t>(j);
    if (!ServePlanes(globals, &FilterRecord::outData, &FilterRecord::outRowBytes, width, sampleBytes,
                     "output plane"))
      return;
    db.outData = record->outData;
    db.outRowBytes = record->outRowBytes;
    ZoImage plane = image.Plane(j);
    ConvertToPs(plane, db);
  }
}
