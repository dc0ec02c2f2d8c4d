#pragma once
// A written polyhedron remembered so that later identical geometry could become an instance.

// One candidate in the toolkit's 256 instance buckets.
struct InstanceCandidate {
    InstanceCandidate* next = nullptr;
    int key = -1;
    int variant = 0;
    // Three values the writing record chose to describe its geometry.
    int count1 = 0, count2 = 0, count3 = 0;
    // Inverse of the candidate's local frame, rows of four.
    float matrix[16] = {};
    // The four point indices that span the frame.
    int points[4] = {};
    // A further point of the list that a match must also map correctly, and its index.
    float check_point[3] = {};
    int check_index = -1;
    bool frame_built = false;
    // Opcode of the record; 0 disables the candidate (it never matches).
    unsigned char opcode = 0;

    // Builds the local frame from count points (x, y, z floats); true when it is built.
    // A list that spans no usable frame builds nothing and disables the candidate.
    bool build_frame(int count, const float* points_xyz);
};
