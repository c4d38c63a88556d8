#pragma once

// Where the certified path writes its hysteresis codes when the caller
// gives its frame up (MapRows::samplesGivenUp): into the frame's own rows,
// so that no plane of codes is held beside the frame (a byte a pixel).
// A band reads the samples when it loads, at its start: its own rows and
// `padRows` either side. The codes of a row that only its own band reads go
// straight in; those of a row that other bands read too wait in a row of
// their own until the row's band is done and every band that reads it has
// loaded.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "edges/detection.h"

namespace grayedge {

class CodesInPlace {
 public:
  // Points d.codes at the rows. `shared`: every band reads one copy of the
  // frame made before any code, so every row goes straight in. False when
  // memory cannot be had.
  bool Start(Detection& d, unsigned char* const* frame, int padRows, int stepRows, bool shared);
  // Where row y's codes go (the image's width of them), from its own band
  // only; null when memory cannot be had.
  std::uint8_t* Place(int y);
  // Band b has loaded: it reads no more samples. Moves in the rows that
  // waited for it.
  void Read(int b);
  // Band b is done: its rows' codes are final. Moves in those of its rows
  // that wait for no band.
  void Done(int b);

 private:
  // The rows band b loads: first .. end - 1 (none when end <= first).
  void ReadRange(int b, int& first, int& end) const;
  bool AllDone(int y) const;
  // Moves in the rows y0 .. y1 - 1 that wait for no band (under the lock).
  void MoveIn(int y0, int y1);

  const Detection* d_ = nullptr;
  unsigned char* const* frame_ = nullptr;
  int padRows_ = 0, stepRows_ = 0;
  bool shared_ = false;
  std::vector<std::uint8_t*> rows_;
  std::vector<std::unique_ptr<std::uint8_t[]>> waiting_;
  std::vector<int> firstReader_, lastReader_;  // of each row, -1 when none
  std::vector<char> read_, done_;
  std::mutex mutex_;
};

}  // namespace grayedge
