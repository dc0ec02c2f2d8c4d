#include "dwf/mirrax/JpegCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "dwf/mirrax/ImageRecords.h"

// Every function below that calls setjmp keeps only trivially destructible locals and
// holds libjpeg's state in one calloc'ed block whose pointer is never changed after the
// setjmp, so the jump back from the error manager is well defined.

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// A fatal error returns control to the setjmp of the running function.
void on_error_exit(j_common_ptr info) {
    ErrorManager* error = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(error->jump, 1);
}

// Messages are formatted but never printed: the toolkit reports through its own Error.
void on_output_message(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
}

void install_error_manager(ErrorManager* error) {
    jpeg_std_error(&error->pub);
    error->pub.error_exit = on_error_exit;
    error->pub.output_message = on_output_message;
}

// Destination: writes straight into a work area and grows it when full.
struct Destination {
    jpeg_destination_mgr pub;
    ImageWorkArea* area;
};

void destination_init(j_compress_ptr info) {
    Destination* d = reinterpret_cast<Destination*>(info->dest);
    d->pub.next_output_byte = d->area->data;
    d->pub.free_in_buffer = (size_t)d->area->size;
}

boolean destination_empty(j_compress_ptr info) {
    Destination* d = reinterpret_cast<Destination*>(info->dest);
    ImageWorkArea* area = d->area;
    int old_size = area->size;
    area->used = old_size;
    int step = old_size < 65536 ? old_size : 65536;
    if (step < 4096) step = 4096;
    if (!area->Grow(step)) {
        info->err->msg_code = JERR_OUT_OF_MEMORY;
        (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
    }
    d->pub.next_output_byte = area->data + old_size;
    d->pub.free_in_buffer = (size_t)(area->size - old_size);
    return TRUE;
}

void destination_term(j_compress_ptr info) {
    Destination* d = reinterpret_cast<Destination*>(info->dest);
    d->area->used = d->area->size - (int)d->pub.free_in_buffer;
}

// Source: the whole JPEG is in memory; there is never more.
void source_init(j_decompress_ptr) {}

boolean source_fill(j_decompress_ptr) {
    return FALSE;
}

void source_skip(j_decompress_ptr info, long count) {
    jpeg_source_mgr* src = info->src;
    if (count <= 0) return;
    if ((size_t)count >= src->bytes_in_buffer) {
        src->next_input_byte += src->bytes_in_buffer;
        src->bytes_in_buffer = 0;
    } else {
        src->next_input_byte += count;
        src->bytes_in_buffer -= (size_t)count;
    }
}

void source_term(j_decompress_ptr) {}

void install_source(jpeg_source_mgr* src, const unsigned char* data, int size) {
    src->init_source = source_init;
    src->fill_input_buffer = source_fill;
    src->skip_input_data = source_skip;
    src->resync_to_restart = jpeg_resync_to_restart;
    src->term_source = source_term;
    src->next_input_byte = data;
    src->bytes_in_buffer = size > 0 ? (size_t)size : 0;
}

struct CompressJob {
    jpeg_compress_struct info;
    ErrorManager error;
    Destination destination;
};

struct DecompressJob {
    jpeg_decompress_struct info;
    ErrorManager error;
    jpeg_source_mgr source;
};

}  // namespace

namespace tk_jpeg {

int compress_rgb(const unsigned char* rgb, int width, int height, int quality,
                 ImageWorkArea* area) {
    if (!rgb || width <= 0 || height <= 0 || !area) return 1;
    long long want = (long long)width * height;
    if (want < 4096) want = 4096;
    if (want > 0x7FFFFFFF || !area->Resize((int)want)) return 1;
    area->used = 0;
    CompressJob* const job = static_cast<CompressJob*>(std::calloc(1, sizeof(CompressJob)));
    if (!job) return 1;
    job->info.err = &job->error.pub;
    install_error_manager(&job->error);
    if (setjmp(job->error.jump)) {
        jpeg_destroy_compress(&job->info);
        std::free(job);
        return 1;
    }
    jpeg_create_compress(&job->info);
    job->destination.area = area;
    job->destination.pub.init_destination = destination_init;
    job->destination.pub.empty_output_buffer = destination_empty;
    job->destination.pub.term_destination = destination_term;
    job->info.dest = &job->destination.pub;
    job->info.image_width = (JDIMENSION)width;
    job->info.image_height = (JDIMENSION)height;
    job->info.input_components = 3;
    job->info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&job->info);
    jpeg_set_quality(&job->info, quality, FALSE);
    jpeg_start_compress(&job->info, TRUE);
    while (job->info.next_scanline < job->info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + (size_t)3 * width * job->info.next_scanline);
        jpeg_write_scanlines(&job->info, &row, 1);
    }
    jpeg_finish_compress(&job->info);
    jpeg_destroy_compress(&job->info);
    std::free(job);
    if (area->size - area->used < 256 && !area->Grow(256)) return 1;
    return 0;
}

