#include "dwf/mirrax/shell/VertexWelding.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>

namespace {

// One record per vertex: the sweep sorts these by the coordinate sum.
struct SweepRecord {
    int link;       // previous member of the same cluster, or -1
    float key;      // x + y + z
    int index;      // the vertex
    int new_index;  // -1 until assigned
    int references;
};

// Quicksort by key: median of three moved into the last slot as the pivot, then a partition
// around a moving hole. The smaller part is sorted by recursion and the larger by the loop, so
// the stack stays logarithmic even when many keys are equal; the order produced is the same.
void sort_records(SweepRecord* r, int first, int last) {
    while (last - first >= 1) {
        if (last - first == 1) {
            if (r[first].key > r[last].key)
                std::swap(r[first], r[last]);
            return;
        }
        const int middle = first + (last - first) / 2;
        const float kf = r[first].key, km = r[middle].key, kl = r[last].key;
        int median;
        if (kf > km)
            median = kl < km ? middle : (kf > kl ? last : first);
        else
            median = kf > kl ? first : (kl < km ? last : middle);
        std::swap(r[median], r[last]);
        const SweepRecord pivot = r[last];
        const float p = pivot.key;
        int left = first, right = last;  // the hole starts at right
        while (left < right) {
            while (left < right && r[left].key <= p)
                ++left;
            r[right] = r[left];  // the hole moves to left
            while (left < right && r[right].key >= p)
                --right;
            r[left] = r[right];  // the hole moves to right
        }
        r[left] = pivot;
        const int hole = left;
        if (hole - first < last - hole) {
            sort_records(r, first, hole - 1);
            first = hole + 1;
        } else {
            sort_records(r, hole + 1, last);
            last = hole - 1;
        }
    }
}

// Checks that every face fits in the list and names vertices 0..n-1.
bool face_list_valid(int n, int length, const int* faces) {
    for (long long pos = 0; pos < length;) {
        const long long count = std::llabs(static_cast<long long>(faces[pos]));
        if (pos + 1 + count > length)
            return false;
        for (long long k = 0; k < count; ++k) {
            const int v = faces[pos + 1 + k];
            if (v < 0 || v >= n)
                return false;
        }
        pos += 1 + count;
    }
    return true;
}

float squared_distance(const float* a, const float* b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

int weld_default_match(const float* points, const float* normals, int w, const float* parameters,
                       int a, int b, double distance_squared, double normal_squared,
                       double parameter_squared) {
    if (squared_distance(points + 3 * static_cast<size_t>(a), points + 3 * static_cast<size_t>(b)) >
        distance_squared)
        return 0;
    if (normals != nullptr &&
        squared_distance(normals + 3 * static_cast<size_t>(a), normals + 3 * static_cast<size_t>(b)) >
            normal_squared)
        return 0;
    if (parameters != nullptr && w > 0) {
        const float* qa = parameters + static_cast<size_t>(w) * a;
        const float* qb = parameters + static_cast<size_t>(w) * b;
        for (int i = 0; i < w; ++i) {
            const float d = qa[i] - qb[i];
            if (d * d > parameter_squared)
                return 0;
        }
    }
    return 1;
}

int WeldShellVertices(int n, const float* points, const float* normals, int w,
                      const float* parameters, int length, const int* faces, WeldMatchTest match,
                      double tolerance, double normal_angle, double parameter_tolerance,
                      bool only_referenced, int* new_point_count, float* new_points,
                      int* new_face_list_length, int* new_face_list, int* vertex_map,
                      int* face_map) {
    if (n < 0 || length < 0 || (n > 0 && points == nullptr) || (length > 0 && faces == nullptr))
        return 0;
    if (!face_list_valid(n, length, faces))
        return 0;
    if (match == nullptr)
        match = weld_default_match;

    SweepRecord* records = new (std::nothrow) SweepRecord[static_cast<size_t>(n) + 1];
    int* own_map = vertex_map == nullptr ? new (std::nothrow) int[static_cast<size_t>(n) + 1] : nullptr;
    if (records == nullptr || (vertex_map == nullptr && own_map == nullptr)) {
        delete[] records;
        delete[] own_map;
        return 0;
    }
    int* map = vertex_map != nullptr ? vertex_map : own_map;

    for (int i = 0; i < n; ++i) {
        map[i] = -1;
        const float* p = points + 3 * static_cast<size_t>(i);
        // A NaN key would stall the sort; +infinity keeps such a vertex out of every window.
        const float key = p[0] + p[1] + p[2];
        records[i] = SweepRecord{-1, std::isnan(key) ? INFINITY : key, i, -1, 0};
    }
    if (only_referenced)
        for (int pos = 0; pos < length;) {
            const int count = std::abs(faces[pos]);
            for (int k = 1; k <= count; ++k)
                ++records[faces[pos + k]].references;
            pos += 1 + count;
        }
    if (n > 1)
        sort_records(records, 0, n - 1);

    // Tolerances. A negative distance tolerance is relative to the shortest non-zero edge.
    double distance_squared;
    float window;
    if (tolerance >= 0) {
        window = 3.0f * static_cast<float>(tolerance);
        distance_squared = tolerance * tolerance;
    } else {
        float shortest = 1.0e30f;
        for (int pos = 0; pos < length;) {
            const int count = std::abs(faces[pos]);
            for (int k = 0; k < count; ++k) {
                const int a = faces[pos + 1 + k];
                const int b = faces[pos + 1 + (k + 1) % count];
                const float d = squared_distance(points + 3 * static_cast<size_t>(a),
                                                 points + 3 * static_cast<size_t>(b));
                if (d > 0.0f && d < shortest)
                    shortest = d;
            }
            pos += 1 + count;
        }
        distance_squared = shortest * tolerance * static_cast<double>(-0.01f);
        window = 3.0f * std::sqrt(static_cast<float>(distance_squared));
    }
    const double normal_squared = 2.0 - 2.0 * std::cos(normal_angle);
    const double parameter_squared = parameter_tolerance * parameter_tolerance;

    // Sweep: each record not yet placed opens a cluster; the records that follow within the
    // window join it when they match every member found so far.
    int next = 0;
    for (int i = 0; i < n; ++i) {
        SweepRecord& opener = records[i];
        if (only_referenced && opener.references == 0)
            continue;
        if (opener.new_index != -1)
            continue;
        const int cluster = next++;
        opener.new_index = cluster;
        map[opener.index] = cluster;
        int tail = i;
        for (int j = i + 1; j < n && records[j].key - opener.key <= window; ++j) {
            SweepRecord& r = records[j];
            if (only_referenced && r.references == 0)
                continue;
            if (!match(points, normals, w, parameters, records[tail].index, r.index,
                       distance_squared, normal_squared, parameter_squared))
                continue;
            bool all = true;
            for (int m = records[tail].link; m >= 0 && all; m = records[m].link)
                all = match(points, normals, w, parameters, r.index, records[m].index,
                            distance_squared, normal_squared, parameter_squared) != 0;
            if (!all)
                continue;
            r.new_index = cluster;
            map[r.index] = cluster;
            r.link = tail;
            tail = j;
        }
    }

    // One point per cluster, the point of its opening record, in new-index order.
    if (new_points != nullptr || new_point_count != nullptr) {
        int written = 0, largest = -1;
        for (int i = 0; i < n; ++i) {
            if (records[i].new_index <= largest)
                continue;
            largest = records[i].new_index;
            if (new_points != nullptr) {
                const float* p = points + 3 * static_cast<size_t>(records[i].index);
                float* q = new_points + 3 * static_cast<size_t>(written);
                q[0] = p[0];
                q[1] = p[1];
                q[2] = p[2];
            }
            ++written;
        }
        if (new_point_count != nullptr)
            *new_point_count = written;
    }

    // Faces on the merged vertices: repeated consecutive corners dropped (the last corner
    // precedes the first), faces left with fewer than three corners withdrawn.
    if (new_face_list != nullptr || face_map != nullptr || new_face_list_length != nullptr) {
        int out = 0, face = 0, kept = 0;
        for (int pos = 0; pos < length; ++face) {
            const int count = faces[pos];
            const int corners = std::abs(count);
            const int slot = out++;
            int appended = 0;
            int previous = corners > 0 ? map[faces[pos + corners]] : -1;
            for (int k = 1; k <= corners; ++k) {
                const int m = map[faces[pos + k]];
                if (m != previous) {
                    if (new_face_list != nullptr)
                        new_face_list[out] = m;
                    ++out;
                    ++appended;
                }
                previous = m;
            }
            if (appended < 3) {
                out = slot;
                if (face_map != nullptr)
                    face_map[face] = -1;
            } else {
                if (new_face_list != nullptr)
                    new_face_list[slot] = count < 0 ? -appended : appended;
                if (face_map != nullptr)
                    face_map[face] = kept;
                ++kept;
            }
            pos += 1 + corners;
        }
        if (new_face_list_length != nullptr)
            *new_face_list_length = out;
    }

    delete[] records;
    delete[] own_map;
    return 1;
}
