#include "importer/PackageTarget.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "dwf/mirrax/ColourRecords.h"
#include "dwf/package/ContentManager.h"
#include "dwf/publisher/Image.h"
#include "dwf/publisher/impl/DWF6PackagePublisher.h"
#include "dwf/publisher/model/Model.h"
#include "dwf/publisher/model/Segment.h"
#include "importer/DefaultView.h"
#include "importer/ImportState.h"
#include "importer/TextureImages.h"
#include "ostrel/Exception.h"
#include "ostrel/File.h"
#include "ostrel/FileInputStream.h"
#include "ostrel/ansi/StreamFileDescriptor.h"

namespace {

// Geometry kinds the root's colour applies to: faces and lines.
constexpr int kFacesAndLines = 5;
// libjpeg takes any quality above 100 as 100.
constexpr int kJpegQuality = 117;
// Longest temporary folder, in bytes, that image paths are made in.
constexpr std::size_t kMaxFolderBytes = 260;

// The model's unit code for a JT units code: 1 cm, 2 m, 3 in, 4 ft, 0 mm for anything else.
int ModelUnits(int jtUnits) {
    switch (jtUnits) {
    case 3:
        return 1;
    case 5:
        return 2;
    case 7:
        return 3;
    case 8:
        return 4;
    default:
        return 0;
    }
}

// Closes a file on every way out; a failed close after a good write is reported by Close.
class TempImageFile {
public:
    explicit TempImageFile(const std::string& path) : _file(std::fopen(path.c_str(), "wb+")) {
        if (_file == nullptr) {
            OSTREL_THROW(Ostrel::DWFIOException, u"Failed to create the texture image file",
                         "CPackageTarget::AddTexture");
        }
    }
    ~TempImageFile() {
        if (_file != nullptr) std::fclose(_file);
    }
    TempImageFile(const TempImageFile&) = delete;
    TempImageFile& operator=(const TempImageFile&) = delete;
    std::FILE* get() { return _file; }
    void Close() {
        std::FILE* file = _file;
        _file = nullptr;
        if (std::fclose(file) != 0) {
            OSTREL_THROW(Ostrel::DWFIOException, u"Failed to write the texture image file",
                         "CPackageTarget::AddTexture");
        }
    }

private:
    std::FILE* _file;
};

}  // namespace

CPackageTarget::CPackageTarget()
    : _publisher(nullptr), _model(nullptr), _imageCounter(0), _contentManager(nullptr) {}

CPackageTarget::~CPackageTarget() {
    for (auto it = _segments.rbegin(); it != _segments.rend(); ++it) delete *it;
    _segments.clear();
    delete _model;
    delete _publisher;
    DeleteTempFiles();
    _tempFolder.Remove();
    delete _contentManager;
}

bool CPackageTarget::Open(const Ostrel::DWFString& outputPath, int jtUnits) {
    delete _publisher;
    _publisher = nullptr;
    _publisher = new Parvane::DWF6PackagePublisher(Ostrel::DWFFile(outputPath), Ostrel::DWFString(),
                                                    Ostrel::DWFString(), Ostrel::DWFString(),
                                                    Ostrel::DWFString(), Ostrel::DWFString(),
                                                    Ostrel::DWFString(), true);
    delete _model;
    _model = nullptr;
    _model = new Parvane::DWFModel(Ostrel::DWFString(), Ostrel::DWFString(), Ostrel::DWFString(),
                                   Ostrel::DWFString(), Ostrel::DWFString());
    const int units = ModelUnits(jtUnits);
    try {
        delete _contentManager;
        _contentManager = nullptr;
        _contentManager = new Parvane::DWFContentManager(nullptr);
        Parvane::DWFContent* content = _contentManager->getContent(Ostrel::DWFString());
        _model->open(content, 2, units, nullptr, true, false, true, 0, 0);
    } catch (...) {
        ErrorCodeList::Push(101);
        return false;
    }
    return true;
}

