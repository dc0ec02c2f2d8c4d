#pragma once
// DWFImage and DWFTexture: images a publishable section carries, texture images among them.
#include "dwf/publisher/Publishable.h"
#include "ostrel/InputStream.h"
#include "ostrel/String.h"

namespace Parvane {

// An image published with a section. Its kind decides the role of the image resource the
// publisher makes from it; its bytes come from a stream attached after construction.
class DWFImage : public DWFPublishableResource {
public:
    // What the image is for (32-bit: the publisher maps each kind to a resource role).
    enum teImageType : int {
        ePreview = 0,
        eOverlayPreview = 1,
        eMarkupPreview = 2,
        eTexture = 3,
        eThumbnail = 4,
        eIcon = 5,
        eRasterOverlay = 6,
        eRasterMarkup = 7,
    };

    // No stream attached yet.
    DWFImage(const Ostrel::DWFString& zMIMEType, teImageType eType, unsigned char nColorDepth,
             double nWidth, double nHeight);
    // Deletes an owned stream.
    ~DWFImage() override;

    DWFImage(const DWFImage&) = delete;
    DWFImage& operator=(const DWFImage&) = delete;

    // Replaces the image data (an owned previous stream is deleted); with bOwnStream the
    // image deletes pStream when it goes.
    void attach(Ostrel::DWFInputStream* pStream, bool bOwnStream);

    const Ostrel::DWFString& getMIMEType() override { return _zMIMEType; }
    // A new stream over the attached data from its start, owned by the caller (the attached
    // stream stays the image's). Streams handed out share the attached stream: read one
    // before asking for the next. DWFNullPointerException "No stream bound to object"
    // without data.
    Ostrel::DWFInputStream* getInputStream() override;

    teImageType type() const { return _eType; }
    // Bits per pixel.
    unsigned char colorDepth() const { return _nColorDepth; }
    // In pixels.
    double width() const { return _nWidth; }
    double height() const { return _nHeight; }

private:
    bool _bOwnStream;
    Ostrel::DWFInputStream* _pStream;
    Ostrel::DWFString _zMIMEType;
    teImageType _eType;
    unsigned char _nColorDepth;
    double _nWidth;
    double _nHeight;
};

// A texture image: named, so that the model's stream and its texture records can refer to it.
class DWFTexture : public DWFImage {
public:
    DWFTexture(const Ostrel::DWFString& zName, const Ostrel::DWFString& zMIMEType,
               unsigned char nColorDepth, double nWidth, double nHeight);
    ~DWFTexture() override {}

    const Ostrel::DWFString& name() const { return _zName; }

private:
    Ostrel::DWFString _zName;
};

}  // namespace Parvane
