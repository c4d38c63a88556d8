#pragma once

// grayedge's public interface in one header:
//
//   GrayImage, RgbImage     the raster classes, with reading, writing,
//                           editing, markers, ToGray and the Canny members
//   GrayImage16, RgbImage16 rasters of 16-bit samples, with editing,
//                           markers and ToGray
//   LoadImage, WriteImage   image files of every supported format, with a
//                           Status that says why a call failed
//   ConvertToGray           the gray conversion with a thread count
//   DetectEdges             the Canny detector with every setting explicit
//   WithThreads             a thread limit for the parallel loops inside
//   Round, Status, SetMessageStream
//
// The same include works from an installed copy (<prefix>/include) and from
// a build tree that adds this project with add_subdirectory.

#include "grayedge/messages.h"
#include "grayedge/parallel.h"
#include "grayedge/round.h"
#include "grayedge/status.h"
#include "grayedge/canny_options.h"
#include "grayedge/canny_workspace.h"
#include "grayedge/edge_chains.h"
#include "grayedge/gray_conversion.h"
#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"
#include "grayedge/marker.h"
#include "grayedge/rgb_image.h"
#include "grayedge/rgb_image16.h"
#include "grayedge/image_limits.h"
#include "grayedge/image_loader.h"
#include "grayedge/image_text.h"
#include "grayedge/image_writer.h"
