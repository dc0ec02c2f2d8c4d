#pragma once
// The default view of an imported model: a camera looking down the z axis at the centre
// of the JT root's bounding box, from as far away as the box's diagonal is long.
#include "dwf/mirrax/W3DCamera.h"

class JtkHierarchy;

// Fills camera (projection 0) from the root's bounding box: target at the box's centre;
// unless the box is a single point, also position centre + (0, 0, d), up vector (0, 1, 0)
// and field d by d, d being the length of the diagonal. Answers false, camera untouched,
// when the root has no bounding box.
bool MakeDefaultCamera(JtkHierarchy* root, W3DCamera& camera);
