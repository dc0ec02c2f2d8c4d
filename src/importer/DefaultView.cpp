#include "importer/DefaultView.h"

#include <cmath>

#include "platform/jtk/JtkToolkit.h"

bool MakeDefaultCamera(JtkHierarchy* root, W3DCamera& camera) {
    if (root == nullptr) return false;
    JtkPoint* low = nullptr;
    JtkPoint* high = nullptr;
    if (root->getBBox(low, high) != 1 || low == nullptr || high == nullptr) return false;
    const double x0 = low->x(), y0 = low->y(), z0 = low->z();
    const double x1 = high->x(), y1 = high->y(), z1 = high->z();
    const float cx = static_cast<float>((x0 + x1) / 2.0);
    const float cy = static_cast<float>((y0 + y1) / 2.0);
    const float cz = static_cast<float>((z0 + z1) / 2.0);
    const double dx = x1 - x0, dy = y1 - y0, dz = z1 - z0;
    const float d = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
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
