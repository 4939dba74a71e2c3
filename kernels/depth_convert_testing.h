// Test hook of the depth conversions: selects between the baseline (SSE2) row
// loops and the AVX2 ones that are chosen at run time on processors that
// have AVX2, so that tests can check both forms give the same results.
#pragma once

// Allows (the default) or forbids the AVX2 row loops for the calls that
// follow; not to be changed while a conversion runs. Returns whether the AVX2
// form will now be used: false when it is forbidden or when the processor or
// the build lacks it.
bool DepthConvertAllowAvx2ForTesting(bool allow);
