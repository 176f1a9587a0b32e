/* The picture layer of the kit for C programs and other languages' bindings:
 * PCX and DCX files read into whole pictures, pictures written as PCX files,
 * and why a load failed. Plain C; the C++ headers under pcximg/ hold the rest
 * of the kit. Every call returns 1/0 or a null pointer and prints nothing. */
#ifndef PCXIMG_PCXIMG_H
#define PCXIMG_PCXIMG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A picture: width x height pixels, rows top first with no padding, each
 * pixel pcximg_format bytes (a palette index, or red, green, blue and for
 * PCXIMG_RGBA alpha). Opaque; made by the loads and pcximg_create, freed
 * with pcximg_free. */
typedef struct PcximgPicture PcximgPicture;

/* The value is the number of bytes of one pixel. */
enum PcximgFormat { PCXIMG_INDEXED = 1, PCXIMG_RGB = 3, PCXIMG_RGBA = 4 };

/* Why a load failed; pcximg_status_text gives the words. */
enum PcximgStatus {
    PCXIMG_OK,
    PCXIMG_CANNOT_OPEN,    /* the file could not be opened */
    PCXIMG_NOT_PCX,        /* no PCX header (DCX: the page's header) */
    PCXIMG_UNKNOWN_LAYOUT, /* bits per pixel and planes of no known layout */
    PCXIMG_BAD_GEOMETRY,   /* an empty window, or lines too short for its width */
    PCXIMG_CUT_SHORT,      /* the file ends, or a read fails, before the last line */
    PCXIMG_NO_MEMORY,
    PCXIMG_NO_SUCH_PAGE, /* DCX: no such page, or no DCX file */
    PCXIMG_TOO_LARGE,
    /* Those of the display and capture paths (pcximg/format/status.h). */
    PCXIMG_UNSUPPORTED_MODE,
    PCXIMG_BAD_SIZE,
    PCXIMG_PAGE_OUTSIDE,
    PCXIMG_PALETTE_FAILED,
    PCXIMG_WRITE_FAILED
};

/* A PCX file (page -1) or page `page` (0-based) of a DCX file as a picture,
 * or null; then *status (when status is not null) says why, else it is
 * PCXIMG_OK. */
PcximgPicture* pcximg_load_file(const char* path, int32_t page, enum PcximgStatus* status);
/* pcximg_load_file on the `size` bytes at `bytes` in place of a file (a
 * PCX file, or with page 0 and up a page of a DCX file); the bytes stay
 * the caller's. */
PcximgPicture* pcximg_load_memory(const void* bytes, size_t size, int32_t page, enum PcximgStatus* status);
/* The number of pages of a DCX file through page_count: 1, or 0 when the
 * file is no DCX file or cannot be read. */
int pcximg_page_count(const char* path, int32_t* page_count);
/* A picture with zeroed pixels and palette, or null for a side below 1, a
 * format that is none of enum PcximgFormat, or no memory. */
PcximgPicture* pcximg_create(int32_t width, int32_t height, enum PcximgFormat format);
/* Frees the picture; null is ignored. */
void pcximg_free(PcximgPicture* picture);

/* Writes the picture as a PCX file in the smallest layout that holds its
 * colours exactly, replacing `path` in one step. 1, or 0 on a failure (a
 * null picture or path among them), and then the name keeps what it held. */
int pcximg_save_file(const PcximgPicture* picture, const char* path);

/* pcximg_save_file into memory: on 1, *bytes holds the *size bytes of the
 * file, to be freed with pcximg_free_bytes. 0, with *bytes and *size
 * untouched, on a failure (a null argument or no memory). */
int pcximg_save_memory(const PcximgPicture* picture, uint8_t** bytes, size_t* size);
/* Frees what pcximg_save_memory gave; null is ignored. */
void pcximg_free_bytes(uint8_t* bytes);

/* A short English text for a status; never null. */
const char* pcximg_status_text(enum PcximgStatus status);

int32_t pcximg_width(const PcximgPicture* picture);
int32_t pcximg_height(const PcximgPicture* picture);
enum PcximgFormat pcximg_format(const PcximgPicture* picture);
/* The first byte of the first row; the picture owns the pixels. */
uint8_t* pcximg_pixels(PcximgPicture* picture);
/* 256 red, green, blue triples of 8 bits; an indexed picture uses the
 * first pcximg_palette_size of them. */
uint8_t* pcximg_palette(PcximgPicture* picture);
/* Indexed: the meaningful palette entries (1-256); else 0. */
int32_t pcximg_palette_size(const PcximgPicture* picture);
/* Sets the meaningful entries of an indexed picture's palette (1-256). 1,
 * or 0 for another count or a picture that is not indexed. */
int pcximg_set_palette_size(PcximgPicture* picture, int32_t size);

#ifdef __cplusplus
}
#endif

#endif