int decompress_rgb(const unsigned char* data, int size, int width, int height,
                   ImageWorkArea* pixels) {
    if (!data || size <= 0 || !pixels || width <= 0 || height <= 0) return 1;
    const long long row_bytes = 3LL * width;
    const long long total = row_bytes * height;
    if (total > 0x7FFFFFFF) return 1;
    pixels->used = 0;
    DecompressJob* const job = static_cast<DecompressJob*>(std::calloc(1, sizeof(DecompressJob)));
    if (!job) return 1;
    job->info.err = &job->error.pub;
    install_error_manager(&job->error);
    if (setjmp(job->error.jump)) {
        jpeg_destroy_decompress(&job->info);
        std::free(job);
        return 1;
    }
    jpeg_create_decompress(&job->info);
    install_source(&job->source, data, size);
    job->info.src = &job->source;
    int result = 1;
    // The size check comes before decoding starts, so a corrupt header never makes
    // libjpeg allocate for a picture the record does not have room for.
    if (jpeg_read_header(&job->info, TRUE) == JPEG_HEADER_OK &&
        job->info.image_width == (JDIMENSION)width &&
        job->info.image_height == (JDIMENSION)height && job->info.num_components == 3 &&
        jpeg_start_decompress(&job->info) && job->info.output_width == (JDIMENSION)width &&
        job->info.output_height == (JDIMENSION)height && job->info.output_components == 3) {
        result = 0;
        while (job->info.output_scanline < job->info.output_height) {
            const long long end = row_bytes * (job->info.output_scanline + 1);
            if (pixels->size < end) {
                // Doubling keeps the copies in proportion to the picture.
                long long grown = 2LL * pixels->size;
                if (grown < end) grown = end;
                if (grown < 65536) grown = 65536;
                if (grown > total) grown = total;
                if (!pixels->Resize((int)grown)) {
                    result = 1;
                    break;
                }
            }
            JSAMPROW row = pixels->data + (size_t)row_bytes * job->info.output_scanline;
            // No row means the data ended early: more never comes.
            if (jpeg_read_scanlines(&job->info, &row, 1) != 1) {
                result = 1;
                break;
            }
        }
        if (result == 0) {
            jpeg_finish_decompress(&job->info);
            pixels->used = (int)total;
        }
    }
    jpeg_destroy_decompress(&job->info);
    std::free(job);
    return result;
}

int read_header(const unsigned char* data, int size, int* width, int* height) {
    if (!data || size <= 0) return 1;
    DecompressJob* const job = static_cast<DecompressJob*>(std::calloc(1, sizeof(DecompressJob)));
    if (!job) return 1;
    job->info.err = &job->error.pub;
    install_error_manager(&job->error);
    if (setjmp(job->error.jump)) {
        jpeg_destroy_decompress(&job->info);
        std::free(job);
        return 1;
    }
    jpeg_create_decompress(&job->info);
    install_source(&job->source, data, size);
    job->info.src = &job->source;
    int result = 1;
    // Only three-component pictures can stand as format-2 (RGB) data; any other would
    // make a record that no reader can decode.
    if (jpeg_read_header(&job->info, TRUE) == JPEG_HEADER_OK && job->info.num_components == 3) {
        *width = (int)job->info.image_width;
        *height = (int)job->info.image_height;
        result = 0;
    }
    jpeg_destroy_decompress(&job->info);
    std::free(job);
    return result;
}

}  // namespace tk_jpeg
