/*
 * Holds a 3D view as plain values: position, target and up vector as three-float arrays, a field
 * width and height, and a projection code. Each setter overwrites its fields and each getter
 * copies them out, with no checking or normalising, so what is set is read back unchanged.
 */
#include "dwf/mirrax/W3DCamera.h"

// Everything starts at zero, so the up vector is the zero vector until it is set; the projection
// starts as ePerspective (1).
W3DCamera::W3DCamera()
    : _anPosition{0, 0, 0}, _anTarget{0, 0, 0}, _anUpVector{0, 0, 0},
      _nFieldWidth(0), _nFieldHeight(0), _nProjection(ePerspective) {}

W3DCamera::W3DCamera(float fPositionX, float fPositionY, float fPositionZ,
                     float fTargetX, float fTargetY, float fTargetZ,
                     float fUpX, float fUpY, float fUpZ,
                     float fFieldWidth, float fFieldHeight, int nProjection)
    : _anPosition{fPositionX, fPositionY, fPositionZ},
      _anTarget{fTargetX, fTargetY, fTargetZ},
      _anUpVector{fUpX, fUpY, fUpZ},
      _nFieldWidth(fFieldWidth), _nFieldHeight(fFieldHeight), _nProjection(nProjection) {}

// Member-wise copy: the three arrays are copied by value, so a copy shares nothing with its
// source.
W3DCamera::W3DCamera(const W3DCamera& rOther) = default;
W3DCamera& W3DCamera::operator=(const W3DCamera& rOther) = default;
W3DCamera::~W3DCamera() = default;

void W3DCamera::setPosition(float x, float y, float z) {
    _anPosition[0] = x; _anPosition[1] = y; _anPosition[2] = z;
}
void W3DCamera::getPosition(float& x, float& y, float& z) const {
    x = _anPosition[0]; y = _anPosition[1]; z = _anPosition[2];
}
void W3DCamera::setTarget(float x, float y, float z) {
    _anTarget[0] = x; _anTarget[1] = y; _anTarget[2] = z;
}
void W3DCamera::getTarget(float& x, float& y, float& z) const {
    x = _anTarget[0]; y = _anTarget[1]; z = _anTarget[2];
}
void W3DCamera::setUpVector(float x, float y, float z) {
    _anUpVector[0] = x; _anUpVector[1] = y; _anUpVector[2] = z;
}
void W3DCamera::getUpVector(float& x, float& y, float& z) const {
    x = _anUpVector[0]; y = _anUpVector[1]; z = _anUpVector[2];
}
void W3DCamera::setField(float fWidth, float fHeight) {
    _nFieldWidth = fWidth; _nFieldHeight = fHeight;
}
void W3DCamera::getField(float& fWidth, float& fHeight) const {
    fWidth = _nFieldWidth; fHeight = _nFieldHeight;
}
// Any int is stored as given, so a value other than 0 or 1 reads back unchanged.
void W3DCamera::setProjection(int nProjection) { _nProjection = nProjection; }
int W3DCamera::getProjection() const { return _nProjection; }
