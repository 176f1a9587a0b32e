// GIF through giflib: the first frame, drawn on the logical screen as
// Pillow shows it. The screen grows to hold a frame that reaches past it;
// pixels the frame leaves uncovered are transparent when the frame has a
// transparent colour, else colour 0 of its palette. Later frames are not
// read, so an animation costs no more than its first picture.
#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dos/dos_heap.h"
#include "programs/pcxconv/formats/readers.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

int read_gif_bytes(GifFileType* gif, GifByteType* bytes, int size) {
    if (size <= 0) {
        return 0;
    }
    return static_cast<int>(
        source_read_some(static_cast<ByteSource*>(gif->UserData), bytes, static_cast<size_t>(size)));
}

int damaged(int error, char* reason) {
    const char* words = error == D_GIF_ERR_READ_FAILED ? "the file ends early" : GifErrorString(error);
    std::snprintf(reason, REASON_SIZE, "damaged GIF file: %s", words != nullptr ? words : "unreadable");
    return 0;
}

GifFileType* open_gif(ByteSource* source, char* reason) {
    int error = 0;
    GifFileType* gif = DGifOpen(source, read_gif_bytes, &error);
    if (gif == nullptr) {
        damaged(error, reason);
    }
    return gif;
}

void close_gif(GifFileType* gif) {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
}

// Reads the records before the first image and its descriptor; the
// transparent colour of its graphic control extension (or
// NO_TRANSPARENT_COLOR) in *transparent. 1, or 0 and the reason.
int read_to_first_image(GifFileType* gif, int* transparent, char* reason) {
    *transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            return damaged(gif->Error, reason);
        }
        if (type == IMAGE_DESC_RECORD_TYPE) {
            return DGifGetImageDesc(gif) == GIF_ERROR ? damaged(gif->Error, reason) : 1;
        }
        if (type == TERMINATE_RECORD_TYPE) {
            std::snprintf(reason, REASON_SIZE, "damaged GIF file: no picture in it");
            return 0;
        }
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
            return damaged(gif->Error, reason);
        }
        GraphicsControlBlock control{};
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] == 4 &&
            DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
            *transparent = control.TransparentColor;
        }
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                return damaged(gif->Error, reason);
            }
        }
    }
}

// Entry `index` of the palette as RGBA; black past its end.
void palette_colour(const ColorMapObject* map, int index, int transparent, uint8_t* rgba) {
    rgba[0] = rgba[1] = rgba[2] = 0;
    if (index < map->ColorCount) {
        rgba[0] = map->Colors[index].Red;
        rgba[1] = map->Colors[index].Green;
        rgba[2] = map->Colors[index].Blue;
    }
    rgba[3] = index == transparent ? 0 : 255;
}

void fill_canvas(Picture* picture, const ColorMapObject* map, int transparent) {
    uint8_t colour[4];
    palette_colour(map, transparent != NO_TRANSPARENT_COLOR ? transparent : 0, transparent, colour);
    const size_t count = static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height);
    for (size_t at = 0; at < count; ++at) {
        std::memcpy(picture->pixels + at * pixel_bytes(picture->format), colour,
                    static_cast<size_t>(pixel_bytes(picture->format)));
    }
}

// The frame's line for file row `row`: interlaced files store every 8th
// line from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
int32_t frame_line(int32_t row, int32_t height, int interlaced) {
    if (!interlaced) {
        return row;
    }
    constexpr int32_t STARTS[] = {0, 4, 2, 1};
    constexpr int32_t STEPS[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        const int32_t in_pass = (height - STARTS[pass] + STEPS[pass] - 1) / STEPS[pass];
        if (row < in_pass) {
            return STARTS[pass] + row * STEPS[pass];
        }
        row -= in_pass;
    }
    return 0;
}

