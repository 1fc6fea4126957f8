// Pixel kernels on the bytes of pictures: blending, merging, grey copies, masks, rectangles and
// copies. Pictures are B,G,R,A rows from the top, width * 4 bytes apart (A 255 opaque).
//
// Every blend takes, for each of B, G and R (and A where a kernel says so) with the weight a:
//     dst = (dst * (255 - a) + src * a) >> 8
// The weights add up to 255 and the sum is divided by 256, so every blend darkens by up to one
// step (255 over 255 gives 254, a = 0 still turns 200 into 199). That is the engine's colour and
// is kept exactly; the vector forms give the same bytes as the scalar ones.
//
// Placing a source at (x, y): a negative x or y skips the source's first columns or rows; the
// drawing stops at the right and bottom edges of the destination (and of the source).
#pragma once

#include <cstdint>

namespace vela {

// A picture's pixels as the kernels see them.
struct PixelBuffer {
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

// The pixels of a kit picture; an empty buffer for a bad handle.
PixelBuffer pixel_buffer(int image);

// --- on kit pictures ---------------------------------------------------------------------------

// Source over destination with the source's alpha; the destination's alpha stays. Transparent
// source pixels are blended too (weight 0).
void blend_alpha(int dst, int x, int y, int src);
// The same for the rectangle (src_x, src_y, width, height) of the source.
void blend_alpha_rect(int dst, int x, int y, int width, int height, int src, int src_x, int src_y);
// As blend_alpha, but source pixels with alpha 0 are skipped and the destination's alpha becomes
// the larger of the two.
void merge_alpha_max(int dst, int x, int y, int src);
// With flag 0: the destination's B, G and R become (B + G + R) / 3 of the source; A stays. With
// any other flag nothing happens.
void copy_grey(int dst, int x, int y, int flag, int src);
// Per pixel the weight is the mask's first byte (B); 0 leaves the pixel, otherwise all four
// channels are blended. The three pictures should have one size; only their common area is used.
void blend_by_mask(int dst, int src, int mask);
// Corners in any order; x2 and y2 exclusive; clipped to the picture. value is 0xAARRGGBB.
void fill_rect(int image, int x1, int y1, int x2, int y2, uint32_t value);
// The one-pixel border of the (ordered, clipped) rectangle.
void frame_rect(int image, int x1, int y1, int x2, int y2, uint32_t value);
// A new picture with the same pixels; without alpha every A of the copy is 255. -1 on failure.
int copy_image(int image, bool with_alpha);
// Plain copy of the rectangle x1,y1-x2,y2 (exclusive) of src to (dx, dy) of dst, clipped.
void copy_rect(int src, int dst, int x1, int y1, int x2, int y2, int dx, int dy);

// --- on plain buffers ----------------------------------------------------------------------------

void blend_alpha(const PixelBuffer& dst, int x, int y, const PixelBuffer& src);
void blend_alpha_rect(const PixelBuffer& dst, int x, int y, int width, int height, const PixelBuffer& src,
                      int src_x, int src_y);
void merge_alpha_max(const PixelBuffer& dst, int x, int y, const PixelBuffer& src);
void copy_grey(const PixelBuffer& dst, int x, int y, int flag, const PixelBuffer& src);
void blend_by_mask(const PixelBuffer& dst, const PixelBuffer& src, const PixelBuffer& mask);
void fill_rect(const PixelBuffer& image, int x1, int y1, int x2, int y2, uint32_t value);
void frame_rect(const PixelBuffer& image, int x1, int y1, int x2, int y2, uint32_t value);

// --- one row of n pixels (vector forms, and the scalar forms they must equal) --------------------

void blend_alpha_row(uint8_t* dst, const uint8_t* src, int n);
void blend_alpha_row_scalar(uint8_t* dst, const uint8_t* src, int n);
void merge_alpha_max_row(uint8_t* dst, const uint8_t* src, int n);
void merge_alpha_max_row_scalar(uint8_t* dst, const uint8_t* src, int n);
void blend_by_mask_row(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int n);
void blend_by_mask_row_scalar(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int n);
void copy_grey_row(uint8_t* dst, const uint8_t* src, int n);

}  // namespace vela
