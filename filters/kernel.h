// Kernel: a one-dimensional convolution kernel of 2 radius + 1 single-precision
// taps (tap i weighs the sample i - radius away): a three-tap binomial shape
// with zeros between, a normalised sampled Gaussian, or a caller's array.
#pragma once

class Kernel {
 public:
  enum KERNEL_TYPE : int {
    KERNEL_BINOMIAL = 0,
    KERNEL_GAUSSIAN = 1,  // any value other than 0 gives the Gaussian
  };

  int radius;
  int size;
  int sigma;  // the Gaussian's integer sigma; 0 for adopted taps
  float* taps;
  bool owns;  // taps were allocated here and are released with the kernel

  // Binomial: 0.25 at the first tap, 0.5 at the centre, 0.25 at the last, 0
  // between (with radius 0 the one tap ends at 0.25). Gaussian: the taps
  // exp(-(i - radius)^2 / (2 sigma^2)) divided by their sum; sigma 0 gives a
  // single unit tap at the centre. A negative radius is refused.
  Kernel(KERNEL_TYPE type, int radius, int sigma);
  // Wraps the caller's 2 radius + 1 taps without copying; they must outlive
  // the kernel.
  Kernel(float* taps, int radius);
  ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;
};