// Decodes the frame's lines onto the canvas. 1, or 0 and the reason.
int draw_frame(GifFileType* gif, const ColorMapObject* map, int transparent, Picture* picture, char* reason) {
    const GifImageDesc* frame = &gif->Image;
    auto* line = static_cast<GifPixelType*>(heap_alloc(static_cast<size_t>(frame->Width)));
    if (line == nullptr) {
        std::snprintf(reason, REASON_SIZE, "out of memory");
        return 0;
    }
    for (int32_t row = 0; row < frame->Height; ++row) {
        if (DGifGetLine(gif, line, frame->Width) == GIF_ERROR) {
            heap_free(line);
            return damaged(gif->Error, reason);
        }
        uint8_t* out = picture_row(picture, frame->Top + frame_line(row, frame->Height, frame->Interlace)) +
                       static_cast<size_t>(frame->Left) * pixel_bytes(picture->format);
        for (int32_t x = 0; x < frame->Width; ++x) {
            uint8_t colour[4];
            palette_colour(map, line[x], transparent, colour);
            std::memcpy(out + static_cast<size_t>(x) * pixel_bytes(picture->format), colour,
                        static_cast<size_t>(pixel_bytes(picture->format)));
        }
    }
    heap_free(line);
    return 1;
}

Picture* read_first_frame(GifFileType* gif, const PictureLimits* limits, char* reason) {
    int transparent = NO_TRANSPARENT_COLOR;
    if (!read_to_first_image(gif, &transparent, reason)) {
        return nullptr;
    }
    const GifImageDesc* frame = &gif->Image;
    const ColorMapObject* map = frame->ColorMap != nullptr ? frame->ColorMap : gif->SColorMap;
    if (map == nullptr || map->ColorCount < 1) {
        std::snprintf(reason, REASON_SIZE, "damaged GIF file: no colour table");
        return nullptr;
    }
    if (frame->Width < 1 || frame->Height < 1 || frame->Left < 0 || frame->Top < 0) {
        std::snprintf(reason, REASON_SIZE, "damaged GIF file: an empty first frame");
        return nullptr;
    }
    const int64_t right = static_cast<int64_t>(frame->Left) + frame->Width;
    const int64_t bottom = static_cast<int64_t>(frame->Top) + frame->Height;
    const int64_t width = right > gif->SWidth ? right : gif->SWidth;
    const int64_t height = bottom > gif->SHeight ? bottom : gif->SHeight;
    if (!picture_fits(limits, width, height, reason)) {
        return nullptr;
    }
    const PixelFormat format = transparent != NO_TRANSPARENT_COLOR ? PixelFormat::RGBA : PixelFormat::RGB;
    Picture* picture = picture_create(static_cast<int32_t>(width), static_cast<int32_t>(height), format);
    if (picture == nullptr) {
        std::snprintf(reason, REASON_SIZE, "out of memory");
        return nullptr;
    }
    fill_canvas(picture, map, transparent);
    if (!draw_frame(gif, map, transparent, picture, reason)) {
        picture_free(picture);
        return nullptr;
    }
    return picture;
}

} // namespace

// The screen, grown to hold the first frame where it can be reached: a
// one-pixel screen may hold a frame that makes a large picture.
int gif_read_size(ByteSource* source, int64_t* width, int64_t* height, char* reason) {
    GifFileType* gif = open_gif(source, reason);
    if (gif == nullptr) {
        return 0;
    }
    *width = gif->SWidth;
    *height = gif->SHeight;
    int transparent = NO_TRANSPARENT_COLOR;
    char ignored[REASON_SIZE];
    if (read_to_first_image(gif, &transparent, ignored)) {
        const GifImageDesc* frame = &gif->Image;
        *width = std::max(*width, static_cast<int64_t>(frame->Left) + frame->Width);
        *height = std::max(*height, static_cast<int64_t>(frame->Top) + frame->Height);
    }
    close_gif(gif);
    return 1;
}

Picture* gif_read(ByteSource* source, const PictureLimits* limits, char* reason) {
    GifFileType* gif = open_gif(source, reason);
    if (gif == nullptr) {
        return nullptr;
    }
    // The screen alone may already be too large.
    if (!picture_fits(limits, gif->SWidth > 0 ? gif->SWidth : 1, gif->SHeight > 0 ? gif->SHeight : 1, reason)) {
        close_gif(gif);
        return nullptr;
    }
    Picture* picture = read_first_frame(gif, limits, reason);
    close_gif(gif);
    return picture;
}
