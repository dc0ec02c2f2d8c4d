#include "importer/TextureImages.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <new>
#include <sstream>
#include <string>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <png.h>

#include "dwf/mirrax/TextureRecords.h"
#include "dwf/presentation/FeatureHandlerBuilder.h"
#include "importer/ImportProgress.h"
#include "importer/ImportState.h"
#include "importer/NodeAttributes.h"
#include "importer/PackageTarget.h"
#include "ostrel/Exception.h"
#include "ostrel/String.h"
#include "ostrel/WorkMeter.h"
#include "platform/jtk/ImageFileCheck.h"
#include "platform/jtk/JtkToolkit.h"
#include "platform/jtk/NodeText.h"
#include "platform/jtk/WorkUnits.h"

// The functions that call setjmp keep only trivially destructible locals that are not
// changed after the setjmp; everything the libraries touch lives in one calloc'ed block
// whose address stays fixed, so the jump back from an error handler is well defined.

namespace {

// Size of the block libjpeg fills before handing it to the output buffer.
constexpr std::size_t kJpegBlock = 4096;
// First size of the output buffer; doubled whenever a block would not fit.
constexpr std::size_t kJpegInitialOutput = 200000;

struct JpegState {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    jpeg_destination_mgr destination;
    std::jmp_buf jump;
    JOCTET* block;           // from libjpeg's image pool
    unsigned char* output;   // malloc'ed, handed to the caller
    std::size_t capacity;
    std::size_t used;
    std::size_t sincePoll;   // pixel bytes coded since the host was last polled
    bool outOfMemory;
    bool stopped;            // the host asked to stop
    char message[JMSG_LENGTH_MAX];
};

JpegState* StateOf(j_common_ptr info) {
    return reinterpret_cast<JpegState*>(reinterpret_cast<char*>(info) - offsetof(JpegState, info));
}

void OnJpegError(j_common_ptr info) {
    JpegState* state = StateOf(info);
    (*info->err->format_message)(info, state->message);
    std::longjmp(state->jump, 1);
}

// Warnings and traces are not printed: the importer reports through its error codes.
void OnJpegMessage(j_common_ptr) {}

void FailOutOfMemory(j_compress_ptr info) {
    StateOf(reinterpret_cast<j_common_ptr>(info))->outOfMemory = true;
    std::longjmp(StateOf(reinterpret_cast<j_common_ptr>(info))->jump, 1);
}

// Makes room for count more bytes, doubling the output buffer as often as needed.
void Reserve(j_compress_ptr info, std::size_t count) {
    JpegState* state = StateOf(reinterpret_cast<j_common_ptr>(info));
    std::size_t capacity = state->capacity;
    while (capacity - state->used < count) {
        if (capacity > static_cast<std::size_t>(-1) / 2) FailOutOfMemory(info);
        capacity *= 2;
    }
    if (capacity != state->capacity) {
        void* grown = std::realloc(state->output, capacity);
        if (grown == nullptr) FailOutOfMemory(info);
        state->output = static_cast<unsigned char*>(grown);
        state->capacity = capacity;
    }
}

void DestinationStart(j_compress_ptr info) {
    JpegState* state = StateOf(reinterpret_cast<j_common_ptr>(info));
    state->block = static_cast<JOCTET*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, kJpegBlock));
    state->output = static_cast<unsigned char*>(std::malloc(kJpegInitialOutput));
    if (state->output == nullptr) FailOutOfMemory(info);
    state->capacity = kJpegInitialOutput;
    state->used = 0;
    state->destination.next_output_byte = state->block;
    state->destination.free_in_buffer = kJpegBlock;
}

boolean DestinationBlockFull(j_compress_ptr info) {
    JpegState* state = StateOf(reinterpret_cast<j_common_ptr>(info));
    Reserve(info, kJpegBlock);
    std::memcpy(state->output + state->used, state->block, kJpegBlock);
    state->used += kJpegBlock;
    state->destination.next_output_byte = state->block;
    state->destination.free_in_buffer = kJpegBlock;
    return TRUE;
}

void DestinationEnd(j_compress_ptr info) {
    JpegState* state = StateOf(reinterpret_cast<j_common_ptr>(info));
    std::size_t count = kJpegBlock - state->destination.free_in_buffer;
    Reserve(info, count);
    std::memcpy(state->output + state->used, state->block, count);
    state->used += count;
}

