// Test hooks of the primitives layer: make a chosen block allocation fail, and
// count the blocks that are alive, so tests can show that every path out of an
// operation releases what it made.
#pragma once

extern "C" {
// The n-th block allocation from now on (1 = the next one) returns null;
// 0 switches the failure off. Counts ippiMalloc_*, ippMalloc and ippsMalloc_8u.
void ippTestFailAllocation(long n);
// Blocks handed out and not yet released.
long ippTestLiveBlocks(void);
}
