// JPEG through libjpeg, with an error manager that returns instead of
// ending the process. libjpeg reports errors by longjmp back into
// DecodeJpeg and ReadJpegHeader, so no object with a destructor may live in
// those frames or in any frame between them and libjpeg: everything they use
// is set up by their callers.
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

// jpeglib.h needs size_t and FILE declared first, and comes before jerror.h.
#include <jpeglib.h>
// (separate block: include sorting must keep the order)
#include <jerror.h>

#include "loader/decoded_rows.h"
#include "loader/exif_orientation.h"
#include "loader/format_loaders.h"
#include "loader/image_text.h"
#include "image/growing_rows.h"
#include "loader/band_rows.h"

namespace grayedge {

namespace {

constexpr std::size_t kInputChunk = 1 << 14;

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  const char* ownReason;  // set for the failures detected here, not by libjpeg
};

// Reads the stream so that the bytes after the image stay in it for the
// next image of a stream (frames of MJPEG). A stream that can seek is read
// in large blocks and put back to the image's end afterwards; a pipe is read
// no further than the next end-of-image marker, so nothing past the image
// ever leaves it.
struct StreamSource {
  jpeg_source_mgr base;
  std::FILE* stream;
  bool seekable;
  bool afterFF;  // the last byte read from a pipe was 0xFF
  JOCTET buffer[kInputChunk];
};

// The work of a decode grows with the blocks each scan covers, not with
// the file's bytes: a scan of empty refinements takes a few bytes but a pass
// over every coefficient of its components. Both the scans and their passes
// over the image's blocks are bounded.
struct WorkCount {
  jpeg_progress_mgr base;
  int scan;                // the last scan counted
  unsigned long long blockScans;
};

// Everything one decode needs, plain data only (see above).
struct JpegSession {
  jpeg_decompress_struct cinfo;
  ErrorManager error;
  StreamSource source;
  WorkCount work;
};

[[noreturn]] void FailWith(j_common_ptr cinfo, const char* reason) {
  auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
  error->ownReason = reason;
  std::longjmp(error->jump, 1);
}

[[noreturn]] void OnError(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, error->message);
  std::longjmp(error->jump, 1);
}

// Every warning rejects the file but an unknown JFIF version number: the
// others say that data was corrupt, lost or made up ("Corrupt JPEG data",
// "Premature end of JPEG file", an inconsistent progression, an unknown
// colour transform), so the picture is not the one the file was made from.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  if (cinfo->err->msg_code == JWRN_JFIF_MAJOR) return;
  OnError(cinfo);
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// From a pipe: bytes up to and including the next FF D9 pair (the end
// marker, or the same bytes inside a marker segment, after which reading
// goes on with the next call).
std::size_t ReadToEndMarker(StreamSource* source) {
  std::FILE* stream = source->stream;
  std::size_t n = 0;
  flockfile(stream);
  while (n < kInputChunk) {
    const int c = getc_unlocked(stream);
    if (c == EOF) break;
    source->buffer[n++] = static_cast<JOCTET>(c);
    if (source->afterFF && c == 0xD9) {
      source->afterFF = false;
      break;
    }
    source->afterFF = c == 0xFF;
  }
  funlockfile(stream);
  return n;
}

boolean FillInput(j_decompress_ptr cinfo) {
  auto* source = reinterpret_cast<StreamSource*>(cinfo->src);
  const std::size_t got = source->seekable
                              ? std::fread(source->buffer, 1, kInputChunk, source->stream)
                              : ReadToEndMarker(source);
  if (got == 0) {
    FailWith(reinterpret_cast<j_common_ptr>(cinfo),
             std::ferror(source->stream) ? "JPEG data cannot be read" : "JPEG data ends early");
  }
  source->base.next_input_byte = source->buffer;
  source->base.bytes_in_buffer = got;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr* source = cinfo->src;
  while (count > static_cast<long>(source->bytes_in_buffer)) {
    count -= static_cast<long>(source->bytes_in_buffer);
    FillInput(cinfo);
  }
  if (count > 0) {
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<std::size_t>(count);
  }
}

unsigned long long ImageBlocks(const jpeg_decompress_struct& cinfo) {
  unsigned long long blocks = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    blocks += static_cast<unsigned long long>(comp.width_in_blocks) * comp.height_in_blocks;
  }
  return blocks;
}

void OnProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  auto* work = reinterpret_cast<WorkCount*>(d->progress);
  if (d->input_scan_number > kMaxJpegScans) FailWith(cinfo, "JPEG has too many scans");
  if (d->input_scan_number == work->scan) return;
  work->scan = d->input_scan_number;
  for (int c = 0; c < d->comps_in_scan; ++c) {
    const jpeg_component_info* comp = d->cur_comp_info[c];
    work->blockScans += static_cast<unsigned long long>(comp->width_in_blocks) *
                        comp->height_in_blocks;
  }
  if (work->blockScans > kMaxJpegScansPerBlock * ImageBlocks(*d)) {
    FailWith(cinfo, "JPEG scans pass over the image's blocks too many times");
  }
}

