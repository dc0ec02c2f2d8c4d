#include "importer/DefaultView.h"

#include <cfloat>
#include <cmath>

#include "platform/jtk/JtkToolkit.h"

namespace {

// True when the value survives the camera's single precision as a finite number.
bool FitsAFloat(double value) { return std::fabs(value) <= FLT_MAX; }

}  // namespace

bool MakeDefaultCamera(JtkHierarchy* root, W3DCamera& camera) {
    if (root == nullptr) return false;
    JtkPoint* low = nullptr;
    JtkPoint* high = nullptr;
    if (root->getBBox(low, high) != 1 || low == nullptr || high == nullptr) return false;
    const double x0 = low->x(), y0 = low->y(), z0 = low->z();
    const double x1 = high->x(), y1 = high->y(), z1 = high->z();
    // Halves first: the sum of two coordinates near the largest value overflows.
    const double centre[3] = {x0 / 2.0 + x1 / 2.0, y0 / 2.0 + y1 / 2.0, z0 / 2.0 + z1 / 2.0};
    const double dx = x1 - x0, dy = y1 - y0, dz = z1 - z0;
    const double diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A box too large for the camera's floats (or not finite) gives no view.
    for (double value : {centre[0], centre[1], centre[2], diagonal}) {
        if (!FitsAFloat(value)) return false;
    }
    const float cx = static_cast<float>(centre[0]);
    const float cy = static_cast<float>(centre[1]);
    const float cz = static_cast<float>(centre[2]);
    const float d = static_cast<float>(diagonal);
    if (!std::isfinite(cz + d)) return false;
    camera.setProjection(0);
    if (d == 0.0f) {
        camera.setTarget(cx, cy, cz);
        return true;
    }
    camera.setUpVector(0.0f, 1.0f, 0.0f);
    camera.setTarget(cx, cy, cz);
    camera.setPosition(cx, cy, cz + d);
    camera.setField(d, d);
    return true;
}
