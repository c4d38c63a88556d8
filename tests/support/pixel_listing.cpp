/*
 * Brings printed Netpbm text and loaded rasters to one flat list, width and height first and then
 * the samples row by row, so that `==` can compare a tool's decoding with the loader's. Plain
 * listings lose their maximum value on the way, and bitmap bits become 0 or 255. `AsColour` lets a
 * gray list be compared with a colour one.
 */
#include "tests/support/pixel_listing.h"

#include <gtest/gtest.h>

#include <sstream>

namespace grayedge::test {

std::ostream& operator<<(std::ostream& out, const Pixels& p) {
  out << (p.colour ? "colour" : "gray");
  for (std::size_t i = 0; i < p.numbers.size() && i < 12; ++i) out << ' ' << p.numbers[i];
  return out << (p.numbers.size() > 12 ? " ..." : "");
}

Pixels FromPlainListing(const std::string& text) {
  std::istringstream in(text);
  std::string magic, token;
  in >> magic;
  std::vector<int> numbers;
  while (in >> token) {
    if (token[0] == '#') {
      std::getline(in, token);
    } else if (magic == "P1" && numbers.size() >= 2) {
      // A set bit is black, so "0110" becomes 255 0 0 255.
      for (char bit : token) numbers.push_back(bit == '1' ? 0 : 255);  // bits need no spaces
    } else {
      numbers.push_back(std::stoi(token));
    }
  }
  Pixels p;
  p.colour = magic == "P3";
  // P2 numbers 2 1 255 7 9 become 2 1 7 9; P1 has no maximum, so its third number is already a
  // pixel.
  if (magic != "P1" && numbers.size() >= 3) {
    EXPECT_EQ(numbers[2], 255) << "listing not at depth 255";
    numbers.erase(numbers.begin() + 2);
  }
  p.numbers = numbers;
  return p;
}

std::vector<int> Samples(const LoadedImage& image) {
  std::vector<int> v;
  const int width = image.colour ? image.rgb.width : image.gray.width;
  const int height = image.colour ? image.rgb.height : image.gray.height;
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = image.colour ? image.rgb.data[y] : image.gray.data[y];
    // Row pointers are followed one at a time, so rows need not be adjacent in memory.
    v.insert(v.end(), row, row + (image.colour ? 3 : 1) * width);
  }
  return v;
}

Pixels FromLoaded(const LoadedImage& image) {
  Pixels p;
  p.colour = image.colour;
  const int width = image.colour ? image.rgb.width : image.gray.width;
  const int height = image.colour ? image.rgb.height : image.gray.height;
  p.numbers = {width, height};
  const std::vector<int> samples = Samples(image);
  p.numbers.insert(p.numbers.end(), samples.begin(), samples.end());
  return p;
}

Pixels AsColour(const Pixels& gray) {
  Pixels p;
  p.colour = true;
  for (std::size_t i = 0; i < gray.numbers.size(); ++i) {
    if (i < 2) {
      p.numbers.push_back(gray.numbers[i]);
    } else {
      // Gray 2 1 7 9 becomes 2 1 7 7 7 9 9 9.
      p.numbers.insert(p.numbers.end(), 3, gray.numbers[i]);
    }
  }
  return p;
}

}  // namespace grayedge::test
