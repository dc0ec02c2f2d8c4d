#pragma once
// DWFModelScene: the recorded state of one 3D view, as an ordered list of scene changes.
#include <deque>
#include <vector>

#include "dwf/mirrax/BOpcodeHandler.h"
#include "dwf/mirrax/ColourRecords.h"
#include "dwf/mirrax/HeuristicsRecords.h"
#include "dwf/mirrax/LightRecords.h"
#include "dwf/mirrax/MatrixRecords.h"
#include "dwf/mirrax/W3DCamera.h"
#include "dwf/package/XMLSerializable.h"
#include "dwf/presentation/AttributeHandlerBuilder.h"
#include "dwf/presentation/FeatureHandlerBuilder.h"
#include "dwf/presentation/GeometryHandlerBuilder.h"
#include "ostrel/Iterator.h"
#include "ostrel/String.h"

namespace Parvane {

class DWFInstance;

// One recorded change of a scene. It writes itself as an element of the "ModelScene" element
// and carries user attributes (name, value and namespace) that are written with it.
class DWFModelSceneChangeHandler : public DWFXMLSerializable {
public:
    // An attribute of the caller's own namespace, written with the change.
    struct UserAttribute {
        Ostrel::DWFString zName;
        Ostrel::DWFString zValue;
        Ostrel::DWFString zNamespace;
    };
    typedef Ostrel::DWFIterator<UserAttribute*> tUserAttributeIterator;

    DWFModelSceneChangeHandler() : _bQueued(false) {}
    // Deletes the user attributes.
    ~DWFModelSceneChangeHandler() override;

    // Writes the user attributes as one "UserAttributes" element, nothing when there are
    // none. Each is written as its namespace text, a colon unless the text ends with one,
    // and its name; a name written already on this change is not written again.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    // A new change of the same class with the same own fields, no user attributes and no
    // observer; the caller owns it.
    virtual DWFModelSceneChangeHandler* copy() const = 0;
    // Whether the change applies to an instance, so that one must be open to receive it.
    virtual bool requiresInstance() const = 0;
    // Appends a user attribute. DWFInvalidArgumentException "The namespace, attribute and
    // value must all be non null strings" when any text is empty (nothing changes).
    virtual void addUserAttribute(const Ostrel::DWFString& zName, const Ostrel::DWFString& zValue,
                                  const Ostrel::DWFString& zNamespace);
    // A new iterator over a copy of the user attribute list; the caller deletes it.
    virtual tUserAttributeIterator* getUserAttributes();