void CPackageTarget::OpenRootSegment() {
    std::unique_ptr<Parvane::DWFSegment> root(new Parvane::DWFSegment(_model->openSegment()));
    root->open(Ostrel::DWFString("Model"), false);
    Parvane::DWFSegment* pushed = root.get();
    _segments.push_back(root.release());
    TK_Color_RGB* color = pushed->getColorRGBHandler();
    color->geometry_mask = kFacesAndLines;
    color->RGB[0] = color->RGB[1] = color->RGB[2] = 0.8f;
    color->serialize(0);
}

Parvane::DWFSegment* CPackageTarget::TopSegment() {
    return _segments.empty() ? nullptr : _segments.back();
}

void CPackageTarget::PushSegment(Parvane::DWFSegment* segment) {
    std::unique_ptr<Parvane::DWFSegment> owned(segment);
    _segments.push_back(segment);
    owned.release();
}

void CPackageTarget::PopSegment() {
    if (_segments.empty()) return;
    std::unique_ptr<Parvane::DWFSegment> top(_segments.back());
    _segments.pop_back();
    top->close();
}

bool CPackageTarget::Finish() {
    try {
        PopSegment();
        _model->close();
        _model->publish(*_publisher);
        _publisher->publish();
    } catch (...) {
        ErrorCodeList::Push(109);
        return false;
    }
    return true;
}

std::string CPackageTarget::MakeTempImagePath(int n) {
    const std::string& folder = TempFolder();
    // The folder's 8-bit form is limited to 260 bytes; a longer one is refused, never cut.
    if (folder.size() > kMaxFolderBytes) {
        OSTREL_THROW(Ostrel::DWFOverflowException, u"Temporary folder path too long",
                     "CPackageTarget::MakeTempImagePath");
    }
    return folder + std::to_string(n) + ".jpg";
}

void CPackageTarget::RememberTempFile(const std::string& path) { _tempFiles.push_back(path); }

void CPackageTarget::DeleteTempFiles() {
    for (auto it = _tempFiles.rbegin(); it != _tempFiles.rend(); ++it) ::unlink(it->c_str());
    _tempFiles.clear();
}

void CPackageTarget::AddJpegTexture(int width, int height, const unsigned char* rgb) {
    ++_imageCounter;
    const std::string path = MakeTempImagePath(_imageCounter);
    {
        TempImageFile file(path);
        RememberTempFile(path);
        WriteJpegFile(width, height, rgb, kJpegQuality, file.get());
        file.Close();
    }
    _publishTexture(path, "image/jpeg", 24, width, height);
}

void CPackageTarget::AddPngTexture(int width, int height, const unsigned char* rgba) {
    ++_imageCounter;
    const std::string path = MakeTempImagePath(_imageCounter);
    {
        TempImageFile file(path);
        RememberTempFile(path);
        // A PNG that failed to code would travel as an empty or cut image: refuse it.
        if (WritePngImage(width, height, rgba, file.get(), true) != 0) {
            OSTREL_THROW(Ostrel::DWFIOException, u"Failed to write the PNG texture image",
                         "CPackageTarget::AddPngTexture");
        }
        file.Close();
    }
    _publishTexture(path, "image/png", 32, width, height);
}

void CPackageTarget::_publishTexture(const std::string& path, const char* mimeType,
                                     unsigned char depth, int width, int height) {
    std::unique_ptr<Ostrel::DWFStreamFileDescriptor> descriptor(
        new Ostrel::DWFStreamFileDescriptor(Ostrel::DWFFile(path.c_str()), Ostrel::DWFString("rb")));
    descriptor->open();
    std::unique_ptr<Ostrel::DWFFileInputStream> stream(new Ostrel::DWFFileInputStream());
    stream->attach(descriptor.release(), true);
    std::unique_ptr<Parvane::DWFTexture> texture(new Parvane::DWFTexture(
        Ostrel::DWFString(std::to_string(_imageCounter).c_str()), Ostrel::DWFString(mimeType), depth,
        static_cast<double>(width), static_cast<double>(height)));
    texture->attach(stream.release(), true);
    _model->addResource(texture.release());
}

void CreateDefaultView(JtkHierarchy* root, Parvane::DWFModel& model) {
    W3DCamera camera;
    if (MakeDefaultCamera(root, camera)) model.createView(Ostrel::DWFString("default"), camera);
}
