#pragma once
// The default view of an imported model: a camera looking down the z axis at the centre
// of the JT root's bounding box, from as far away as the box's diagonal is long.
#include "dwf/mirrax/W3DCamera.h"

class JtkHierarchy;

// Fills camera (projection 0) from the root's bounding box: target at the box's centre;
// unless the box is a single point, also position centre + (0, 0, d), up vector (0, 1, 0)
// and field d by d, d being the length of the diagonal. Answers false, camera untouched,
// when the root has no bounding box, or one that would give the camera a value that is
// not a finite single-precision number (a box value that is not finite, or one so large
// that the centre, the diagonal or the position overflow).
bool MakeDefaultCamera(JtkHierarchy* root, W3DCamera& camera);
