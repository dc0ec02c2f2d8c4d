#pragma once
// The image record ('i'): a raster image placed at a point, carried uncompressed,
// run-length coded, JPEG coded, or by reference to data held elsewhere.
#include "dwf/mirrax/BOpcodeHandler.h"

class BStreamFileToolkit;

// A growable byte block for the compressed forms of an image. It owns its data but frees
// it only through Free (its owner's destructor calls it), so it stays a plain struct that
// the JPEG coder can use across libjpeg's error jump.
struct ImageWorkArea {
    unsigned char* data = nullptr;
    int size = 0;  // allocated bytes
    int used = 0;  // bytes of content

    // Makes the allocated size exactly n, keeping the common prefix (used is untouched);
    // false when n is negative or memory runs out (the area is then unchanged).
    bool Resize(int n);
    // Resizes to the allocated size plus n.
    bool Grow(int n);
    void Free();
};

// The Image record. Pixel formats (bytes per pixel): 0 one byte (the only run-length
// coded one), 1 two bytes, 2 RGB (JPEG), 3 RGBA and 4 BGRA (JPEG plus an alpha plane from
// version 1340), 5 four bytes (from version 1505).
class TK_Image : public BBaseOpcodeHandler {
public:
    // Compression codes.
    enum : unsigned char {
        Compression_None = 0,
        Compression_RLE = 1,
        Compression_JPEG = 2,
        Compression_Reference = 99,
    };
    // Format_Options bits (the high nibble of the format byte).
    enum : unsigned char {
        Explicit_Size_Option = 0x10,
        Name_Option = 0x80,
    };
    static constexpr unsigned char Format_Unset = 255;
    static constexpr unsigned char Compression_Unset = 255;
    static constexpr int Max_Name = 255;         // one-byte length
    static constexpr int Max_Reference = 65535;  // 16-bit length
    // Most pixels a record read may have (width x height); larger sizes fail the read.
    // Writing takes any size whose bytes a 32-bit length can count.
    static constexpr long long Max_Pixels = 0x1000000;
    // Most pixels a byte of JPEG data may stand for when read. Three Huffman-coded
    // components take at least a bit per 8 x 8 block, well under this; a header over a
    // scan that ends early (which the decoder pads out) or an arithmetic-coded run of
    // empty blocks would otherwise make megabytes of a few bytes.
    static constexpr long long Max_Pixels_Per_Jpeg_Byte = 512;

    TK_Image();
    ~TK_Image() override;

    // Rejects unknown formats, negative or oversized images, data lengths beyond what the
    // image can need, and JPEG data whose size differs from the record's. An image by
    // reference reads back with no pixels (GetBytesSize 0); decompress_image makes them.
    TK_Status Read(BStreamFileToolkit& tk) override;
    // Fails before any byte when the format is unset or unknown, the size negative or too
    // large, the name or reference too long for its length field, or the pixels missing.
    TK_Status Write(BStreamFileToolkit& tk) override;
    // Frees pixels, name, reference and work areas; size -1, format and data compression
    // unset. Explicit_Size and Explicit_Units are kept.
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // Replaces the pixel array by size bytes, copied from data when given, and records
    // the compression they are in. Run-length and JPEG data (compressions 1 and 2) also go
    // to work area 0, and a JPEG's header sets Compression 2, format 2, width and height
    // (left as they were when the header cannot be read or the JPEG is not a three-component
    // picture). False when size is negative or memory runs out.
    bool SetData(int size, const unsigned char* data = nullptr,
                 unsigned char data_compression = Compression_None);
    // Null clears the name; option 0x80 follows whether a name is set. False when memory
    // runs out.
    bool SetName(const char* name);
    // A zero-filled name of n characters for a reader.
    bool SetNameLength(int length);
    bool SetReference(const char* reference);
    bool SetReferenceLength(int length);

