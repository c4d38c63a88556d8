/*
 * Computes both tangents in double, then rounds each once to float.
 */
#include "edges/gradient_rows.h"

#include <cmath>

namespace grayedge {

SlopeBounds ComputeSlopeBounds() {
  return {static_cast<float>(std::tan(0.39269908169872414)),
          static_cast<float>(std::tan(1.1780972450961724))};
}

}  // namespace grayedge
