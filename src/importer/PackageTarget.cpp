#include "importer/PackageTarget.h"

#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "dwf/mirrax/ColourRecords.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/writer/DWF6PackageWriter.h"
#include "dwf/publisher/Image.h"
#include "dwf/publisher/impl/DWF6PackagePublisher.h"
#include "dwf/publisher/model/Model.h"
#include "dwf/publisher/model/Segment.h"
#include "importer/DefaultView.h"
#include "importer/ImportProgress.h"
#include "importer/ImportState.h"
#include "importer/TextureImages.h"
#include "platform/jtk/WorkUnits.h"
#include "ostrel/Exception.h"
#include "ostrel/File.h"
#include "ostrel/FileInputStream.h"
#include "ostrel/WorkMeter.h"
#include "ostrel/ansi/StreamFileDescriptor.h"
#include "ostrel/posix/ReplacedFile.h"
#include "ostrel/posix/SystemFailure.h"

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

// Bytes of width x height pixels of format 1 (RGB) or 2 (RGBA).
std::size_t PixelBytes(int format, int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * (format == 2 ? 4 : 3);
}

// FNV-1a over an image's size and pixels: where to look for the same image; the pixels
// themselves decide.
std::uint64_t ImageHash(int format, int width, int height, const unsigned char* pixels) {
    std::uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    for (int value : {format, width, height}) {
        for (int shift = 0; shift < 32; shift += 8) mix(static_cast<unsigned char>(static_cast<unsigned>(value) >> shift));
    }
    const std::size_t bytes = PixelBytes(format, width, height);
    for (std::size_t i = 0; i < bytes; ++i) mix(pixels[i]);
    return hash;
}

// Closes a file on every way out; a failed close after a good write is reported by Close.
class TempImageFile {
public:
    explicit TempImageFile(const std::string& path) : _path(path), _file(std::fopen(path.c_str(), "wb+")) {
        if (_file == nullptr) {
            Ostrel::RecordSystemFailure(path, "create", errno);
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
        const bool failed = std::ferror(file) != 0;
        const int error = errno;
        if (std::fclose(file) != 0 || failed) {
            Ostrel::RecordSystemFailure(_path, "write", failed ? error : errno);
            OSTREL_THROW(Ostrel::DWFIOException, u"Failed to write the texture image file",
                         "CPackageTarget::AddTexture");
        }
    }

private:
    std::string _path;
    std::FILE* _file;
};

// Package writing reads the model's stream to its end without a progress report of its
// own; this stream charges the import's work meter for what it serves, so that a stop
// asked for while the package is written ends the writing (which then removes what it had
// written).
void ChargeWriting(std::uint64_t bytes, const char* function) {
    const Ostrel::DWFWorkMeter::teAnswer answer = Ostrel::DWFWorkMeter::chargeCurrent(
        static_cast<double>(bytes) * jtk::kUnitsPerPackageByte, Ostrel::DWFWorkMeter::ePackageByte);
    if (answer == Ostrel::DWFWorkMeter::eStop) {
        OSTREL_THROW(Ostrel::DWFIOException, u"The import was cancelled", function);
    }
    if (answer == Ostrel::DWFWorkMeter::eOverBound) {
        // Nothing of a package being written can be left out.
        const std::string why = Ostrel::DWFWorkMeter::current()->overBoundText("writing the package");
        OSTREL_THROW(Ostrel::DWFIOException, std::u16string(why.begin(), why.end()).c_str(), function);
    }
}

class PollingInputStream final : public Ostrel::DWFInputStream {
public:
    explicit PollingInputStream(Ostrel::DWFInputStream* inner) : _inner(inner) {}
    ~PollingInputStream() override { delete _inner; }
    PollingInputStream(const PollingInputStream&) = delete;
    PollingInputStream& operator=(const PollingInputStream&) = delete;

