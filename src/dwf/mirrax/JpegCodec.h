#pragma once
// JPEG coding of the image records' RGB planes through libjpeg, on memory-resident source
// and destination managers. libjpeg reports fatal errors by jumping out of the library;
// these functions keep that jump inside themselves, own nothing C++, and return non-zero
// instead, so a corrupt JPEG never ends the process or skips a destructor.
struct ImageWorkArea;

namespace tk_jpeg {

// Codes width x height RGB pixels (3 bytes each, rows one after another) at quality into
// area, which is resized to width x height bytes (at least 4096) and grown as the coder
// needs; afterwards its used size is the JPEG's length and at least 256 bytes stay free.
// 0 on success, 1 on a libjpeg failure or when memory runs out.
int compress_rgb(const unsigned char* rgb, int width, int height, int quality, ImageWorkArea* area);

// Decodes the JPEG of size bytes at data into pixels (width x height x 3 bytes, rows one
// after another), which grows with the rows decoded, so that data that ends early never
// costs the whole picture; on success its size and used are the picture's bytes. Fails
// (returns 1; pixels then holds what was decoded, to be freed by the caller) when the JPEG
// is corrupt or truncated, its size or component count differs from width, height and 3,
// or memory runs out.
int decompress_rgb(const unsigned char* data, int size, int width, int height,
                   ImageWorkArea* pixels);

// Reads the JPEG header of size bytes at data into width and height; 1 when the header
// cannot be read or the picture does not have 3 components, else 0.
int read_header(const unsigned char* data, int size, int* width, int* height);

}  // namespace tk_jpeg
