/*
 * Builds the text entries recording how an image was made, and lets values resolved later extend
 * the description.
 */
#include "cli/provenance.h"

#include "cli/quote.h"

namespace grayedge::cli {

SettingsText& SettingsText::Add(const std::string& key, const std::string& value) {
  text_ += " " + key + "=" + QuoteAscii(value);
  return *this;
}

std::vector<ImageText> ProvenanceText(const std::string& settings, const std::string& in,
                                      const LoadedImage& image) {
  if (settings.empty()) return {};
  SettingsText described(settings);
  described.Add("input", in).Add("orientation", std::to_string(image.orientation));
  return {{kSoftwareKey, "grayedge " GRAYEDGE_VERSION}, {kDescriptionKey, described.text()}};
}

void AddToDescription(LoadedImage& result, const SettingsText& words) {
  for (ImageText& entry : result.info.text) {
    // Appended with no separator, since Add puts a space before each word: "edges sigma=1" and "
    // low=0.1" give "edges sigma=1 low=0.1".
    if (entry.key == kDescriptionKey) entry.value += words.text();
  }
}

}  // namespace grayedge::cli
