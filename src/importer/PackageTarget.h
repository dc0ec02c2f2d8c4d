#pragma once
// CPackageTarget: the import's handle on its output. It makes the DWF 6 package publisher
// on the host's output path and the model with its content, keeps the stack of open
// segments the walks nest into, publishes texture images as files of the import's private
// temporary folder, and at the end closes the model and has the package written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "importer/ImportTempFolder.h"
#include "importer/TextureImages.h"
#include "ostrel/String.h"
#include "ostrel/posix/ReplacedFile.h"

class JtkHierarchy;

namespace Parvane {
class DWF6PackagePublisher;
class DWFContentManager;
class DWFModel;
class DWFSegment;
}  // namespace Parvane

class CPackageTarget {
public:
    CPackageTarget();
    // Deletes the model, then the publisher, then the temporary files (the private folder
    // with everything in it), then the content manager and any segments still stacked.
    // Never throws.
    ~CPackageTarget();
    CPackageTarget(const CPackageTarget&) = delete;
    CPackageTarget& operator=(const CPackageTarget&) = delete;

    // Makes the publisher on outputPath and the model, and opens the model over a new
    // content with the units of the JT units code (3 cm, 5 m, 7 in, 8 ft, else mm).
    // Answers false with code 101 pushed when the content or the model's opening fails;
    // an exception making the publisher or the model passes to the caller.
    bool Open(const Ostrel::DWFString& outputPath, int jtUnits);
    // Opens the top-level segment "Model" and pushes it; its grey (0.8, 0.8, 0.8) for faces
    // and lines is inherited by every segment below that sets no colour of its own.
    void OpenRootSegment();
    // The segment on top of the stack (the parent of what the walks open next); null when
    // the stack is empty.
    Parvane::DWFSegment* TopSegment();
    // Pushes a segment the walks opened; the stack owns it until it is popped.
    void PushSegment(Parvane::DWFSegment* segment);
    // Closes the top segment, deletes it and takes it off the stack (deleted even when the
    // close throws; the exception passes on).
    void PopSegment();
    // Closes the root segment and the model, publishes the model and writes the package.
    // Answers false with code 109 pushed when any of it fails.
    bool Finish();
    // A file the package must never replace: the input, wherever the output's name leads
    // when the package is written.
    void KeepFile(const Ostrel::DWFKeptFile& file) { _kept = file; }

    // The model; null before Open.
    Parvane::DWFModel* Model() { return _model; }

    // Publishes RGB pixels as a JPEG texture named after the next image number, RGBA pixels
    // as a PNG one. The image file lives in the private temporary folder until the target
    // goes. Throws when the file cannot be made, written or published.
    void AddJpegTexture(int width, int height, const unsigned char* rgb);
    void AddPngTexture(int width, int height, const unsigned char* rgba);
    // How many texture images were numbered so far (the number of the last one).
    int ImageCounter() const { return _imageCounter; }
    // The number of an image published before with exactly these pixels (pixel format 1
    // RGB or 2 RGBA), or 0. The W3D stream names an image by its number, so every part
    // whose texture has the same pixels (many parts naming one texture file, say) can
    // take that one resource, and the package holds the image once.
    int PublishedTexture(int format, int width, int height, const unsigned char* pixels) const;
    // Records that image `number` holds these pixels, keeping a copy of them to compare
    // with, while the copies kept come to at most kMaxKeptTextureBytes; a larger image
    // is published again for each part whose pixels come from elsewhere (an image file
    // is published once whatever its size: TextureFiles).
    void RememberTexture(int format, int width, int height, const unsigned char* pixels, int number);
    static constexpr std::size_t kMaxKeptTextureBytes = std::size_t{64} << 20;
    // What each texture file of the import came to (the image published from it, say), by
    // the file, whatever name led to it.
    CTextureFiles& TextureFiles() { return _textureFiles; }

    // The private temporary folder of the import, ending in '/'; made on first use (throws
    // Ostrel::DWFIOException when it cannot be made). Every file of the import goes there.
    const std::string& TempFolder() { return _tempFolder.Path(); }
    // The path of texture image n: the temporary folder, n in decimal and ".jpg" (PNG too).
    // Throws Ostrel::DWFOverflowException when the folder is longer than 260 bytes.
    std::string MakeTempImagePath(int n);
    // Records a file to delete with the target.
    void RememberTempFile(const std::string& path);
    // Deletes the recorded files, last first; failures are ignored.
    void DeleteTempFiles();
    // Deletes one file of the private temporary folder, named by its path there (as
    // TempFolder() or MakeTempImagePath gave it); failures are ignored.
    void DeleteTempFile(const std::string& path);
    // Deletes the recorded files and the private folder with everything in it now, before
    // what the import built is freed (a stopped import tells its host only once they are
    // gone). Never throws.
    void RemoveFiles() noexcept;

private:
    Ostrel::DWFKeptFile _kept;  // no file when its name is empty
    void _publishTexture(const std::string& path, const char* mimeType, unsigned char depth,
                         int width, int height);

    Parvane::DWF6PackagePublisher* _publisher;
    Parvane::DWFModel* _model;
    std::vector<Parvane::DWFSegment*> _segments;
    std::vector<std::string> _tempFiles;
    int _imageCounter;
    struct PublishedImage {
        int format;
        int width;
        int height;
        std::vector<unsigned char> pixels;
        int number;
    };
    // Images published, by a hash of their size and pixels.
    std::unordered_multimap<std::uint64_t, PublishedImage> _published;
    std::size_t _keptTextureBytes = 0;
    CTextureFiles _textureFiles;
    std::string _outputPath;  // UTF-8, for the import log
    // Held here so that it outlives the model and the publisher that use it; the package
    // writer only observes it.
    Parvane::DWFContentManager* _contentManager;
    CImportTempFolder _tempFolder;
};

// Gives the model a view named "default" framed on the root's bounding box; nothing when
// the root has none. Called before any segment is opened, so the view is written into the
// stream.
void CreateDefaultView(JtkHierarchy* root, Parvane::DWFModel& model);
