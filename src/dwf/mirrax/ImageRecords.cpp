/*
 * Reads and writes image records, whose pixels travel raw, run-length coded (one-byte format 0),
 * JPEG coded (three-byte format 2, or four-byte formats 3 and 4 split into a JPEG colour plane and
 * an alpha plane), or are replaced by a reference name. Two ImageWorkArea buffers hold coded
 * bytes: area 0 the main data, area 1 the alpha plane. Write and Read are resumable stage machines
 * over m_stage: a stage advances only after its field went through, so a call after Pending
 * resumes at the same field. Write codes the pixels at stage 6 unless SetData handed them over
 * already coded. Read sizes nothing from the header alone and decodes through decompress_image
 * once the coded data, and any alpha plane, is in.
 */
#include "dwf/mirrax/ImageRecords.h"

#include <cstring>
#include <new>

#include "dwf/mirrax/ArrayReading.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"
#include "dwf/mirrax/JpegCodec.h"

namespace {

constexpr StreamStatus Ok = StreamStatus::Ok;

// Formats 3 and 4 are the four-byte pictures that take the JPEG colour plus alpha-plane path;
// format 4 has its first and third channels swapped against format 3.
bool is_rgba(int format) {
    return format == 3 || format == 4;
}

// Longest run-length code of n bytes: all literals, one control byte per 127.
long long rle_bound(long long n) {
    // Example: 254 bytes with no repeats code as two chunks of 127, each after one control byte,
    // giving 256; the bound gives 254 + 2 + 1 = 257.
    return n + n / 127 + 1;
}

// Longest JPEG the record accepts for a width x height picture: six bytes per pixel of the
// 16-pixel padded picture covers the coder's worst case, and the allowance covers headers
// and marker segments of JPEG files handed over whole.
long long jpeg_bound(long long width, long long height) {
    // Example: a 100 x 50 picture pads to 112 x 64, so the bound is 112 * 64 * 6 + 1048576 =
    // 1091584 bytes.
    return ((width + 15) & ~15LL) * ((height + 15) & ~15LL) * 6 + (1 << 20);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// ImageWorkArea

bool ImageWorkArea::Resize(int n) {
    // Keeps the first min(n, size) bytes; n of 0 frees the buffer and leaves data null. A failed
    // allocation returns false with the old buffer and size untouched, and `used` is never changed
    // here.
    if (n < 0) return false;
    if (n == size) return true;
    unsigned char* grown = nullptr;
    if (n > 0) {
        grown = new (std::nothrow) unsigned char[(size_t)n];
        if (!grown) return false;
        int keep = n < size ? n : size;
        if (keep > 0) std::memcpy(grown, data, (size_t)keep);
    }
    delete[] data;
    data = grown;
    size = n;
    return true;
}

bool ImageWorkArea::Grow(int n) {
    // The sum is taken in 64 bits, so a growth that would pass the largest int is refused instead
    // of wrapping.
    if (n < 0 || (long long)size + n > 0x7FFFFFFF) return false;
    return Resize(size + n);
}

// Also clears `used`, so a freed area reads as holding no coded data.
void ImageWorkArea::Free() {
    delete[] data;
    data = nullptr;
    size = 0;
    used = 0;
}

// ---------------------------------------------------------------------------------------
// TK_Image: set-up

TK_Image::TK_Image() : BBaseOpcodeHandler(TKE_Image) {
    Reset();
}

TK_Image::~TK_Image() {
    // Both work areas and the three owned arrays are released; nothing else owns them.
    m_work_area[0].Free();
    m_work_area[1].Free();
    delete[] m_bytes;
    delete[] Name;
    delete[] m_reference;
}

// Returns the record to its unset state: Size -1 makes pixel_bytes report -1 until a size is set,
// and an unset data compression means no data counts as precoded in Write.
void TK_Image::Reset() {
    m_work_area[0].Free();
    m_work_area[1].Free();
    delete[] m_bytes;
    m_bytes = nullptr;
    m_bytes_size = 0;
    delete[] Name;
    Name = nullptr;
    Name_Length = 0;
    delete[] m_reference;
    m_reference = nullptr;
    m_reference_length = 0;
    Position[0] = Position[1] = Position[2] = 0.0f;
    Size[0] = Size[1] = -1;
    m_format = Format_Unset;
    Format_Options = 0;
    Compression = Compression_None;
    m_data_compression = Compression_Unset;
    m_format_byte = 0;
    m_alpha_format = 0;
    BBaseOpcodeHandler::Reset();
}

int TK_Image::bytes_per_pixel(int format) {
    // Indexed by format: format 0 takes 1 byte, 1 takes 2, 2 takes 3, and 3 to 5 take 4; any other
    // value gives 0, which callers treat as a bad format.
    static const int table[6] = {1, 2, 3, 4, 4, 4};
    return format >= 0 && format < 6 ? table[format] : 0;
}

long long TK_Image::pixel_bytes() const {
    int bpp = bytes_per_pixel(m_format);
    if (bpp == 0 || Size[0] < 0 || Size[1] < 0) return -1;
    // Any picture whose bytes a 32-bit length can count may be written; the reader alone
    // bounds what it accepts (Max_Pixels). Width x height always fits 64 bits, the bytes per
    // pixel join only below that 32-bit bound.
    const long long pixels = (long long)Size[0] * Size[1];
    // Example: 30000 x 20000 is 600000000 pixels; at 4 bytes per pixel the limit is 2147483647 / 4
    // = 536870911 pixels, so -1 is returned.
    if (pixels > 0x7FFFFFFF / bpp) return -1;
    return pixels * bpp;
}

bool TK_Image::known_combination() const {
    // The combinations the coders and decoders handle; raw data and a reference go with any
    // format.
    return Compression == Compression_None || Compression == Compression_Reference ||
           (Compression == Compression_RLE && m_format == 0) ||
           (Compression == Compression_JPEG && (m_format == 2 || is_rgba(m_format)));
}

long long TK_Image::data_length_bound() const {
    // Run-length code exists only for one-byte format 0, so the pixel count is the plane's byte
    // count; every other coded case is JPEG.
    return Compression == Compression_RLE ? rle_bound((long long)Size[0] * Size[1])
                                          : jpeg_bound(Size[0], Size[1]);
}

long long TK_Image::alpha_length_bound() const {
    // The alpha plane is one byte per pixel and always run-length coded when it is not constant.
    return rle_bound((long long)Size[0] * Size[1]);
}

// A null `data` leaves a zeroed buffer of `size` bytes and keeps the earlier data compression.
// With data, its compression is recorded; JPEG or run-length data is also copied into work area 0,
// so Write sends it as it stands when Compression matches.
bool TK_Image::SetData(int size, const unsigned char* data, unsigned char data_compression) {
    if (size < 0) return false;
    unsigned char* bytes = new (std::nothrow) unsigned char[(size_t)size + 1]();
    if (!bytes) return false;
    delete[] m_bytes;
    m_bytes = bytes;
    m_bytes_size = size;
    if (!data) return true;
    if (size > 0) std::memcpy(m_bytes, data, (size_t)size);
    m_data_compression = data_compression;
    // Data already in the record's compression is written from work area 0 as it stands;
    // run-length code goes there too, or a record of it would carry no data at all.
    if (data_compression == Compression_JPEG || data_compression == Compression_RLE) {
        if (!m_work_area[0].Resize(size)) return false;
        if (size > 0) std::memcpy(m_work_area[0].data, data, (size_t)size);
        m_work_area[0].used = size;
        // If the header cannot be read, Compression, format and Size keep their earlier values.
        if (data_compression == Compression_JPEG) read_jpeg_header();
    }
    return true;
}

// Returns 0 once the JPEG header gave a size, and 1 otherwise; success forces three-byte format 2
// and JPEG compression.
int TK_Image::read_jpeg_header() {
    int width = 0, height = 0;
    if (tk_jpeg::read_header(m_work_area[0].data, m_work_area[0].used, &width, &height) != 0)
        return 1;
    Compression = Compression_JPEG;
    m_format = 2;
    Size[0] = width;
    Size[1] = height;
    return 0;
}

// A null name clears it; both paths then bring the Name_Option bit in line with whether a name
// remains.
bool TK_Image::SetName(const char* name) {
    if (!name)
        tk_record::release_text(Name_Length, Name);
    else if (!tk_record::copy_text(Name_Length, Name, name, 0x7FFFFFFF))
        return false;
    set_name_option();
    return true;
}

bool TK_Image::SetNameLength(int length) {
    if (!tk_record::replace_text(Name_Length, Name, length)) return false;
    set_name_option();
    return true;
}

// Name_Option is set exactly when a non-empty name is held; Write derives its own format byte the
// same way.
void TK_Image::set_name_option() {
    if (Name_Length > 0)
        Format_Options |= Name_Option;
    else
        Format_Options &= (unsigned char)~Name_Option;
}

bool TK_Image::SetReference(const char* reference) {
    if (!reference) {
        tk_record::release_text(m_reference_length, m_reference);
        return true;
    }
    // Any length up to the largest int is accepted here; Write refuses a reference longer than
    // Max_Reference.
    return tk_record::copy_text(m_reference_length, m_reference, reference, 0x7FFFFFFF);
}

bool TK_Image::SetReferenceLength(int length) {
    return tk_record::replace_text(m_reference_length, m_reference, length);
}

TK_Status TK_Image::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    *handler = new (std::nothrow) TK_Image();
    if (!*handler) return tk.Error("memory allocation inTK_Image::clone failed");
    return Ok;
}

// ---------------------------------------------------------------------------------------
// TK_Image: coding

bool TK_Image::rle_encode(const unsigned char* in, int n, ImageWorkArea& area) {
    // Code format: a control byte k from 1 to 127 is followed by k literal bytes; a control read
    // as signed c of 0 or below is followed by one byte repeated 3 - c times. The area starts at n
    // / 4 bytes and grows 4096 at a time.
    area.used = 0;
    if (!area.Resize(n / 4)) return false;
    bool ok = true;
    auto put = [&](unsigned char byte) {
        if (!ok) return;
        if (area.used >= area.size && !area.Grow(4096)) {
            ok = false;
            return;
        }
        area.data[area.used++] = byte;
    };
    int literal_start = 0;
    auto flush_literals = [&](int end) {
        while (literal_start < end && ok) {
            // Example: 300 literal bytes go out as 127, 127 and 46, each after its own control
            // byte.
            int k = end - literal_start < 127 ? end - literal_start : 127;
            put((unsigned char)k);
            for (int i = 0; i < k; ++i) put(in[literal_start + i]);
            literal_start += k;
        }
    };
    int position = 0;
    while (position < n && ok) {
        int run_end = position + 1;
        while (run_end < n && in[run_end] == in[position]) ++run_end;
        int length = run_end - position;
        // Repeats of 3 or fewer stay in the literal stretch; from 4 on, two code bytes beat the
        // repeat itself.
        if (length >= 4) {
            flush_literals(position);
            // Chunks of at most 131; 132 to 134 split as 128 and the rest, so that the
            // last chunk is still a repeat of at least 4.
            for (int k = length; k > 0 && ok;) {
                // Example: a run of 133 goes out as 128 then 5, since 131 then 2 would leave a
                // remainder too short for a run code; a run of 135 goes out as 131 then 4.
                int take = k > 131 ? (k <= 134 ? 128 : 131) : k;
                // The control is 3 - take as a signed byte: a run of 4 stores -1, a run of 131
                // stores -128.
                put((unsigned char)(signed char)(3 - take));
                put(in[position]);
                k -= take;
            }
            literal_start = run_end;
        }
        position = run_end;
    }
    flush_literals(n);
    // A code cut short by a failed allocation must never pass for a complete one.
    if (!ok) area.used = 0;
    // True only for a complete code strictly shorter than the input; a complete but longer code
    // returns false yet keeps its bytes in the area.
    return ok && area.used < n;
}

// Reverses rle_encode. Each control is checked against both the code left and the output left, and
// the output must come out exactly n bytes long, or an error is returned.
TK_Status TK_Image::rle_decode(BStreamFileToolkit& tk, const ImageWorkArea& area,
                               unsigned char* out, int n) {
    const unsigned char* in = area.data;
    const int length = area.used;
    int position = 0, filled = 0;
    while (position < length) {
        int control = (signed char)in[position++];
        if (control >= 1) {
            if (length - position < control) return tk.Error("RLE literal data exhausted");
            if (n - filled < control) return tk.Error("RLE literal output overflow");
            std::memcpy(out + filled, in + position, (size_t)control);
            position += control;
            filled += control;
        } else {
            // Example: control 0 repeats 3 times, control -128 repeats 131 times.
            int count = 3 - control;
            if (position >= length) return tk.Error("RLE run data exhausted");
            if (n - filled < count) return tk.Error("RLE run output overflow");
            std::memset(out + filled, in[position++], (size_t)count);
            filled += count;
        }
    }
    if (filled < n) return tk.Error("RLE did not fill image");
    return Ok;
}

// Splits the four-byte pixels into a three-byte colour plane, JPEG coded into area 0, and an alpha
// plane in area 1. A failure reports through tk.Error but returns Ok with Compression_None, so the
// record still goes out raw.
TK_Status TK_Image::compress_rgba(BStreamFileToolkit& tk) {
    const int n = Size[0] * Size[1];
    unsigned char* rgb = new (std::nothrow) unsigned char[3 * (size_t)n + 1];
    unsigned char* alpha = new (std::nothrow) unsigned char[(size_t)n + 1]();
    if (!rgb || !alpha) {
        delete[] rgb;
        delete[] alpha;
        Compression = Compression_None;
        tk.Error("-- jpeg compression failure");
        return Ok;
    }
    const bool bgra = m_format == 4;
    bool constant = true;
    for (int i = 0; i < n; ++i) {
        const unsigned char* p = m_bytes + 4 * (size_t)i;
        rgb[3 * (size_t)i] = bgra ? p[2] : p[0];
        rgb[3 * (size_t)i + 1] = p[1];
        rgb[3 * (size_t)i + 2] = bgra ? p[0] : p[2];
        alpha[i] = p[3];
        // The plane is constant only if every pixel's alpha equals the first pixel's.
        if (p[3] != m_bytes[3]) constant = false;
    }
    ImageWorkArea& alpha_area = m_work_area[1];
    bool ok = true;
    if (constant) {
        ok = alpha_area.Resize(1);
        if (ok) {
            alpha_area.data[0] = alpha[0];
            alpha_area.used = 1;
        }
    } else {
        // The alpha code stays even when it is not smaller than the plane.
        rle_encode(alpha, n, alpha_area);
        // Any code at all is kept, shorter or not; only an empty area, as after a failed
        // allocation, counts as failure.
        ok = alpha_area.used > 0;
    }
    Compression = Compression_JPEG;
    if (!ok ||
        tk_jpeg::compress_rgb(rgb, Size[0], Size[1], tk.GetJpegQuality(), &m_work_area[0]) != 0) {
        m_work_area[0].used = 0;
        alpha_area.used = 0;
        Compression = Compression_None;
        tk.Error("-- jpeg compression failure");
    } else {
        // This path is only taken for a target version of at least 1340 (see compress_image), and
        // the record's required version is raised to match.
        raise_required_version(1340);
    }
    delete[] rgb;
    delete[] alpha;
    return Ok;
}

// Picks the coder from Compression and format, writing into area 0 or 1 as `area` says; a
// combination without a coder, or a coder that fails or does not shrink the data, falls back to
// Compression_None.
TK_Status TK_Image::compress_image(BStreamFileToolkit& tk, int area) {
    if (tk.IsHSXMode()) return compress_image_ascii(tk);
    ImageWorkArea& work = m_work_area[area ? 1 : 0];
    const long long needed = pixel_bytes();
    // Nothing to code from: the record can only go out uncompressed (and Write refuses
    // it when the pixels are missing).
    if (needed < 0 || (needed > 0 && (!m_bytes || m_bytes_size < needed))) {
        Compression = Compression_None;
        return Ok;
    }
    if (Compression == Compression_JPEG && m_format == 2) {
        if (tk_jpeg::compress_rgb(m_bytes, Size[0], Size[1], tk.GetJpegQuality(), &work) != 0) {
            work.used = 0;
            Compression = Compression_None;
            tk.Error("-- jpeg compression failure");
        }
    } else if (Compression == Compression_RLE && m_format == 0) {
        // Run-length code that is not shorter than the plane is dropped and the pixels go out raw.
        if (!rle_encode(m_bytes, Size[0] * Size[1], work)) Compression = Compression_None;
    } else if (Compression == Compression_JPEG && is_rgba(m_format) &&
               tk.GetTargetVersion() >= 1340) {
        return compress_rgba(tk);
    } else {
        Compression = Compression_None;
    }
    return Ok;
}

// Fills the pixels for a reference record with 8 x 8 checks: format 0 gets 1 or 0, three- and
// four-byte formats get black or white with opaque alpha.
void TK_Image::fill_placeholder() {
    const int bpp = bytes_per_pixel(m_format);
    // A picture without pixels (one side 0) has nothing to fill; walking the other side,
    // which may be two billion rows long, would only stall the reader.
    if (bpp == 0 || pixel_bytes() <= 0) return;
    if (m_format == 1 || m_format == 5) {
        // No placeholder pattern for these: blank pixels.
        std::memset(m_bytes, 0, (size_t)pixel_bytes());
        return;
    }
    for (int row = 0; row < Size[1]; ++row)
        for (int column = 0; column < Size[0]; ++column) {
            unsigned char* p = m_bytes + ((size_t)row * Size[0] + column) * bpp;
            // Example: row 3, column 10 gives 0 against 1, so that pixel is unmarked (white, or 0
            // in format 0).
            bool marked = ((row >> 3) & 1) == ((column >> 3) & 1);
            if (m_format == 0) {
                p[0] = marked ? 1 : 0;
            } else {
                p[0] = p[1] = p[2] = marked ? 0 : 255;
                if (bpp == 4) p[3] = 255;
            }
        }
}

// Rebuilds four-byte pixels from the JPEG colour plane and the alpha plane. An alpha area of one
// byte is a constant plane, and an empty one gives opaque 255.
TK_Status TK_Image::decompress_rgba(BStreamFileToolkit& tk) {
    const int n = Size[0] * Size[1];
    // The colour planes first: they grow with the rows decoded, so that data which ends
    // early is found before anything of the picture's size is made.
    ImageWorkArea rgb;
    if (tk_jpeg::decompress_rgb(m_work_area[0].data, m_work_area[0].used, Size[0], Size[1], &rgb) != 0) {
        rgb.Free();
        return tk.Error("-- jpeg decompression failure");
    }
    const ImageWorkArea& alpha_area = m_work_area[1];
    // The alpha code's length is checked before 4 * n bytes of pixels are made.
    if (alpha_area.used > 1 && !rle_can_fill(alpha_area, n)) {
        rgb.Free();
        return tk.Error("RLE did not fill image");
    }
    unsigned char* alpha = new (std::nothrow) unsigned char[(size_t)n + 1];
    if (!alpha || !make_pixels(4LL * n)) {
        rgb.Free();
        delete[] alpha;
        return tk.Error("memory allocation failed in TK_Image::decompress_image");
    }
    TK_Status status = Ok;
    if (alpha_area.used > 1)
        status = rle_decode(tk, alpha_area, alpha, n);
    else
        std::memset(alpha, alpha_area.used ? alpha_area.data[0] : 255, (size_t)n);
    if (status == Ok) {
        const bool bgra = m_format == 4;
        for (int i = 0; i < n; ++i) {
            unsigned char* p = m_bytes + 4 * (size_t)i;
            const unsigned char* c = rgb.data + 3 * (size_t)i;
            p[0] = bgra ? c[2] : c[0];
            p[1] = c[1];
            p[2] = bgra ? c[0] : c[2];
            p[3] = alpha[i];
        }
    }
    rgb.Free();
    delete[] alpha;
    return status;
}

// Drops what the area held; m_progress is shared by both areas and the raw pixels, so it restarts
// for the next growing read.
void TK_Image::start_area(int area, int length) {
    m_work_area[area].Free();
    m_area_length[area] = length;
    m_area_held[area] = 0;
    m_progress = 0;
}

// Resumable: returns the stream status until all the announced bytes are held, then records that
// length as the area's size and used count.
TK_Status TK_Image::read_area(BStreamFileToolkit& tk, int area) {
    ImageWorkArea& work = m_work_area[area];
    StreamStatus status = tk_record::read_growing(*this, tk, work.data, m_area_held[area],
                                                  m_progress, m_area_length[area]);
    if (status != Ok) return status;
    m_progress = 0;
    work.size = work.used = m_area_length[area];
    return Ok;
}

bool TK_Image::rle_can_fill(const ImageWorkArea& area, long long n) {
    // Every two code bytes give at most one run of 131.
    return 131LL * ((area.used + 1) / 2) >= n;
}

// An existing buffer large enough is kept; otherwise an uninitialised one of n + 1 bytes replaces
// it. Callers pass at most pixel_bytes, which fits an int.
bool TK_Image::make_pixels(long long n) {
    if (m_bytes && m_bytes_size >= n) return true;
    delete[] m_bytes;
    m_bytes = new (std::nothrow) unsigned char[(size_t)n + 1];
    m_bytes_size = m_bytes ? (int)n : 0;
    return m_bytes != nullptr;
}

// Called by Read once the coded data is in, and usable by callers to get placeholder pixels for a
// reference record.
TK_Status TK_Image::decompress_image(BStreamFileToolkit& tk, int area) {
    const ImageWorkArea& work = m_work_area[area ? 1 : 0];
    const long long needed = pixel_bytes();
    if (needed < 0) return tk.Error("Unexpected image compression/format combination");
    // Nothing of the picture's size is made before the coded data shows it can fill it:
    // JPEG pixels grow with the rows decoded, and a run-length code must be long enough.
    if (Compression == Compression_JPEG &&
        (long long)Size[0] * Size[1] > Max_Pixels_Per_Jpeg_Byte * m_work_area[0].used)
        return tk.Error("-- jpeg decompression failure");
    if (Compression == Compression_JPEG && m_format == 2) {
        ImageWorkArea rgb;
        if (tk_jpeg::decompress_rgb(work.data, work.used, Size[0], Size[1], &rgb) != 0) {
            rgb.Free();
            return tk.Error("-- jpeg decompression failure");
        }
        delete[] m_bytes;
        // The decoded buffer is taken over as the pixels without a copy.
        m_bytes = rgb.data;
        m_bytes_size = (int)needed;
        m_progress = 0;
        return Ok;
    }
    if (Compression == Compression_JPEG && is_rgba(m_format)) return decompress_rgba(tk);
    if (Compression == Compression_RLE && m_format == 0 && !rle_can_fill(work, needed))
        return tk.Error("RLE did not fill image");
    if (!make_pixels(needed)) return tk.Error("memory allocation failed in TK_Image::Read");
    if (Compression == Compression_Reference) {
        fill_placeholder();
        return Ok;
    }
    if (Compression == Compression_RLE && m_format == 0)
        return rle_decode(tk, work, m_bytes, Size[0] * Size[1]);
    return tk.Error("Unexpected image compression/format combination");
}

// ---------------------------------------------------------------------------------------
// TK_Image: the record

TK_Status TK_Image::Write(BStreamFileToolkit& tk) {
    // These come first in text mode too: they decide what the record holds.
    if (tk.GetTargetVersion() < 1340 && is_rgba(m_format)) Compression = Compression_None;
    // A format 5 record for a target version below 1505 is dropped: nothing is written and Ok is
    // returned.
    if (tk.GetTargetVersion() < 1505 && m_format == 5) return Ok;
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status = Ok;
    // Each stage writes one field and returns without advancing on any status but Ok; m_stage -1
    // marks the record as done.
    switch (m_stage) {
        case 0: {
            // Every check comes before the opcode, so a refused image leaves no bytes.
            if (bytes_per_pixel(m_format) == 0)
                return tk.Error("bad (perhaps uninitialized) image format");
            const long long needed = pixel_bytes();
            if (needed < 0) return tk.Error("bad image size");
            if (Name_Length < 0 || Name_Length > Max_Name || (Name_Length > 0 && !Name))
                return tk.Error("image name does not fit its one-byte length");
            if (Compression == Compression_Reference &&
                (m_reference_length < 0 || m_reference_length > Max_Reference ||
                 (m_reference_length > 0 && !m_reference)))
                return tk.Error("image reference does not fit its 16-bit length");
            // Raw pixels are needed unless the data came in the compression to be written.
            const bool precoded =
                Compression != Compression_None && Compression == m_data_compression;
            if (Compression != Compression_Reference && !precoded &&
                (needed > 0 && (!m_bytes || m_bytes_size < needed)))
                return tk.Error("image pixels missing or too short");
            // Low nibble is the format, high nibble the options, with Name_Option recomputed from
            // the name actually held.
            m_format_byte = (unsigned char)((m_format & 0x0F) | (Format_Options & 0xF0));
            if (Name_Length > 0)
                m_format_byte |= Name_Option;
            else
                m_format_byte &= (unsigned char)~Name_Option;
            // Below target version 1001 the explicit size is dropped, so stages 12 and 13 write
            // nothing.
            if (tk.GetTargetVersion() < 1001) m_format_byte &= (unsigned char)~Explicit_Size_Option;
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
        }
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, Position, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, m_format_byte)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            // One byte of length; stage 0 already refused names longer than Max_Name.
            if ((m_format_byte & Name_Option) &&
                (status = PutData(tk, (unsigned char)Name_Length)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            if ((m_format_byte & Name_Option) && (status = PutData(tk, Name, Name_Length)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 5:
            if ((status = PutData(tk, Size, 2)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 6:
            // A retry after Pending codes again from an empty work area.
            if (Compression != Compression_None && Compression != Compression_Reference &&
                Compression != m_data_compression)
                compress_image(tk, 0);
            // compress_image may have fallen back to Compression_None, so the byte written is the
            // final choice.
            if ((status = PutData(tk, Compression)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 7:
            // The length field is 16 bits for a reference, an int for coded data, and absent for
            // raw pixels.
            if (Compression == Compression_Reference)
                status = PutData(tk, (unsigned short)m_reference_length);
            else if (Compression != Compression_None)
                status = PutData(tk, m_work_area[0].used);
            if (status != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 8:
            if (Compression == Compression_Reference)
                status = PutData(tk, m_reference, m_reference_length);
            else if (Compression == Compression_None)
                status = PutData(tk, m_bytes, (int)pixel_bytes());
            else
                status = PutData(tk, m_work_area[0].data, m_work_area[0].used);
            if (status != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 9:
            if (has_alpha_plane()) {
                // A one-byte alpha area is a constant plane: format 0, no length follows, and
                // stage 11 writes that single byte.
                m_alpha_format = m_work_area[1].used == 1 ? 0 : 1;
                if ((status = PutData(tk, m_alpha_format)) != Ok) return status;
            }
            m_stage++;
            [[fallthrough]];
        case 10:
            if (has_alpha_plane() && m_alpha_format != 0 &&
                (status = PutData(tk, m_work_area[1].used)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 11:
            if (has_alpha_plane() &&
                (status = PutData(tk, m_work_area[1].data, m_work_area[1].used)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 12:
            if (m_format_byte & Explicit_Size_Option) {
                if ((status = PutData(tk, Explicit_Size, 2)) != Ok) return status;
                // Explicit size needs target version 1001 or later, so the record's required
                // version is raised.
                raise_required_version(1001);
            }
            m_stage++;
            [[fallthrough]];
        case 13:
            if ((m_format_byte & Explicit_Size_Option) &&
                (status = PutData(tk, Explicit_Units, 2)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 14:
            // Keys are tagged last, when needs_tag asks for it; only then is the handler marked
            // done.
            if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Image::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status = Ok;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, Position, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, m_format_byte)) != Ok) return status;
            // The format byte splits as Write built it: low nibble format, high nibble options.
            m_format = m_format_byte & 0x0F;
            Format_Options = m_format_byte & 0xF0;
            // An unknown format is refused before any name or size is read.
            if (bytes_per_pixel(m_format) == 0) return tk.Error("bad image format");
            m_stage++;
            [[fallthrough]];
        case 2:
            if (m_format_byte & Name_Option) {
                unsigned char length = 0;
                if ((status = GetData(tk, length)) != Ok) return status;
                // The name length is one byte, so at most 255 characters.
                if (!SetNameLength(length))
                    return tk.Error("memory allocation failed in TK_Image::Read");
            }
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((m_format_byte & Name_Option) && (status = GetData(tk, Name, Name_Length)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 4: {
            if ((status = GetData(tk, Size, 2)) != Ok) return status;
            const long long needed = pixel_bytes();
            // Max_Pixels bounds the picture before anything of its size is made.
            if (needed < 0 || (long long)Size[0] * Size[1] > Max_Pixels)
                return tk.Error("bad image size");
            // Nothing is sized from the header alone: raw pixels grow as they arrive, and
            // decoded pixels are made once the coded data is in.
            delete[] m_bytes;
            m_bytes = nullptr;
            m_bytes_size = 0;
            m_bytes_held = 0;
            m_progress = 0;
            m_stage++;
        }
            [[fallthrough]];
        case 5:
            if ((status = GetData(tk, Compression)) != Ok) return status;
            // Refused before any data is sized: the decoders know no other combination.
            if (!known_combination())
                return tk.Error("Unexpected image compression/format combination");
            m_stage++;
            [[fallthrough]];
        case 6:
            if (Compression == Compression_Reference) {
                unsigned short length = 0;
                if ((status = GetData(tk, length)) != Ok) return status;
                if (!SetReferenceLength(length))
                    return tk.Error("memory allocation failed in TK_Image::Read");
            } else if (Compression != Compression_None) {
                int length = 0;
                if ((status = GetData(tk, length)) != Ok) return status;
                // The announced length must fit the worst-case code: a 100 x 100 run-length plane
                // allows 10000 + 78 + 1 = 10079 bytes.
                if ((status = check_stream_count(tk, length, "bad image data length",
                                                 (unsigned long long)data_length_bound())) != Ok)
                    return status;
                start_area(0, length);
            }
            m_stage++;
            [[fallthrough]];
        case 7:
            if (Compression == Compression_Reference) {
                // The record carries a name, not pixels: nothing is made for it here, so its
                // cost stays that of its bytes. A caller that wants pixels asks for the
                // placeholder through decompress_image.
                if ((status = GetData(tk, m_reference, m_reference_length)) != Ok) return status;
                m_stage++;
            } else if (Compression == Compression_None) {
                // Raw pixels grow as they arrive, up to exactly pixel_bytes.
                if ((status = tk_record::read_growing(*this, tk, m_bytes, m_bytes_held, m_progress,
                                                      pixel_bytes(), 1)) != Ok)
                    return status;
                m_progress = 0;
                m_bytes_size = (int)pixel_bytes();
                m_stage++;
            } else {
                if ((status = read_area(tk, 0)) != Ok) return status;
                m_stage++;
                // An RGBA image is decoded once its alpha plane is in too.
                if (!has_alpha_plane() && (status = decompress_image(tk, 0)) != Ok) return status;
            }
            [[fallthrough]];
        case 8:
            if (has_alpha_plane()) {
                if ((status = GetData(tk, m_alpha_format)) != Ok) return status;
                // A constant alpha plane is one byte.
                start_area(1, m_alpha_format == 0 ? 1 : 0);
            }
            m_stage++;
            [[fallthrough]];
        case 9:
            if (has_alpha_plane() && m_alpha_format != 0) {
                int length = 0;
                if ((status = GetData(tk, length)) != Ok) return status;
                // An empty alpha code would leave the picture undecoded.
                if (length == 0) return tk.Error("bad image alpha length");
                if ((status = check_stream_count(tk, length, "bad image alpha length",
                                                 (unsigned long long)alpha_length_bound())) != Ok)
                    return status;
                start_area(1, length);
            }
            m_stage++;
            [[fallthrough]];
        case 10:
            if (has_alpha_plane()) {
                // The stage moves on before decoding, so the alpha plane is never read twice.
                if ((status = read_area(tk, 1)) != Ok) return status;
                m_stage++;
                if ((status = decompress_image(tk, 0)) != Ok) return status;
            } else {
                m_stage++;
            }
            [[fallthrough]];
        case 11:
            if ((m_format_byte & Explicit_Size_Option) &&
                (status = GetData(tk, Explicit_Size, 2)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 12:
            if ((m_format_byte & Explicit_Size_Option) &&
                (status = GetData(tk, Explicit_Units, 2)) != Ok)
                return status;
            // Done: the next call on this handler starts no stage but falls to the error branch
            // until it is reset.
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}
