// JPEG through libjpeg-turbo. As in the reader, libjpeg reports errors by
// longjmp back into EncodeJpeg, so no object with a destructor lives in that
// frame: the session is plain data set up by the caller.
#include "loader/jpeg_writer.h"

#include <csetjmp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
// (separate block: include sorting must keep the order)
#include <jerror.h>

#include "loader/image_text.h"

namespace grayedge {

namespace {

constexpr std::size_t kOutputChunk = 1 << 16;

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int writeError;  // errno of a failed write, 0 when libjpeg itself failed
};

struct StreamDestination {
  jpeg_destination_mgr base;
  std::FILE* stream;
  JOCTET buffer[kOutputChunk];
};

struct EncodeSession {
  jpeg_compress_struct cinfo;
  ErrorManager error;
  StreamDestination destination;
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, error->message);
  std::longjmp(error->jump, 1);
}

void OnMessage(j_common_ptr, int) {}

void InitDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<StreamDestination*>(cinfo->dest);
  d->base.next_output_byte = d->buffer;
  d->base.free_in_buffer = kOutputChunk;
}

void Flush(j_compress_ptr cinfo, std::size_t bytes) {
  auto* d = reinterpret_cast<StreamDestination*>(cinfo->dest);
  if (bytes && std::fwrite(d->buffer, 1, bytes, d->stream) != bytes) {
    auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
    error->writeError = errno ? errno : EIO;
    std::longjmp(error->jump, 1);
  }
}

boolean EmptyOutput(j_compress_ptr cinfo) {
  Flush(cinfo, kOutputChunk);
  InitDestination(cinfo);
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<StreamDestination*>(cinfo->dest);
  Flush(cinfo, kOutputChunk - d->base.free_in_buffer);
}

// Encodes every row after the comments (`count` of them); 0 on success, 1
// when libjpeg or a write failed. `scratch` holds one row of 8-bit samples
// when the rows are 16-bit.
int EncodeJpeg(EncodeSession* s, const SampleRows* rows, int quality, unsigned char* scratch,
               const std::string* comments, std::size_t count) {
  if (setjmp(s->error.jump)) return 1;
  jpeg_create_compress(&s->cinfo);
  s->destination.base.init_destination = InitDestination;
  s->destination.base.empty_output_buffer = EmptyOutput;
  s->destination.base.term_destination = TermDestination;
  s->cinfo.dest = &s->destination.base;
  s->cinfo.image_width = static_cast<JDIMENSION>(rows->width);
  s->cinfo.image_height = static_cast<JDIMENSION>(rows->height);
  s->cinfo.input_components = rows->channels;
  s->cinfo.in_color_space = rows->channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&s->cinfo);
  jpeg_set_quality(&s->cinfo, quality, TRUE);
  // libjpeg's default sampling: 2x2 chroma for colour (as cv2.imwrite
  // writes), one full-size component for gray.
  jpeg_start_compress(&s->cinfo, TRUE);
  // After the JFIF segment, before the frame, where readers of the header
  // find them.
  for (std::size_t i = 0; i < count; ++i) {
    jpeg_write_marker(&s->cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(comments[i].data()),
                      static_cast<unsigned>(comments[i].size()));
  }
  const std::size_t samples = static_cast<std::size_t>(rows->width) * rows->channels;
  while (s->cinfo.next_scanline < s->cinfo.image_height) {
    const void* in = rows->Row(static_cast<int>(s->cinfo.next_scanline));
    JSAMPROW row;
    if (rows->bitDepth > 8) {
      const auto* wide = static_cast<const std::uint16_t*>(in);
      for (std::size_t i = 0; i < samples; ++i) scratch[i] = EightBits(wide[i]);
      row = scratch;
    } else {
      row = const_cast<JSAMPROW>(static_cast<const JSAMPLE*>(in));
    }
    jpeg_write_scanlines(&s->cinfo, &row, 1);
  }
  jpeg_finish_compress(&s->cinfo);
  return 0;
}

}  // namespace

Status WriteJpeg(std::FILE* stream, const SampleRows& rows, int quality,
                 const std::vector<ImageText>& text) {
  if (rows.width <= 0 || rows.height <= 0) {
    return InvalidArgument("a JPEG cannot hold an image without pixels");
  }
  if (rows.width > JPEG_MAX_DIMENSION || rows.height > JPEG_MAX_DIMENSION) {
    return InvalidArgument("a JPEG holds at most " + std::to_string(JPEG_MAX_DIMENSION) +
                           " pixels a side");
  }
  if (rows.channels != 1 && rows.channels != 3) {
    return InvalidArgument("JPEG is written from gray or RGB samples");
  }
  if (quality < 1 || quality > 100) {
    return InvalidArgument("JPEG quality " + std::to_string(quality) + " is not within 1 to 100");
  }
  std::vector<unsigned char> scratch;
  std::vector<std::string> comments;
  auto session = std::make_unique<EncodeSession>();
  EncodeSession* s = session.get();
  try {
    if (rows.bitDepth > 8) scratch.resize(static_cast<std::size_t>(rows.width) * rows.channels);
    for (const ImageText& entry : text) comments.push_back(JpegComment(entry));
  } catch (const std::bad_alloc&) {
    return OutOfMemory("the JPEG encoder");
  }
  std::memset(s, 0, sizeof *s);
  s->cinfo.err = jpeg_std_error(&s->error.base);
  s->error.base.error_exit = OnError;
  s->error.base.emit_message = OnMessage;
  s->destination.stream = stream;
  errno = 0;
  const int failed =
      EncodeJpeg(s, &rows, quality, scratch.data(), comments.data(), comments.size());
  jpeg_destroy_compress(&s->cinfo);
  if (failed) {
    if (s->error.writeError) return SystemError(s->error.writeError);
    if (s->error.base.msg_code == JERR_OUT_OF_MEMORY) return OutOfMemory("the JPEG encoder");
    return InvalidArgument(std::string("JPEG cannot be written: ") + s->error.message);
  }
  if (std::fflush(stream) != 0) return SystemError(errno ? errno : EIO);
  return OkStatus();
}

}  // namespace grayedge
