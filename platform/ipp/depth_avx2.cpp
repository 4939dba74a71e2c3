// The AVX2 instantiation of the depth row loops; this file alone is compiled
// with -mavx2 and is only called when the processor has AVX2.
#include <xsimd/xsimd.hpp>

#include "platform/ipp/depth_rows.h"

namespace zo_ipp_internal {

#if defined(__AVX2__)
const DepthRows* Avx2DepthRows() { return &DepthRowLoops<xsimd::avx2>::kTable; }
#else
const DepthRows* Avx2DepthRows() { return nullptr; }
#endif

}  // namespace zo_ipp_internal
