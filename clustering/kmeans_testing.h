// Test hook of the k-means pass: it runs eight centroids to a vector on
// processors with AVX2 and four to a vector elsewhere. Tests switch the wide
// form off to check the four-lane form on any machine; both give the same
// bits.
#pragma once

// false: the pass uses four-lane vectors only, until called again with true.
void KMeansAllowWideVectorsForTesting(bool allow);
