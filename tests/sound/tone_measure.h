// Measuring a tone in rendered sound: the size of one frequency in a run of samples.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

// A single DFT bin at `freq`: |X(freq)| / N over the whole run, for samples at `rate`.
template <typename Sample>
double ToneBin(const std::vector<Sample>& v, double freq, double rate) {
  double re = 0, im = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const double a = 2 * M_PI * freq * i / rate;
    re += v[i] * std::cos(a);
    im += v[i] * std::sin(a);
  }
  return std::sqrt(re * re + im * im) / v.size();
}
