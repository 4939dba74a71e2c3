// DoStart: host planes in, ClusterImageColors, host planes out.
#include "plugin/filter_run.h"

#include <string>

#include "clustering/cluster_image_colors.h"
#include "plugin/host_plane_exchange.h"
#include "plugin/plugin_main.h"
#include "plugin/script_params.h"
#include "platform/ipp/refusal.h"

namespace {

int DepthKindOf(int32_t depth) {
  switch (depth) {
    case 8: return 0;
    case 16: return 1;
    case 32: return 2;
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

std::string SizeText(const VRect& r) {
  return std::to_string(r.right - r.left) + " x " + std::to_string(r.bottom - r.top);
}

// Why the run cannot go ahead with these parameters and this document, or an
// empty text when it can.
std::string RefusalOf(const ScriptParams& params, const FilterRecord& record, const VRect& area) {
  if (DepthKindOf(record.depth) < 0)
    return "unsupported sample depth " + std::to_string(record.depth) + " (8, 16 or 32 bits)";
  if (record.planes < 1) return "the document has no planes";
  if (area.right <= area.left || area.bottom <= area.top) return "the filter rectangle is empty";
  if (params.mode < 0 || params.mode > 2)
    return "colour space (MODE) " + std::to_string(params.mode) + " is not 0, 1 or 2";
  if (params.outputMode < 1 || params.outputMode > 3)
    return "output kind (OPMD) " + std::to_string(params.outputMode) + " is not 1, 2 or 3";
  if (params.numClusters < 1)
    return "number of clusters (NUMC) " + std::to_string(params.numClusters) + " is below 1";
  if (params.numClusters > MAX_NUM_CLUSTERS)
    return zo::RefusalMessage("number of clusters (NUMC)", "be from 1 to 256", params.numClusters);
  if (!FitsWorkingCopy(area.right - area.left, area.bottom - area.top))
    return zo::RefusalMessage("the filter rectangle",
                              "fit the filter's working copy, 3 planes of 32-bit floats with rows padded to 64 bytes in "
                              "one block of at most 2147483647 bytes (about 179 million pixels)",
                              SizeText(area));
  return std::string();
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
  const std::string refusal = RefusalOf(script, *record, area);
  if (!refusal.empty()) {
    *globals->result = paramErr;
    ReportToUser(refusal.c_str());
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
    maskDb.depthKind = 0;  // the selection always comes as 8-bit samples
    ZoImage plane = mask.Plane(0);
    ConvertFromPs(plane, maskDb);
  }

  ClusterImageColors(db, params, image, mask);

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
