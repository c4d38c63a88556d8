/*
 * Lets bands write their codes over the very frame they read samples from, holding back rows that
 * another band may still need. Start works out which bands read each row, and Place then hands out
 * either the frame's row or a waiting buffer. Read and Done record progress under one mutex, and
 * whichever call meets a row's last condition copies it in.
 */
#include "edges/codes_in_place.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace grayedge {

void CodesInPlace::ReadRange(int b, int& first, int& end) const {
  // As the second pass loads: once, at its first decided row.
  const int from = std::max(d_->First(b), 1), to = std::min(d_->End(b), d_->height - 1);
  if (shared_ || from >= to) {
    // An empty range leaves firstReader_ at -1, so Place goes straight to the frame.
    first = end = 0;
    return;
  }
  first = std::max(0, from - padRows_);
  // With from = 9, stepRows_ = 8 and padRows_ = 3, rows 6 to 19 are read, so end = 20; the sum is
  // widened so that a large step cannot overflow int.
  end = static_cast<int>(
      std::min<long long>(d_->height, static_cast<long long>(from) + stepRows_ + padRows_));
}

bool CodesInPlace::Start(Detection& d, unsigned char* const* frame, int padRows, int stepRows,
                         bool shared) {
  d_ = &d;
  frame_ = frame;
  padRows_ = padRows;
  stepRows_ = stepRows;
  shared_ = shared;
  try {
    const std::size_t height = static_cast<std::size_t>(d.height);
    rows_.assign(frame, frame + height);
    waiting_.resize(height);
    firstReader_.assign(height, -1);
    lastReader_.assign(height, -1);
    read_.assign(static_cast<std::size_t>(d.bands), 0);
    done_.assign(static_cast<std::size_t>(d.bands), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The bands that read a row lie next to each other: ranges grow with b.
  for (int b = 0; b < d.bands; ++b) {
    int first, end;
    ReadRange(b, first, end);
    for (int y = first; y < end; ++y) {
      if (firstReader_[y] < 0) firstReader_[y] = b;
      lastReader_[y] = b;
    }
  }
  d.codes.Over(rows_.data());
  return true;
}

bool CodesInPlace::AllDone(int y) const {
  const int own = y / d_->bandRows;
  if (!done_[own]) return false;
  // Without readers the bounds are 0 and -1, so the loop is skipped and the row's own band alone
  // decides.
  for (int b = std::max(firstReader_[y], 0); b <= lastReader_[y]; ++b) {
    if (!read_[b]) return false;
  }
  return true;
}

std::uint8_t* CodesInPlace::Place(int y) {
  const int own = y / d_->bandRows;
  if (firstReader_[y] < 0 || (firstReader_[y] == own && lastReader_[y] == own)) return frame_[y];
  std::unique_ptr<std::uint8_t[]>& row = waiting_[static_cast<std::size_t>(y)];
  if (!row) row.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(d_->width)]);
  rows_[y] = row.get();
  return row.get();
}

void CodesInPlace::MoveIn(int y0, int y1) {
  for (int y = y0; y < y1; ++y) {
    std::unique_ptr<std::uint8_t[]>& row = waiting_[static_cast<std::size_t>(y)];
    // Whether it waits first: its own band may be placing it until done.
    if (!AllDone(y) || !row) continue;
    // Copy before freeing: rows_ must point at the frame's row by the time the buffer goes.
    std::memcpy(frame_[y], row.get(), static_cast<std::size_t>(d_->width));
    rows_[y] = frame_[y];
    row.reset();
  }
}

void CodesInPlace::Read(int b) {
  std::lock_guard<std::mutex> lock(mutex_);
  read_[b] = 1;
  int first, end;
  ReadRange(b, first, end);
  MoveIn(first, end);
}

void CodesInPlace::Done(int b) {
  std::lock_guard<std::mutex> lock(mutex_);
  read_[b] = done_[b] = 1;
  MoveIn(d_->First(b), d_->End(b));
}

}  // namespace grayedge
