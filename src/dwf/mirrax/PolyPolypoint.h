#pragma once
// The multi-polyline record (0x10 PolyPolyline): several polylines sharing one point array,
// each taking the next run of points. Coordinates constant within every polyline are
// stored once per polyline, once for all, or not at all; the rest are written raw,
// quantised or as line-extension residuals.
#include "dwf/mirrax/BOpcodeHandler.h"

// Handler of the PolyPolyline record.
class TK_PolyPolypoint : public BBaseOpcodeHandler {
public:
    // Suboption bits.
    enum : unsigned short {
        TKPP_COMPRESSED = 0x0001,           // a scheme byte follows the lengths
        TKPP_EXPLICIT_PRIMITIVE_COUNT = 0x0002,
        TKPP_ONE_PRIMITIVE_ONLY = 0x0004,   // no lengths: one polyline of every point
        TKPP_GLOBAL_QUANTIZATION = 0x0008,  // the box is the toolkit's world box
        TKPP_X_2D_MASK = 0x0300,            // x sharing: 0x0100 zero, 0x0200 one for all, 0x0300 one per polyline
        TKPP_Y_2D_MASK = 0x0C00,
        TKPP_Z_2D_MASK = 0x3000,
    };
    // Point schemes.
    enum : unsigned char { Scheme_Quantized = 1, Scheme_Raw = 4, Scheme_Line_Extend = 6 };

    explicit TK_PolyPolypoint(int opcode = TKE_PolyPolyline);
    ~TK_PolyPolypoint() override;

    StreamStatus Read(BStreamFileToolkit& tk) override;
    // Writes nothing before target version 702. Leaves the points in the shared form:
    // fill them again before writing the same record twice.
    StreamStatus Write(BStreamFileToolkit& tk) override;
    // Appends one "no key" last key per polyline.
    StreamStatus Execute(BStreamFileToolkit& tk) override;
    // Counts back to 0, dimensions 3, box zero, scheme raw; the arrays stay for reuse.
    void Reset() override;
    StreamStatus clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);

    // Sets the point count and copies count xyz points when given; 1 when memory runs out.
    int set_points(int count, const float* points = nullptr);
    // Sets the polyline count and copies their lengths when given; 1 when memory runs out.
    int set_lengths(int count, const int* lengths = nullptr);
    // Derives the polyline count from the lengths when it is not set yet; the lengths must
    // add up to the point count.
    StreamStatus validate_lengths(BStreamFileToolkit& tk);

    int GetPointCount() const { return m_point_count; }
    const float* GetPoints() const { return m_points; }
    int GetPrimitiveCount() const { return m_primitive_count; }
    const int* GetLengths() const { return m_lengths; }
    unsigned short GetSuboptions() const { return m_suboptions; }
    void SetSuboptions(unsigned short options) { m_suboptions = options; }
    unsigned char GetCompressionScheme() const { return m_compression_scheme; }
    void SetCompressionScheme(unsigned char scheme) { m_compression_scheme = scheme; }
    int GetDimensions() const { return m_dimensions; }

protected:
    // Sharing codes for the axes whose coordinate is constant within every polyline.
    void find_shared_coordinates();
    StreamStatus figure_m_points_num_floats(BStreamFileToolkit& tk);
    // Reading: points without a coordinate of their own (every axis stored once for all or
    // once per polyline) are made from a few stored values; beyond one per polyline (which
    // has its length field) no byte carries them. At most TK_Max_Unbacked_Points_Per_Record
    // such points in a record and the toolkit's allowance in a stream; more are refused.
    StreamStatus check_unbacked_points(BStreamFileToolkit& tk);
    // Writing: when the shared form would leave more points without a coordinate of their
    // own than a reader takes (counted against the toolkit's allowance as a reader counts
    // them), x stays per point, so that every stream written reads back.
    void keep_points_readable(BStreamFileToolkit& tk);
    // Builds the shared-coordinate form of the points, and undoes it after reading.
    StreamStatus mangle(BStreamFileToolkit& tk);
    StreamStatus unmangle(BStreamFileToolkit& tk);
    StreamStatus process_line_extend(BStreamFileToolkit& tk);
    StreamStatus decode_line_extend(BStreamFileToolkit& tk, float* out);
    StreamStatus write_compressed_points(BStreamFileToolkit& tk);
    StreamStatus read_compressed_points(BStreamFileToolkit& tk);
    StreamStatus write_trivial_leftovers(BStreamFileToolkit& tk);
    StreamStatus read_trivial_points(BStreamFileToolkit& tk);
    bool grow_lengths(int needed);
    bool reserve_workspace(long long size);
    // Reads length bytes into the workspace as they arrive (cursor m_progress).
    StreamStatus read_workspace(BStreamFileToolkit& tk, int length);
    int axis_code(int axis) const { return (m_suboptions >> (8 + 2 * axis)) & 3; }

    int m_point_count = 0;
    int m_points_allocated = 0;
    float* m_points = nullptr;
    int m_points_num_floats = 0;
    int m_dimensions = 3;
    int m_primitive_count = 0;
    int m_lengths_allocated = 0;
    int* m_lengths = nullptr;
    float m_bbox[6] = {};
    int m_leftover_count = 0;
    float m_leftover_bbox[2] = {};
    unsigned short m_suboptions = 0;
    unsigned char m_compression_scheme = Scheme_Raw;
    unsigned char* m_workspace = nullptr;
    int m_workspace_used = 0;
    int m_workspace_allocated = 0;
    int m_bits_per_sample = 0;
    int m_substage = 0;
    long long m_lengths_sum = 0;  // 64 bits: hostile lengths must not wrap back to the point count
};
