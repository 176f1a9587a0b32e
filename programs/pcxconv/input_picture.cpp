#include "programs/pcxconv/input_picture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "programs/pcxconv/other_formats.h"
#include "programs/pcxconv/png_file.h"

const char* load_problem_text(LoadProblem problem) {
    switch (problem) {
    case LOAD_OK: break;
    case LOAD_CANNOT_OPEN: return std::strerror(errno);
    case LOAD_NOT_PCX: return "not a PCX picture (its header is damaged)";
    case LOAD_UNKNOWN_LAYOUT: return "a PCX layout pcxconv does not read (bits per pixel and planes)";
    case LOAD_BAD_GEOMETRY: return "damaged PCX header (an empty picture window, or lines too short for it)";
    case LOAD_CUT_SHORT: return "cut short or unreadable before the last scan line";
    case LOAD_NO_MEMORY: return "out of memory";
    case LOAD_NO_SUCH_PAGE: return "no such page";
    }
    return "cannot be read";
}

Picture* load_input_picture(const InputFile* input, int32_t page, char* reason, size_t size) {
    const char* path = input_path(input);
    Picture* picture = nullptr;
    const char* why = "cannot be read";
    if (input->kind == INPUT_PCX || input->kind == INPUT_DCX) {
        LoadProblem problem = LOAD_OK;
        picture = picture_load(path, input->kind == INPUT_DCX ? page : -1, &problem);
        if (picture == nullptr) {
            if (input->kind == INPUT_DCX) {
                std::snprintf(reason, size, "page %d: %s", page + 1, load_problem_text(problem));
            } else {
                std::snprintf(reason, size, "%s", load_problem_text(problem));
            }
        }
        return picture;
    }
    picture = input->kind == INPUT_PNG ? png_load(path, PCX_LARGEST_SIDE, &why)
                                       : other_format_load(path, PCX_LARGEST_SIDE, &why);
    if (picture == nullptr) {
        std::snprintf(reason, size, "%s%s", input->kind == INPUT_PNG ? "damaged PNG file: " : "", why);
    }
    return picture;
}
