#pragma once

// grayedge's public interface in one header:
//
//   GrayImage, RgbImage     the raster classes, with reading, writing,
//                           editing, markers, ToGray and the Canny members
//   LoadImage, WriteImage   image files of every supported format, with a
//                           Status that says why a call failed
//   ConvertToGray           the gray conversion with a thread count
//   DetectEdges             the Canny detector with every setting explicit
//   WithThreads             a thread limit for the parallel loops inside
//   Round, Status, SetMessageStream
//
// The same include works from an installed copy (<prefix>/include) and from
// a build tree that adds this project with add_subdirectory.

#include "common/messages.h"
#include "common/parallel.h"
#include "common/round.h"
#include "common/status.h"
#include "edges/canny_options.h"
#include "edges/canny_workspace.h"
#include "image/gray_conversion.h"
#include "image/gray_image.h"
#include "image/rgb_image.h"
#include "loader/image_loader.h"
#include "loader/image_writer.h"
