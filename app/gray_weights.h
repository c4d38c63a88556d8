#pragma once

namespace grayedge {

// The long-wavelength (L) row of the RGB-to-LMS cone-response matrix.
// They add up to 0.9996, so white gives 254.898 before rounding.
constexpr double kRedWeight = 0.3811;
constexpr double kGreenWeight = 0.5783;
constexpr double kBlueWeight = 0.0402;

// Converts `count` pixels of red, green, blue bytes to gray samples.
void ConvertRowToGray(const unsigned char* rgb, unsigned char* gray, int count);

}  // namespace grayedge

namespace grayedge {
// The scalar conversion, whatever the machine offers; for tests and benchmarks.
void ConvertRowToGrayPortable(const unsigned char* rgb, unsigned char* gray, int count);
}  // namespace grayedge
