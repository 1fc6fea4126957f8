// The engine's compressed picture format: a 16-byte header and a byte-oriented LZ77 stream whose
// output may further be run-length coded and delta-coded per channel. The decoder turns an entry
// of a picture archive into a kit picture; the encoder is what velatool uses to make them.
//
// Layout of an entry (little-endian):
//   0  2  not read (the encoder writes zeros)
//   2  1  flags: 0x40 the LZ output is run-length coded, 0x80 the pixels are delta-coded
//   3  1  bytes per pixel (4)
//   4  4  packed_size: length of the LZ stream after the header
//   8  4  middle_size: length of the LZ output when flags has 0x40
//  12  2  width     14  2  height
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vela {

constexpr size_t kPictureHeaderSize = 16;
constexpr uint8_t kPictureRunLength = 0x40;
constexpr uint8_t kPictureDelta = 0x80;

struct PictureHeader {
    uint8_t flags = 0;
    uint8_t bytes_per_pixel = 4;
    uint32_t packed_size = 0;
    uint32_t middle_size = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

// ---------------------------------------------------------------------------------------------
// Decoding
// ---------------------------------------------------------------------------------------------

// Decodes a whole entry into a new kit picture (B,G,R,A). Returns its handle, or -1 when the
// header is unusable (too short, bytes per pixel other than 4) or the kit cannot make a picture
// of that size. A stream that is corrupt (ends early, or a match refers before the start of the
// output) still yields the picture as far as it was decoded, the remaining pixels 0, and *error
// then says what is wrong. *error is cleared on full success. error may be null.
int decode_compressed_picture(const uint8_t* data, size_t size, std::string* error);

// Reads the header; false when size < 16.
bool read_picture_header(const uint8_t* data, size_t size, PictureHeader* header);

// Why a stage stopped early; Ok when it produced its whole output.
enum class CodecStatus { Ok, StreamEnded, MatchBeforeStart };

struct StageResult {
    size_t produced = 0;      // bytes written to the output
    size_t consumed = 0;      // bytes read from the input
    CodecStatus status = CodecStatus::Ok;
};

// Stage 1: LZ stream in[0, in_size) into out[0, out_size). Never reads past in_size nor writes
// past out_size; bytes from `produced` on are left undefined when it stops early.
StageResult lz_decode(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size);
// Stage 2: run-length data into out[0, out_size), the same rules.
StageResult run_length_decode(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size);
// Stage 3: per-channel running sum over 4-byte pixels, in place, over the first size bytes.
void delta_decode(uint8_t* bytes, size_t size);
void delta_decode_scalar(uint8_t* bytes, size_t size);

// Decodes an entry whose header is already read into out, which holds width * height * 4 bytes.
// scratch keeps the LZ output of run-length coded pictures between calls (so that repeated
// decoding does not allocate). Pixels that could not be decoded are set to 0. Returns true when
// the stream decoded completely; otherwise false with *error set (error may be null).
bool decode_picture_into(const uint8_t* data, size_t size, const PictureHeader& header,
                         uint8_t* out, std::vector<uint8_t>* scratch, std::string* error);

// ---------------------------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------------------------

struct PictureEncodeOptions {
    // -1: try the four combinations of the run-length and delta stages and keep the smallest;
    // otherwise exactly these flags (0, 0x40, 0x80 or 0xC0).
    int flags = -1;
    // Match search effort: the number of earlier positions looked at per position.
    int search_depth = 16;
};

// Encodes width x height B,G,R,A pixels (rows width * 4 bytes apart) as a whole entry. false for
// a size outside 1-65535.
bool encode_compressed_picture(const uint8_t* bgra, int width, int height, std::vector<uint8_t>* out);
bool encode_compressed_picture(const uint8_t* bgra, int width, int height,
                               const PictureEncodeOptions& options, std::vector<uint8_t>* out);

// The stages of the encoder on plain buffers (appending to *out).
void lz_encode(const uint8_t* in, size_t size, int search_depth, std::vector<uint8_t>* out);
void run_length_encode(const uint8_t* in, size_t size, std::vector<uint8_t>* out);
void delta_encode(uint8_t* bytes, size_t size);

}  // namespace vela
