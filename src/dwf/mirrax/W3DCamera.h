#pragma once
// A camera as the importer, the model publisher and the model scene pass it around.

// Position, target, up vector, field and projection of a 3D view.
class W3DCamera {
public:
    // Projection kinds as the model scene writes them: 0 orthographic, any other value perspective.
    enum teProjection { eOrthographic = 0, ePerspective = 1 };

    // Every value 0, projection perspective (1).
    W3DCamera();
    W3DCamera(float fPositionX, float fPositionY, float fPositionZ,
              float fTargetX, float fTargetY, float fTargetZ,
              float fUpX, float fUpY, float fUpZ,
              float fFieldWidth, float fFieldHeight, int nProjection);
    W3DCamera(const W3DCamera& rOther);
    W3DCamera& operator=(const W3DCamera& rOther);
    virtual ~W3DCamera();

    void setPosition(float x, float y, float z);
    void getPosition(float& x, float& y, float& z) const;
    void setTarget(float x, float y, float z);
    void getTarget(float& x, float& y, float& z) const;
    void setUpVector(float x, float y, float z);
    void getUpVector(float& x, float& y, float& z) const;
    // Width and height of the visible field at the target.
    void setField(float fWidth, float fHeight);
    void getField(float& fWidth, float& fHeight) const;
    void setProjection(int nProjection);
    int getProjection() const;

private:
    float _anPosition[3];
    float _anTarget[3];
    float _anUpVector[3];
    float _nFieldWidth;
    float _nFieldHeight;
    int _nProjection;
};