// Sets up the session; nothing here can fail.
void Begin(JpegSession& s) {
  std::memset(&s, 0, sizeof s);
  s.cinfo.err = jpeg_std_error(&s.error.base);
  s.error.base.error_exit = OnError;
  s.error.base.emit_message = OnMessage;
}

// Returns 0 on success, 1 when libjpeg or a callback failed.
int ReadJpegHeader(JpegSession* s, std::FILE* stream) {
  if (setjmp(s->error.jump)) return 1;
  jpeg_create_decompress(&s->cinfo);
  s->cinfo.mem->max_memory_to_use = kMaxJpegMemory;
  s->source.stream = stream;
  const int savedErrno = errno;
  s->source.seekable = ftello(stream) >= 0;  // a pipe fails with ESPIPE
  errno = savedErrno;
  s->source.base.init_source = InitSource;
  s->source.base.fill_input_buffer = FillInput;
  s->source.base.skip_input_data = SkipInput;
  s->source.base.resync_to_restart = jpeg_resync_to_restart;
  s->source.base.term_source = TermSource;
  s->cinfo.src = &s->source.base;
  s->work.base.progress_monitor = OnProgress;
  s->cinfo.progress = &s->work.base;
  // APP1 segments, for the Exif orientation (XMP shares the marker).
  jpeg_save_markers(&s->cinfo, JPEG_APP0 + 1, 0xFFFF);
  // Comments, for the file's text.
  jpeg_save_markers(&s->cinfo, JPEG_COM, 0xFFFF);
  jpeg_read_header(&s->cinfo, TRUE);
  return 0;
}

// Decodes every scanline into new rows; 0 on success, 1 on failure.
int DecodeJpeg(JpegSession* s, DecodedRows* rows, bool* outOfMemory) {
  if (setjmp(s->error.jump)) return 1;
  s->cinfo.out_color_space = s->cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&s->cinfo);
  while (s->cinfo.output_scanline < s->cinfo.output_height) {
    JSAMPROW row = rows->Add();
    if (!row) {
      *outOfMemory = true;
      return 1;
    }
    jpeg_read_scanlines(&s->cinfo, &row, 1);
    if (!rows->Settle()) {
      *outOfMemory = true;
      return 1;
    }
  }
  // The rest of the data to the end marker, so that damage after the last
  // pixel (bytes a corrupt scan did not use) is seen, and so that the stream
  // stands after the image.
  jpeg_finish_decompress(&s->cinfo);
  return 0;
}

// Puts back what was read past the image's end from a stream that seeks.
void ReturnUnread(JpegSession& s) {
  const std::size_t unread = s.source.base.bytes_in_buffer;
  if (s.source.seekable && unread > 0) {
    std::clearerr(s.source.stream);
    fseeko(s.source.stream, -static_cast<off_t>(unread), SEEK_CUR);
  }
  s.source.base.bytes_in_buffer = 0;
}

Status SessionFailure(const JpegSession& s) {
  if (s.error.ownReason) return Rejected(s.error.ownReason);
  if (s.error.base.msg_code == JERR_NO_BACKING_STORE) {
    // What libjpeg asks for beyond its memory limit it would take from disk.
    return Rejected("JPEG needs more decoder memory than the limit of " +
                    std::to_string(kMaxJpegMemory) + " bytes");
  }
  return Rejected(std::string("JPEG is broken: ") + s.error.message);
}

ImageInfo HeaderInfo(const jpeg_decompress_struct& cinfo) {
  ImageInfo info;
  info.format = ImageFormat::kJpeg;
  info.width = static_cast<int>(cinfo.image_width);
  info.height = static_cast<int>(cinfo.image_height);
  info.channels = cinfo.num_components;
  info.bitDepth = cinfo.data_precision;
  info.maxVal = (1 << cinfo.data_precision) - 1;
  info.inPasses = cinfo.progressive_mode != 0;
  // The first APP1 segment that holds Exif, as viewers take it.
  static const char kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < sizeof kExif ||
        std::memcmp(m->data, kExif, sizeof kExif) != 0) {
      continue;
    }
    const ExifOrientation exif = ReadExifOrientation(m->data, m->data_length);
    if (exif.value) info.orientation = exif.value;
    info.exifProblem = exif.problem;
    break;
  }
  return info;
}

// The comments before the frame, each a text entry.
void ReadComments(const jpeg_decompress_struct& cinfo, ImageInfo& info) {
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_COM) info.text.push_back(TextOfJpegComment(m->data, m->data_length));
  }
}

// What is decoded: gray or colour (info says so too)...
Status CheckColourSpace(const jpeg_decompress_struct& cinfo) {
  const J_COLOR_SPACE space = cinfo.jpeg_color_space;
  if (space != JCS_GRAYSCALE && space != JCS_YCbCr && space != JCS_RGB) {
    return Rejected(space == JCS_CMYK || space == JCS_YCCK ? "CMYK JPEG files are not read"
                                                           : "JPEG colour space is not read");
  }
  return OkStatus();
}

