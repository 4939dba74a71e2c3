// k-means++ seeding and the one-pass running-mean k-means over points of four
// floats (one 16-byte slot each: lanes 0 to 2 a colour, lane 3 takes part in
// every distance and update like the others).
//
// Squared distance of point p to centroid c: with q_l = (p_l - c_l)^2,
// d = (q0 + q1) + (q2 + q3) in single precision, always in that grouping, so
// results are the same to the bit on every run and every thread count.
//
// Point arrays are read with unaligned loads and never written. Centroid
// arrays must start on a 16-byte boundary (whole centroids are stored with
// aligned stores); a misaligned or null array is refused with
// std::invalid_argument, as are k < 1 and, for the seeding, n < 1.
//
// The seeding and the weighted pick draw from the C++ MT19937 state of
// mt19937.h, which is shared and unguarded: no two of these calls may run at
// the same time.
#pragma once

#include "kernels/vec4f.h"

// init_genrand of the seed's 32-bit pattern.
void SetSeed(int seed);

// Picks an index in [0, n) with probability proportional to weights[i]: the
// first i whose running single-precision sum exceeds total * r, with r the next
// genrand_double rounded to float and total summed in a fixed order. When no
// running sum passes (r = 1, all weights 0 or NaN, ...), the pick is the last
// index with a positive weight, else 0. Does not reseed. n < 1 is refused.
int DiscreteSelectionByDistributionSse(const float* weights, int n);

// dist[i] = the squared distance of point i to centroid, i = 0 .. n - 1, in one
// parallel loop over the points.
void CalcSqrdDistanceToCentroid(float* dist, const float* points, Vec4f centroid, int n);

// k-means++: reseeds the generator with seed, picks centroid 0 uniformly, then
// each further centroid with probability proportional to each point's smallest
// squared distance to the centroids chosen so far. Fills k centroids.
void InitCentroidsPlusPlusSse(float* centroids, const float* points, int k, int n, int seed);

// One running-mean k-means pass: each point in array order joins its nearest
// centroid (ties to the lower index; a NaN distance never wins; distances of
// 10000 or more join centroid 0), which moves to p * u + c * (1 - u) with
// u = 1 / count, every count starting at 1. n = 0 leaves the centroids as they are.
void IterativeKMeansClustering(float* centroids, const float* points, int k, int n);

// InitCentroidsPlusPlusSse with the seed 2406, then IterativeKMeansClustering.
void IterativeKMeansClusteringWrapper(float* points, int n, float* centroids, int k);