struct PngState {
    png_structp png;
    png_infop info;
    std::size_t sincePoll;  // pixel bytes coded since the host was last polled
};

// Set when a charge of texture work would have passed the work meter's bound: the work
// ended there, and the texture being made is left out.
bool gOverBound = false;

// Charges the current work meter for bytes of texture work (a file read or pixels coded),
// keeping its bound. False to end the work: the host asked to stop, or the bound would be
// passed (gOverBound set, nothing taken).
bool ChargeTexture(std::size_t bytes) {
    switch (Ostrel::DWFWorkMeter::chargeCurrent(static_cast<double>(bytes) * jtk::kUnitsPerTextureByte,
                                                Ostrel::DWFWorkMeter::eTextureByte)) {
        case Ostrel::DWFWorkMeter::eGoOn:
            return true;
        case Ostrel::DWFWorkMeter::eOverBound:
            gOverBound = true;
            return false;
        case Ostrel::DWFWorkMeter::eStop:
            break;
    }
    return false;
}

// Counts rowBytes more pixel bytes coded; charges the import's work meter for each
// kTexturePollBytes of them. False when the host asked to stop or the bound would be passed.
bool GoOnAfter(std::size_t& sincePoll, std::size_t rowBytes) {
    sincePoll += rowBytes;
    if (sincePoll < kTexturePollBytes) return true;
    sincePoll -= kTexturePollBytes;
    return ChargeTexture(kTexturePollBytes);
}

void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

unsigned char* EncodeJpegToMemory(int width, int height, const unsigned char* pixels, int quality,
                                  std::size_t& length) {
    if (pixels == nullptr || width <= 0 || height <= 0) {
        OSTREL_THROW(Ostrel::DWFIOException, u"No image to code as JPEG", "EncodeJpegToMemory");
    }
    gOverBound = false;
    JpegState* const state = static_cast<JpegState*>(std::calloc(1, sizeof(JpegState)));
    if (state == nullptr) {
        OSTREL_THROW(Ostrel::DWFMemoryException, u"Failed to allocate the JPEG coder",
                     "EncodeJpegToMemory");
    }
    state->info.err = jpeg_std_error(&state->error);
    state->error.error_exit = OnJpegError;
    state->error.output_message = OnJpegMessage;
    if (setjmp(state->jump) != 0) {
        jpeg_destroy_compress(&state->info);
        std::free(state->output);
        bool outOfMemory = state->outOfMemory;
        Ostrel::DWFString message("JPEG coding failed: ");
        message.append(state->message);
        std::free(state);
        if (outOfMemory) {
            OSTREL_THROW(Ostrel::DWFMemoryException, u"Failed to allocate the JPEG output buffer",
                         "EncodeJpegToMemory");
        }
        OSTREL_THROW(Ostrel::DWFIOException, static_cast<const Ostrel::DWFWChar*>(message),
                     "EncodeJpegToMemory");
    }
    jpeg_create_compress(&state->info);
    state->destination.init_destination = DestinationStart;
    state->destination.empty_output_buffer = DestinationBlockFull;
    state->destination.term_destination = DestinationEnd;
    state->info.dest = &state->destination;
    state->info.image_width = static_cast<JDIMENSION>(width);
    state->info.image_height = static_cast<JDIMENSION>(height);
    state->info.input_components = 3;
    state->info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&state->info);
    jpeg_set_quality(&state->info, quality, TRUE);
    jpeg_start_compress(&state->info, TRUE);
    // Offsets in size_t: width x height x 3 outgrows 32 bits for large images.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    while (state->info.next_scanline < state->info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + state->info.next_scanline * rowBytes);
        jpeg_write_scanlines(&state->info, &row, 1);
        if (!GoOnAfter(state->sincePoll, rowBytes)) {
            state->stopped = true;
            break;
        }
    }
    if (state->stopped) {
        jpeg_destroy_compress(&state->info);
        std::free(state->output);
        std::free(state);
        if (gOverBound) {
            OSTREL_THROW(Ostrel::DWFIOException, u"Coding the image would pass the work the import may do",
                         "EncodeJpegToMemory");
        }
        OSTREL_THROW(Ostrel::DWFIOException, u"The import was cancelled", "EncodeJpegToMemory");
    }
    jpeg_finish_compress(&state->info);
    unsigned char* output = state->output;
    length = state->used;
    jpeg_destroy_compress(&state->info);
    std::free(state);
    return output;
}