    const unsigned char* GetBytes() const { return m_bytes; }
    int GetBytesSize() const { return m_bytes_size; }
    const char* GetName() const { return Name; }
    const char* GetReference() const { return m_reference; }
    int GetReferenceLength() const { return m_reference_length; }
    unsigned char GetFormat() const { return m_format; }
    void SetFormat(unsigned char format) { m_format = format; }
    unsigned char GetDataCompression() const { return m_data_compression; }
    const ImageWorkArea& GetWorkArea(int area) const { return m_work_area[area ? 1 : 0]; }
    // Bytes per pixel of a format, 0 for an unknown one.
    static int bytes_per_pixel(int format);

    // Codes the pixels for writing into work area area (0 image, 1 alpha plane), which
    // may change Compression; always Ok.
    TK_Status compress_image(BStreamFileToolkit& tk, int area = 0);
    // Decodes work area area into the pixel array; for an image by reference it makes the
    // checkerboard placeholder of the announced size, on request only.
    TK_Status decompress_image(BStreamFileToolkit& tk, int area = 0);
    // The text form's coding step: text streams carry raw pixels.
    TK_Status compress_image_ascii(BStreamFileToolkit& tk);
    // Reads the JPEG header in work area 0 into width and height; 1 when it cannot be read
    // or the picture does not have 3 components, else 0.
    int read_jpeg_header();

    float Position[3] = {};
    int Size[2] = {-1, -1};  // width, height in pixels
    int Name_Length = 0;
    char* Name = nullptr;  // owned, zero-terminated
    unsigned char Format_Options = 0;
    unsigned char Compression = Compression_None;
    float Explicit_Size[2] = {};
    unsigned char Explicit_Units[2] = {};

private:
    // Keeps the name bit of the format options in step with the name's length.
    void set_name_option();
    // An RGBA or BGRA image in JPEG form, which carries its alpha plane separately.
    bool has_alpha_plane() const {
        return Compression == Compression_JPEG && (m_format == 3 || m_format == 4);
    }
    // Pixel bytes the record's format and size call for (-1 when they are invalid).
    long long pixel_bytes() const;
    // Whether the decoders know the compression for the format.
    bool known_combination() const;
    // Longest coded data and alpha code the readers accept for the record's size.
    long long data_length_bound() const;
    long long alpha_length_bound() const;
    // Run-length coding of the one-byte-per-pixel data into area; false when the code
    // would not be smaller than the data (or memory ran out).
    bool rle_encode(const unsigned char* data, int n, ImageWorkArea& area);
    TK_Status rle_decode(BStreamFileToolkit& tk, const ImageWorkArea& area, unsigned char* out,
                         int n);
    // Whether a run-length code as long as area's can yield n bytes at all.
    static bool rle_can_fill(const ImageWorkArea& area, long long n);
    // A pixel array of at least n bytes (the one held when it is large enough).
    bool make_pixels(long long n);
    TK_Status compress_rgba(BStreamFileToolkit& tk);
    TK_Status decompress_rgba(BStreamFileToolkit& tk);
    void fill_placeholder();
    // Starts reading length bytes into work area area, which grows as they arrive.
    void start_area(int area, int length);
    // Reads the bytes start_area announced; the area's size and used are then that length.
    TK_Status read_area(BStreamFileToolkit& tk, int area);

    unsigned char* m_bytes = nullptr;  // owned pixel array (or JPEG bytes after SetData)
    int m_bytes_size = 0;
    char* m_reference = nullptr;  // owned, zero-terminated
    int m_reference_length = 0;
    unsigned char m_format = Format_Unset;
    unsigned char m_data_compression = Compression_Unset;
    unsigned char m_format_byte = 0;   // the format byte as written or read
    unsigned char m_alpha_format = 0;  // 0 constant alpha byte, otherwise run-length coded
    ImageWorkArea m_work_area[2];
    // While reading: the bytes the record announces for each work area, and what the
    // pixel array and the work areas hold as they grow with the bytes that arrive.
    int m_area_length[2] = {0, 0};
    int m_area_held[2] = {0, 0};
    int m_bytes_held = 0;
};