    size_t available() const override { return _inner->available(); }
    size_t read(void* buffer, size_t bytes) override {
        const size_t got = _inner->read(buffer, bytes);
        ChargeWriting(got, "CPackageTarget::write");
        return got;
    }
    off_t seek(int origin, off_t offset) override { return _inner->seek(origin, offset); }

private:
    Ostrel::DWFInputStream* _inner;
};

// The import's model: its stream is served through the polling stream.
class ImportModel final : public Parvane::DWFModel {
public:
    ImportModel()
        : Parvane::DWFModel(Ostrel::DWFString(), Ostrel::DWFString(), Ostrel::DWFString(), Ostrel::DWFString(),
                            Ostrel::DWFString()) {}
    Ostrel::DWFInputStream* getInputStream() override {
        std::unique_ptr<Ostrel::DWFInputStream> inner(Parvane::DWFModel::getInputStream());
        auto* polling = new PollingInputStream(inner.get());
        inner.release();
        return polling;
    }
};

// The message of a caught exception, UTF-8; empty when it is not one of ours.
std::string ExceptionText() {
    try {
        throw;
    } catch (const Ostrel::DWFException& exception) {
        const Ostrel::DWFString text(exception.message());
        if (text.chars() == 0) return std::string();
        char* utf8 = nullptr;
        const std::size_t length = text.getUTF8(&utf8);
        std::string result(utf8, length);
        delete[] utf8;
        return result;
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (...) {
        return std::string();
    }
}

std::string Utf8Path(const Ostrel::DWFString& path) {
    if (path.chars() == 0) return std::string();
    char* utf8 = nullptr;
    const std::size_t length = path.getUTF8(&utf8);
    std::string result(utf8, length);
    delete[] utf8;
    return result;
}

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
    _model = new ImportModel();
    _outputPath = Utf8Path(outputPath);
    const int units = ModelUnits(jtUnits);
    try {
        // The model's stream goes into the import's private folder with its other files.
        _model->setTempFolder(Ostrel::DWFString(TempFolder().c_str()));
        delete _contentManager;
        _contentManager = nullptr;
        _contentManager = new Parvane::DWFContentManager(nullptr);
        Parvane::DWFContent* content = _contentManager->getContent(Ostrel::DWFString());
        _model->open(content, 2, units, nullptr, true, false, true, 0, 0);
    } catch (...) {
        const std::string why = ExceptionText();
        ImportLog::Reason("the DWF package " + _outputPath + " could not be started" +
                          (why.empty() ? std::string() : ": " + why));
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
        if (auto* writer = dynamic_cast<Parvane::DWF6PackageWriter*>(_publisher->getPackageWriter())) {
            // A stop asked for while the package is written is seen between its members (each
            // charged for its bytes) and before it is moved into place, however small the
            // model's stream: the host is asked then whatever the clock says.
            writer->setMemberCheck([charged = std::uint64_t(0)](std::uint64_t written, bool last) mutable {
                ChargeWriting(written - charged, "CPackageTarget::Finish");
                charged = written;
                Ostrel::DWFWorkMeter* meter = Ostrel::DWFWorkMeter::current();
                if (last && meter != nullptr && !meter->ask()) {
                    OSTREL_THROW(Ostrel::DWFIOException, u"The import was cancelled", "CPackageTarget::Finish");
                }
            });
            if (!_kept.zName.empty()) writer->setKeptFile(_kept);
            writer->setPartialFileMade([](const Ostrel::DWFReplacedFile& file) {
                // The host removes these when it must end at once, and takes the package for in
                // place only while the name the writer bound holds the very partial file made.
                const Ostrel::DWFMadeFile partial = file.partialFile();
                ImportLog::Scratch(partial.zPath, kImportLogPartialFile, partial.nDevice, partial.nInode);
                ImportLog::Scratch(file.target().zPath, kImportLogPackageName, partial.nDevice, partial.nInode);
                const Ostrel::DWFMadeFile made = file.placeholder();
                if (!made.zPath.empty()) {
                    ImportLog::Scratch(made.zPath, kImportLogOutputMade, made.nDevice, made.nInode);
                }
#ifdef KESTRIN_FAULT_SWITCHES
                // Only a build for tests: KESTRIN_TEST_HOLD_PARTIAL=FILE holds the import here, its
                // partial file made, open and taken for removal, while FILE exists (or until the
                // program that started this one ends): the test lets it go, not a time. A line
                // on standard error says it is held.
                if (const char* hold = std::getenv("KESTRIN_TEST_HOLD_PARTIAL")) {
                    static const char held[] = "kestrin-test: held with the partial file made\n";
                    const ssize_t ignored = ::write(2, held, sizeof held - 1);
                    (void)ignored;
                    const pid_t starter = ::getppid();
                    while (*hold != 0 && ::access(hold, F_OK) == 0 && ::getppid() == starter) ::usleep(10000);
                }
#endif
            });
        }
        _publisher->publish();
    } catch (...) {
        // A stop asked for while writing is a cancel, not a failure to report.
        if (!ImportState::Continue()) return false;
        std::string why = ExceptionText();
        // The exception's text is fixed; the system's reason and the file say what went wrong.
        const std::string system = Ostrel::SystemFailureText();
        if (!system.empty()) why += (why.empty() ? "" : ": ") + system;
        ImportLog::Reason("the DWF package " + _outputPath + " could not be written" +
                          (why.empty() ? std::string() : ": " + why));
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
    for (auto it = _tempFiles.rbegin(); it != _tempFiles.rend(); ++it) DeleteTempFile(*it);
    _tempFiles.clear();
}

// Within the private folder made, never by path: its name may since lead elsewhere.
void CPackageTarget::DeleteTempFile(const std::string& path) { _tempFolder.RemoveFile(path); }

void CPackageTarget::RemoveFiles() noexcept {
    DeleteTempFiles();
    _tempFolder.Remove();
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

int CPackageTarget::PublishedTexture(int format, int width, int height, const unsigned char* pixels) const {
    if (pixels == nullptr || width <= 0 || height <= 0) return 0;
    const std::size_t bytes = PixelBytes(format, width, height);
    const auto range = _published.equal_range(ImageHash(format, width, height, pixels));
    for (auto it = range.first; it != range.second; ++it) {
        const PublishedImage& image = it->second;
        if (image.format == format && image.width == width && image.height == height &&
            std::memcmp(image.pixels.data(), pixels, bytes) == 0) {
            return image.number;
        }
    }
    return 0;
}

void CPackageTarget::RememberTexture(int format, int width, int height, const unsigned char* pixels, int number) {
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    const std::size_t bytes = PixelBytes(format, width, height);
    if (bytes > kMaxKeptTextureBytes - _keptTextureBytes) return;
    _keptTextureBytes += bytes;
    _published.emplace(ImageHash(format, width, height, pixels),
                       PublishedImage{format, width, height, std::vector<unsigned char>(pixels, pixels + bytes), number});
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