void WriteJpegFile(int width, int height, const unsigned char* pixels, int quality, std::FILE* file) {
    std::size_t length = 0;
    unsigned char* jpeg = EncodeJpegToMemory(width, height, pixels, quality, length);
    std::size_t written = file != nullptr ? std::fwrite(jpeg, 1, length, file) : 0;
    std::free(jpeg);
    if (written != length) {
        OSTREL_THROW(Ostrel::DWFIOException, u"Failed to write the JPEG file", "WriteJpegFile");
    }
}

int WritePngImage(int width, int height, const unsigned char* pixels, std::FILE* file, bool alpha) {
    if (pixels == nullptr || file == nullptr || width <= 0 || height <= 0) return 1;
    PngState* const state = static_cast<PngState*>(std::calloc(1, sizeof(PngState)));
    if (state == nullptr) return 1;
    state->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (state->png == nullptr) {
        std::free(state);
        return 1;
    }
    state->info = png_create_info_struct(state->png);
    if (state->info == nullptr) {
        png_destroy_write_struct(&state->png, nullptr);
        std::free(state);
        return 1;
    }
    if (setjmp(png_jmpbuf(state->png)) != 0) {
        png_destroy_write_struct(&state->png, &state->info);
        std::free(state);
        return 1;
    }
    png_init_io(state->png, file);
    png_set_IHDR(state->png, state->info, static_cast<png_uint_32>(width),
                 static_cast<png_uint_32>(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (alpha) {
        png_color_8 bits;
        bits.red = bits.green = bits.blue = bits.alpha = 8;
        bits.gray = 0;
        png_set_sBIT(state->png, state->info, &bits);
    }
    png_write_info(state->png, state->info);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * (alpha ? 4 : 3);
    for (png_uint_32 row = 0; row < static_cast<png_uint_32>(height); ++row) {
        png_write_row(state->png, const_cast<png_bytep>(pixels + row * rowBytes));
        if (!GoOnAfter(state->sincePoll, rowBytes)) {
            png_destroy_write_struct(&state->png, &state->info);
            std::free(state);
            return 1;
        }
    }
    png_write_end(state->png, state->info);
    png_destroy_write_struct(&state->png, &state->info);
    std::free(state);
    return std::fflush(file) == 0 && std::ferror(file) == 0 ? 0 : 1;
}

namespace {

// Releases a reference taken on a toolkit object.
struct Unref {
    void operator()(JtkRefCounted* object) const { object->unref(); }
};

typedef std::unique_ptr<JtkTexImageDescription, Unref> DescriptionRef;

// Charges the import's work meter for a block of an image file's pixels read.
bool ChargeImageRead() { return ChargeTexture(jtk::kImageReadCheckBytes); }

// Sets the toolkit's image reads, for its lifetime, to charging the meter (reading a large
// image file takes seconds, and a stop asked for meanwhile ends the read) and to asking the
// import's memory of the texture files it read before reading one.
struct PollingImageReads {
    explicit PollingImageReads(CTextureFiles& files) {
        jtk::setImageReadCheck(&ChargeImageRead);
        jtk::setImageFileMemory(&files);
    }
    ~PollingImageReads() {
        jtk::setImageReadCheck(nullptr);
        jtk::setImageFileMemory(nullptr);
    }
    PollingImageReads(const PollingImageReads&) = delete;
    PollingImageReads& operator=(const PollingImageReads&) = delete;
};

// What the toolkit's fillDescription answers for an image file it refused to read, and for
// one the import's memory of texture files knew.
constexpr int kFileRefused = 2;
constexpr int kFileKnown = 3;

// A new description filled by the image; the description owns the pixels it answers.
// `answer` is the toolkit's.
DescriptionRef Describe(JtkTextureImage* image, int& answer) {
    JtkTexImageDescription* made = JtkEntityFactory::createTexImageDescription();
    if (made == nullptr) {
        OSTREL_THROW(Ostrel::DWFMemoryException, u"Failed to allocate the image description",
                     "TranslateTexture");
    }
    made->ref();
    DescriptionRef description(made);
    answer = image->fillDescription(description.get());
    return description;
}

// The texture's file name, its bytes as the model gives them.
std::string FileNameOf(JtkTextureImage* image) {
    JtkString name;
    image->getFileName(name);
    std::ostringstream bytes;
    bytes << name;
    return bytes.str();
}

void LeaveOut(const std::string& part, const std::string& why) {
    ImportLog::Warning(jtk::quotedText(part, "name") + ": its texture was left out: " + why);
}

void LeaveOutFile(const std::string& part, const std::string& file) {
    LeaveOut(part, "reading and coding texture file '" + jtk::imageFileNameText(file) +
                       "' would pass the work the import may do");
}

// Leaves the texture out for work that would pass the meter's bound: warns, naming the
// image file when its pixels came from one, and records that of the file.
void LeaveOutOverBound(CTextureFiles& files, const std::string& part, JtkTextureImage* image) {
    const jtk::ImageFileId* file = files.Asked();
    if (file == nullptr) {
        LeaveOut(part, "coding its pixels would pass the work the import may do");
        return;
    }
    CTextureFiles::Outcome leftOut;
    leftOut.kind = CTextureFiles::Outcome::LeftOut;
    files.Record(*file, leftOut);
    LeaveOutFile(part, FileNameOf(image));
}

// Whether coding pixels of these bytes fits the current work meter's bound.
bool CodingFits(double bytes) {
    const Ostrel::DWFWorkMeter* meter = Ostrel::DWFWorkMeter::current();
    return meter == nullptr || meter->fits(bytes * jtk::kUnitsPerTextureByte);
}

// A texture's image file: what the last description's read found, taken in when it failed.
// Answers true when the texture is settled: it was left out (warned), the state staying as it was.
bool SettleFailedRead(CTextureFiles& files, const std::string& part, const std::string& file) {
    const jtk::ImageFileId* asked = files.Asked();
    if (asked == nullptr) return false;
    CTextureFiles::Outcome outcome;
    if (gOverBound) {
        outcome.kind = CTextureFiles::Outcome::LeftOut;
        files.Record(*asked, outcome);
        LeaveOutFile(part, file);
        return true;
    }
    outcome.kind = CTextureFiles::Outcome::Failed;
    outcome.failure = jtk::lastImageFileFailure();
    files.Record(*asked, outcome);
    return false;
}

}  // namespace

CTextureFiles::Recall CTextureFiles::recall(const jtk::ImageFileId& file, jtk::ImageFileFailure& failure) {
    _last = file;
    _asked = true;
    const Outcome* known = Find(file);
    if (known == nullptr) {
        // Read and coded, the file costs about its bytes twice; work that cannot be done
        // whole is not begun.
        const Ostrel::DWFWorkMeter* meter = Ostrel::DWFWorkMeter::current();
        if (meter == nullptr || meter->fits(2 * static_cast<double>(file.bytes) * jtk::kUnitsPerTextureByte)) {
            return Recall::New;
        }
        Outcome leftOut;
        leftOut.kind = Outcome::LeftOut;
        Record(file, leftOut);
        return Recall::Known;
    }
    if (known->kind != Outcome::Failed) return Recall::Known;
    failure = known->failure;
    return Recall::Failed;
}

const CTextureFiles::Outcome* CTextureFiles::Find(const jtk::ImageFileId& file) const {
    const auto found = _files.find({file.device, file.inode});
    return found == _files.end() ? nullptr : &found->second;
}

void CTextureFiles::Record(const jtk::ImageFileId& file, const Outcome& outcome) {
    _files[{file.device, file.inode}] = outcome;
}

bool TranslateTexture(Parvane::DWFFeatureHandlerBuilder& segment, JtkTextureImage* image,
                      CPackageTarget& target, int& textureId, float (&matrix)[16],
                      const std::string& jtFolder, const std::string& part) {
    gOverBound = false;
    CTextureFiles& files = target.TextureFiles();
    try {
        if (image == nullptr) {
            OSTREL_THROW(Ostrel::DWFNullPointerException, u"No texture image", "TranslateTexture");
        }
        // Every description may read an image file: the first one the file name as given
        // (from the current folder when it is relative), the second one below jtFolder.
        const PollingImageReads polling(files);
        files.ForgetAsked();
        int answer = 0;
        DescriptionRef description = Describe(image, answer);
        if (!ImportState::Continue()) return false;
        const unsigned char* pixels = description->getImage(0);
        if (pixels == nullptr && answer != kFileKnown) {
            const std::string name = FileNameOf(image);
            if (SettleFailedRead(files, part, name)) return true;
            // No pixels in the JT file: the image file the texture names, a relative name
            // being taken below the JT file's folder. The name's bytes are taken as they are:
            // one that is not UTF-8 names its own file, not the folder.
            if (name.find('\0') != std::string::npos) {
                // No file has such a name: the reader refused it, and its warning names it.
                return true;
            }
            if (name.empty()) {
                LeaveOut(part, "it holds no pixels and names no image file");
                return true;
            }
            const std::string path = name[0] == '/' ? name : jtFolder + name;
            image->setFileName(JtkString(path.c_str()));
            files.ForgetAsked();
            description = Describe(image, answer);
            if (!ImportState::Continue()) return false;
            pixels = description->getImage(0);
            // A file that is not a regular file, or too large to be an image, was
            // never read; the import log names it, and the part goes untextured.
            if (pixels == nullptr && answer == kFileRefused) return true;
            if (pixels == nullptr && answer != kFileKnown) {
                if (SettleFailedRead(files, part, path)) return true;
                OSTREL_THROW(Ostrel::DWFIOException, u"No image data", "TranslateTexture");
            }
        }
        // The image file (when it is one) that the pixels come from.
        const jtk::ImageFileId* const file = files.Asked();
        int number = 0;
        if (answer == kFileKnown) {
            const CTextureFiles::Outcome* known = file != nullptr ? files.Find(*file) : nullptr;
            if (known == nullptr) {
                OSTREL_THROW(Ostrel::DWFUnexpectedException, u"No record of a texture file", "TranslateTexture");
            }
            if (known->kind == CTextureFiles::Outcome::LeftOut) LeaveOutFile(part, FileNameOf(image));
            if (known->kind != CTextureFiles::Outcome::Published) return true;
            number = known->number;
        } else {
            const int width = description->getWidth();
            const int height = description->getHeight();
            const int format = description->getPixelFormat();
            // No image of another format: a texture record would name the previous part's
            // image, so the part's shapes go untextured instead.
            if (format != 1 && format != 2) {
                if (file != nullptr) {
                    CTextureFiles::Outcome untextured;
                    untextured.kind = CTextureFiles::Outcome::Untextured;
                    files.Record(*file, untextured);
                }
                return true;
            }
            // An image published before with the same pixels serves this part too.
            number = target.PublishedTexture(format, width, height, pixels);
            if (number == 0) {
                const double bytes = static_cast<double>(width) * height * (format == 1 ? 3 : 4);
                if (!CodingFits(bytes)) {
                    LeaveOutOverBound(files, part, image);
                    return true;
                }
                if (format == 1) {
                    target.AddJpegTexture(width, height, pixels);
                } else {
                    target.AddPngTexture(width, height, pixels);
                }
                number = target.ImageCounter();
                target.RememberTexture(format, width, height, pixels, number);
            }
            if (file != nullptr) {
                CTextureFiles::Outcome published;
                published.number = number;
                files.Record(*file, published);
            }
        }
        float* values = nullptr;
        image->getTextureMatrix(values);
        if (values != nullptr) {
            std::copy(values, values + 16, matrix);
            delete[] values;
        }
        TK_Texture* texture = segment.getTextureHandler();
        texture->SetImage(std::to_string(number).c_str());
        texture->SetName(std::to_string(-number).c_str());
        texture->serialize(0);
        textureId = -number;
        return true;
    } catch (const std::bad_alloc&) {
        ImportLog::TextureOutOfMemory();
        ErrorCodeList::Push(110);
        return false;
    } catch (const Ostrel::DWFMemoryException&) {
        ImportLog::TextureOutOfMemory();
        ErrorCodeList::Push(110);
        return false;
    } catch (...) {
        // Coding that would pass the work the import may do leaves the texture out.
        if (gOverBound && ImportState::Continue()) {
            LeaveOutOverBound(files, part, image);
            return true;
        }
        // A stop while the image was coded is a cancel, not a failure.
        if (ImportState::Continue()) ErrorCodeList::Push(110);
        return false;
    }
}
