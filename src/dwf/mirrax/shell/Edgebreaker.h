#pragma once
// Edgebreaker compression of shell connectivity, with quantised points and normals: the block
// a shell record carries under its compressed scheme, the encoder and the decoder.
#include <cstddef>

// Options of the encoder. A default-constructed config holds the defaults; a field set to -1
// (or a null callback) in a config given to the encoder keeps the default.
struct EdgebreakerConfig {
    typedef void* (*Allocate)(size_t size, void* user_data);
    typedef void (*Free)(void* memory, void* user_data);
    typedef void (*Hook)(void* user_data);

    int x_bits = 11, y_bits = 11, z_bits = 11;                      // point coordinate bits
    int normal_x_bits = 11, normal_y_bits = 11, normal_z_bits = 11;  // normal component bits
    // Room for extra vertices (hole-closing dummies, duplicates): the encoder may use up to
    // trunc(point count x factor) vertex numbers. Also used by the size estimate.
    float point_factor = 1.5f;
    bool has_world_box = false;  // global quantisation: world_box replaces the points' own box
    float world_box[6] = {0, 0, 0, 0, 0, 0};
    int flags = 0;  // kStripMode: the face list holds triangle strips
    Allocate allocate = nullptr;  // null: malloc
    Free release = nullptr;       // null: free
    Hook hook = nullptr;          // stored, never called
    void* user_data = nullptr;
    int target_version = 100000;  // stream version the block is meant for

    enum { kStripMode = 0x20 };
};

// Options of the decoder: the world box used when the block carries none, and the allocator.
struct EdgebreakerDecoderOptions {
    bool has_world_box = false;
    float world_box[6] = {0, 0, 0, 0, 0, 0};
    EdgebreakerConfig::Allocate allocate = nullptr;
    EdgebreakerConfig::Free release = nullptr;
    EdgebreakerConfig::Hook hook = nullptr;
    void* user_data = nullptr;
};

// Worst-case block size for a face list of point_count points (a list with a negative count,
// or with more than 8 ints per point, is not suited: 0). On 1, *size holds the bytes to offer
// EdgebreakerCompress and *vertex_map_length the vertex-map room (the point count). A size
// above the largest int is refused too.
int EdgebreakerSizeEstimate(int point_count, int face_list_length, const int* face_list,
                            const EdgebreakerConfig* config, int* size, int* vertex_map_length);

// Compresses the face list (polygons, or triangle strips with kStripMode), and the points and
// normals when given, into block (capacity *block_length in, bytes used out). vertex_map
// (room for point_count ints) receives, for each vertex of the decoded shell, its index in the
// caller's arrays; *vertex_map_length the number of them (points no triangle uses drop out).
// Returns 1, or 0 when the mesh is refused (the caller then writes the plain form). Indices
// outside 0..point_count-1 are refused.
int EdgebreakerCompress(int point_count, const float* points, const float* normals,
                        int face_list_length, const int* face_list, int* block_length, void* block,
                        int* vertex_map_length, int* vertex_map, const EdgebreakerConfig* config);

// From the header alone: the decoded point count, the normal count (the point count when the
// block carries normals) and a bound on the face list length (4 x opcode count). 0 when the
// block is too short for a header or its counts are negative.
int EdgebreakerPeekHeader(int block_length, const void* block, int* point_count,
                          int* normal_count, int* face_list_bound);

// Decodes a block. points and normals (either may be null) must hold 3 floats per peeked point
// count; face_list holds *face_list_length ints (in: capacity, at least the peeked bound; out:
// used). On success *point_count is the header's (0 without opcodes), *strips tells whether
// the face list holds the encoder's triangle strips rather than triangles (3, a, b, c).
// Every count, offset and index of the block is checked: a bad block returns 0.
int EdgebreakerDecompress(int block_length, const void* block, int* point_count, float* points,
                          float* normals, bool* strips, int* face_list_length, int* face_list,
                          const EdgebreakerDecoderOptions* options);