// ... within the size limits.
Status CheckDecodable(const jpeg_decompress_struct& cinfo) {
  if (Status status = CheckColourSpace(cinfo); !status) return status;
  const std::string over = SizeOverLimit(cinfo.image_width, cinfo.image_height);
  if (!over.empty()) return Rejected(over);
  return OkStatus();
}

// Owns a session on the heap (its input buffer is large) and ends it.
class Session {
 public:
  Session() : s_(new JpegSession) {}
  ~Session() {
    jpeg_destroy_decompress(&s_->cinfo);
    delete s_;
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  JpegSession* get() { return s_; }

 private:
  JpegSession* s_;
};

}  // namespace

Status ReadJpegInfo(std::FILE* stream, ImageInfo& info) {
  Session session;
  Begin(*session.get());
  if (ReadJpegHeader(session.get(), stream) != 0) return SessionFailure(*session.get());
  if (Status status = CheckColourSpace(session.get()->cinfo); !status) return status;
  info = HeaderInfo(session.get()->cinfo);
  ReadComments(session.get()->cinfo, info);
  return OkStatus();
}

Status LoadJpeg(std::FILE* stream, LoadedImage& image, const DecodeOptions& options) {
  Session session;
  JpegSession& s = *session.get();
  Begin(s);
  if (ReadJpegHeader(&s, stream) != 0) return SessionFailure(s);
  ImageInfo info = HeaderInfo(s.cinfo);
  ReadComments(s.cinfo, info);
  if (Status status = CheckDecodable(s.cinfo); !status) return status;
  const bool colour = s.cinfo.num_components != 1;
  DecodedRows rows(info, colour, options);
  bool outOfMemory = false;
  if (DecodeJpeg(&s, &rows, &outOfMemory) != 0) {
    return outOfMemory ? OutOfMemory("the JPEG image") : SessionFailure(s);
  }
  ReturnUnread(s);
  return TakeDecodedRows(rows, info, "the JPEG image", image);
}

namespace {

// The steps of a decode by rows, each returning 0, or 1 when libjpeg failed
// (plain frames: see the top of this file).
int StartRows(JpegSession* s) {
  if (setjmp(s->error.jump)) return 1;
  s->cinfo.out_color_space = s->cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&s->cinfo);
  return 0;
}

int ReadRow(JpegSession* s, JSAMPROW row) {
  if (setjmp(s->error.jump)) return 1;
  jpeg_read_scanlines(&s->cinfo, &row, 1);
  return 0;
}

int FinishRows(JpegSession* s) {
  if (setjmp(s->error.jump)) return 1;
  jpeg_finish_decompress(&s->cinfo);
  return 0;
}

// The scanlines of a baseline JPEG in order, for frames read band by band:
// each pass opens the file anew.
class JpegRows : public RowDecoder {
 public:
  JpegRows(std::string path, const GrayWeights& weights) : path_(std::move(path)), weights_(weights) {}
  ~JpegRows() override { Close(); }

  Status Restart() override {
    Close();
    stream_ = std::fopen(path_.c_str(), "rb");
    if (!stream_) return SystemError(errno);
    session_ = std::make_unique<Session>();
    JpegSession& s = *session_->get();
    Begin(s);
    if (ReadJpegHeader(&s, stream_) != 0) return SessionFailure(s);
    if (Status status = CheckColourSpace(s.cinfo); !status) return status;
    colour_ = s.cinfo.num_components != 1;
    try {
      rgb_.resize(colour_ ? 3 * static_cast<std::size_t>(s.cinfo.image_width) : 0);
    } catch (const std::bad_alloc&) {
      return OutOfMemory("a JPEG row");
    }
    if (StartRows(&s) != 0) return SessionFailure(s);
    return OkStatus();
  }

  Status NextRow(unsigned char* bytes, std::uint16_t*) override {
    JpegSession& s = *session_->get();
    if (ReadRow(&s, colour_ ? rgb_.data() : bytes) != 0) return SessionFailure(s);
    if (colour_) ConvertRowToGray(rgb_.data(), bytes, s.cinfo.image_width, weights_);
    return OkStatus();
  }

  Status Finish() override {
    JpegSession& s = *session_->get();
    if (FinishRows(&s) != 0) return SessionFailure(s);
    return OkStatus();
  }

 private:
  void Close() {
    session_.reset();
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
  }

  std::string path_;
  GrayWeights weights_;
  std::FILE* stream_ = nullptr;
  std::unique_ptr<Session> session_;
  bool colour_ = false;
  std::vector<unsigned char> rgb_;
};

}  // namespace

std::unique_ptr<RowDecoder> JpegRowDecoder(const char* path, const GrayWeights& weights,
                                           ImageInfo& info, Status& status) {
  if (info.inPasses) {
    status = Rejected("JPEG (progressive) is not read in bands: its scans cover the whole image");
    return nullptr;
  }
  auto rows = std::make_unique<JpegRows>(path, weights);
  status = rows->Restart();
  if (!status) return nullptr;
  return rows;
}

}  // namespace grayedge