    // Whether a scene has queued (and owns) this change.
    bool queued() const { return _bQueued; }
    void setQueued() { _bQueued = true; }

private:
    std::vector<UserAttribute*> _oUserAttributes;
    bool _bQueued;
};

// A scene: the changes recorded against one view, in the order made, written as the
// children of one "ModelScene" element. Changes are handlers of the stream toolkit: a
// caller asks the scene for a colour, matrix, visibility or cutting plane handler, fills it
// and calls its serialize, which hands it to the scene's notify (implemented by the class
// deriving from the scene); the scene's own recording operations do the same with the
// changes they make. A change handed over and queued belongs to the scene.
class DWFModelScene : public DWFAttributeHandlerBuilder,
                      public DWFGeometryHandlerBuilder,
                      public DWFFeatureHandlerBuilder,
                      public BaseOpcodeHandlerObserver,
                      public DWFXMLSerializable {
public:
    // Attribute kinds that can be locked and unlocked (32-bit: other values are kept and written without a type).
    enum AttributeKind : int { Color = 2, CuttingPlane = 4, ModellingMatrix = 8, TextureMatrix = 16, Visibility = 32 };
    // How the view draws the model (32-bit: other values read as shaded with edges).
    enum DisplayModeKind : int { Shaded = 1, Edges = 2, ShadedWithEdges = 3 };

    // A change the stream toolkit can neither read nor write.
    class _W3DXMLPseudoHandler : public BBaseOpcodeHandler, public DWFModelSceneChangeHandler {
    public:
        _W3DXMLPseudoHandler() : BBaseOpcodeHandler(0xFF) {}
        // DWFUnexpectedException "This handler cannot be materialized into the scene graph".
        TK_Status Read(BStreamFileToolkit& tk) override;
        // DWFUnexpectedException "This handler cannot be serialized from the scene graph".
        TK_Status Write(BStreamFileToolkit& tk) override;
    };

    // Opens the instance of an identifier; an empty identifier closes the open one.
    class _W3DInstance : public _W3DXMLPseudoHandler {
    public:
        explicit _W3DInstance(const Ostrel::DWFString& zId = Ostrel::DWFString()) : _zId(zId) {}
        const Ostrel::DWFString& id() const { return _zId; }
        bool isCloseMarker() const { return _zId.empty(); }
        DWFModelSceneChangeHandler* copy() const override;
        bool requiresInstance() const override { return false; }
        // "InstanceAttributes" opened and left open (the changes that follow go inside), or,
        // for a close marker, its user attributes and the end of the open element.
        void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    private:
        Ostrel::DWFString _zId;
    };

    // Visibility, transparency and geometric variation of the current instance; -1 unset.
    class _W3DInstanceOptions : public _W3DXMLPseudoHandler {
    public:
        _W3DInstanceOptions() {}
        DWFModelSceneChangeHandler* copy() const override;
        bool requiresInstance() const override { return true; }
        void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

        short nVisibility = -1;
        short nTransparency = -1;
        int nGeometricVariation = -1;
    };

    // A lock or an unlock of an attribute kind.
    class _W3DAttributeLock : public _W3DXMLPseudoHandler {
    public:
        _W3DAttributeLock(bool bLock, AttributeKind eKind) : bLock(bLock), eKind(eKind) {}
        DWFModelSceneChangeHandler* copy() const override;
        bool requiresInstance() const override { return true; }
        void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

        bool bLock;
        AttributeKind eKind;
    };

    // The view's camera.
    class _W3DCamera : public W3DCamera, public _W3DXMLPseudoHandler {
    public:
        _W3DCamera(const W3DCamera& rCamera, bool bSmoothTransition)
            : W3DCamera(rCamera), bSmoothTransition(bSmoothTransition) {}
        DWFModelSceneChangeHandler* copy() const override;
        bool requiresInstance() const override { return false; }
        void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

        bool bSmoothTransition;
    };

    // The view's display mode.
    class _W3DDisplayMode : public _W3DXMLPseudoHandler {
    public:
        explicit _W3DDisplayMode(DisplayModeKind eMode) : eMode(eMode) {}
        DWFModelSceneChangeHandler* copy() const override;
        bool requiresInstance() const override { return false; }
        void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

        DisplayModeKind eMode;
    };

    // Colours of the current instance, recorded in the toolkit's colour handler.
    class _W3DColor : public TK_Color, public DWFModelSceneChangeHandler {
    public:
        _W3DColor() {}
        explicit _W3DColor(const TK_Color& rColor) : TK_Color(rColor) {}
        DWFModelSceneChangeHandler* copy() const override;
        bool requiresInstance() const override { return true; }
        void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;
    };

    // Cutting planes of the view, recorded in the toolkit's cutting plane handler.
    class _W3DCuttingPlanes : public TK_Cutting_Plane, public DWFModelSceneChangeHandler {
    public:
        _W3DCuttingPlanes() {}
        DWFModelSceneChangeHandler* copy() const override;
        bool requiresInstance() const override { return false; }
        void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;
    };

    // A modelling ('%') or texture ('$') matrix of the current instance.
    class _W3DTransform : public TK_Matrix, public DWFModelSceneChangeHandler {
    public:
        explicit _W3DTransform(unsigned char nOpcode) : TK_Matrix(nOpcode) {}
        DWFModelSceneChangeHandler* copy() const override;
        bool requiresInstance() const override { return true; }
        void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;
    };

    // A visibility mask of the current instance.
    class _W3DVisibility : public TK_Visibility, public DWFModelSceneChangeHandler {
    public:
        _W3DVisibility() {}
        DWFModelSceneChangeHandler* copy() const override;
        bool requiresInstance() const override { return true; }
        void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;
    };

    DWFModelScene();
    // Deletes every queued change, last first. Never throws.
    ~DWFModelScene() override;

    DWFModelScene(const DWFModelScene&) = delete;
    DWFModelScene& operator=(const DWFModelScene&) = delete;

    // New changes whose observer is this scene; the caller fills one and hands it over with
    // its serialize (once), after which the scene owns it. Until then it is the caller's.
    // DWFMemoryException "Failed to allocate handler".
    TK_Color* getColorHandler() override;
    TK_Matrix* getModellingMatrixHandler() override;
    TK_Visibility* getVisibilityHandler() override;
    TK_Cutting_Plane* getCuttingPlaneHandler() override;
    TK_Matrix* getTextureMatrixHandler() override;

    // The recording operations: each makes its change and hands it over before returning.
    // What the deriving class's notify raises passes through, and the refused change is
    // deleted. DWFMemoryException "Failed to allocate handler".
    virtual void setCurrentInstance(const DWFInstance& rInstance);
    // Closes an open instance, then opens the instance of zId. An empty id only closes.
    virtual void setCurrentInstanceID(const Ostrel::DWFString& zId);
    virtual void setCamera(const W3DCamera& rCamera, bool bSmoothTransition = false);
    // Stored as a signed value: 2^31 and above read as unset and are not written.
    virtual void setGeometricVariationIndex(unsigned int nIndex);
    virtual void setVisibility(bool bVisible);
    virtual void setTransparency(bool bTransparent);
    virtual void lockAttribute(AttributeKind eKind);
    virtual void unlockAttribute(AttributeKind eKind);
    virtual void setDisplayMode(DisplayModeKind eMode);
    // Called before a batch of changes is replayed into the scene; nothing here.
    virtual void open() {}
    // Closes the open instance, if any.
    virtual void close();

    // Left to the deriving class: what happens to a change handed over.
    void notify(BBaseOpcodeHandler* pHandler, int nTag) override = 0;

    // "ModelScene" with every queued change in order. Instance elements always end: a close
    // marker with nothing open ends nothing, and instances still open are ended before the
    // scene's element ends.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

protected:
    // Sets the scene as the observer of pChange and hands it over (serialize with tag 0).
    // A change that ends up refused (not queued) is deleted before the exception goes on.
    void _handOver(BBaseOpcodeHandler* pChange, const char* zFunction);
    // Allocation check of a new change.
    template <class T>
    static T* _checked(T* pChange, const char* zFunction) {
        if (pChange == nullptr) {
            OSTREL_THROW(Ostrel::DWFMemoryException, u"Failed to allocate handler", zFunction);
        }
        return pChange;
    }

    std::deque<DWFModelSceneChangeHandler*> _oChangeList;
    bool _bInstanceOpen;
    Ostrel::DWFString _zCurrentInstanceID;
};

}  // namespace Parvane
