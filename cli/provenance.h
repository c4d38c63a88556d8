#pragma once

// What an image command's output records about how it was made: the
// program and version ("Software") and the command with every setting, the
// input and the values resolved for it ("Description"), written into PNG,
// TIFF, JPEG and WebP outputs (grayedge/image_text.h). Netpbm outputs carry
// none: their bytes stay as they are.

#include <string>
#include <vector>

#include "grayedge/gray_conversion.h"
#include "grayedge/image_loader.h"

namespace grayedge::cli {

// A command's settings as words "KEY=VALUE" after the command's name:
// "edges sigma=1 low=0.1". Values that need it are quoted as a shell reads
// them back (cli/quote.h), so that a name with spaces, quotes or line feeds
// stays one word of one line, and in ASCII alone (bytes above 127 as
// $'\ooo'), which every format's text field holds as it stands and every
// reader shows.
class SettingsText {
 public:
  explicit SettingsText(const std::string& command) : text_(command) {}
  SettingsText& Add(const std::string& key, const std::string& value);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The weights as --weights takes them back: "0.3811,0.5783,0.0402".
std::string WeightsText(const GrayWeights& weights);

// The entries for a result made from IN (the operand, "-" for standard
// input): Software, and Description as `settings` followed by "input=IN"
// and "orientation=O", the orientation the image was turned by on loading.
std::vector<ImageText> ProvenanceText(const std::string& settings, const std::string& in,
                                      const LoadedImage& image);

// Adds "KEY=VALUE" words to the description that a result's text holds
// (ProcessImage set it before the command's work ran).
void AddToDescription(LoadedImage& result, const SettingsText& words);

}  // namespace grayedge::cli
