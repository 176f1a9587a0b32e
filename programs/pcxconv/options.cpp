#include "programs/pcxconv/options.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "dos/dos_heap.h"
#include "dos/printable.h"
#include "pcximg/adapter.h"
#include "programs/pcxconv/formats/picture_limits.h"

const char* const USAGE_TEXT =
    "Usage: pcxconv [OPTIONS] INPUT OUTPUT\n"
    "       pcxconv [OPTIONS] -o DIR INPUT...\n"
    "\n"
    "Converts PCX files to PNG, and pictures of other formats to PCX.\n"
    "A PCX input (recognised by its content) becomes a PNG at its own size; a DCX\n"
    "file one PNG a page, OUTPUT-1.png, OUTPUT-2.png, ... Any other input (PNG, JPEG,\n"
    "GIF, WebP, BMP, TGA) becomes a PCX file that holds its colours exactly, or\n"
    "with --mode the PCX file that the video mode shows best. An INPUT of - is\n"
    "standard input. Inputs must be regular files (a FIFO only as -).\n"
    "\n"
    "Options:\n"
    "  --mode N      make the PCX file for video mode N (PCX inputs too): 4, 5,\n"
    "                6, 13-19, in decimal or in hexadecimal as 13h or 0x13\n"
    "  --adapter A   for the adapter vga, ega or cga (default: PCXIMG_ADAPTER,\n"
    "                else vga)\n"
    "  --dither D    diffusion (the default), ordered or none\n"
    "  --fit         scale the picture to fill the mode's screen, keeping the shape\n"
    "                it has on a 4:3 monitor; without it the picture is placed at\n"
    "                the top-left corner and cut to the screen\n"
    "  -o DIR        convert each INPUT into DIR, named after it with the other\n"
    "                format's extension\n"
    "  -j N          convert N inputs at a time (default: one per processor)\n"
    "  --timeout S   give up an input that takes longer than S seconds\n"
    "                (default 120; 0: no limit)\n"
    "  --max-pixels N\n"
    "                refuse pictures of more than N pixels before decoding them\n"
    "                (default: 134217728, which is 2^27)\n"
    "  --help        print this text\n"
    "  --version     print the version\n"
    "\n"
    "Video modes (decimal = hexadecimal, as DOS programs name them):\n"
    "   4 = 04h   320 x 200, 4 colours (CGA, EGA, VGA)\n"
    "   5 = 05h   320 x 200, 4 colours, colour burst off (CGA, EGA, VGA)\n"
    "   6 = 06h   640 x 200, 2 colours (CGA, EGA, VGA)\n"
    "  13 = 0Dh   320 x 200, 16 colours (EGA, VGA)\n"
    "  14 = 0Eh   640 x 200, 16 colours (EGA, VGA)\n"
    "  15 = 0Fh   640 x 350, monochrome (EGA, VGA)\n"
    "  16 = 10h   640 x 350, 16 colours (EGA, VGA)\n"
    "  17 = 11h   640 x 480, 2 colours (VGA)\n"
    "  18 = 12h   640 x 480, 16 colours (VGA)\n"
    "  19 = 13h   320 x 200, 256 colours (VGA)\n"
    "\n"
    "Exit status: 0 when every input was converted, 2 otherwise.\n";

namespace {

constexpr int DECIMAL = 10;
constexpr long MOST_JOBS = 1024;
constexpr int DEFAULT_TIMEOUT = 120;
constexpr long LONGEST_TIMEOUT = 86400;
constexpr long LAST_MODE = 19;
constexpr long MOST_PIXELS = 1L << 40;
constexpr int NAME_SPACE = 256;

struct Choice {
    const char* word;
    int value;
};

constexpr Choice ADAPTERS[] = {{"vga", ADAPTER_VGA}, {"ega", ADAPTER_EGA}, {"cga", ADAPTER_CGA}};
// The environment may also name the Hercules adapter, which has none of the modes.
constexpr Choice ENVIRONMENT_ADAPTERS[] = {
    {"vga", ADAPTER_VGA}, {"ega", ADAPTER_EGA}, {"cga", ADAPTER_CGA}, {"hercules", ADAPTER_HERCULES}};
constexpr Choice DITHERS[] = {{"diffusion", DITHER_DIFFUSION}, {"ordered", DITHER_ORDERED}, {"none", DITHER_NONE}};

// Words in any case, as PCXIMG_ADAPTER takes them: VGA is vga.
template <size_t N>
int choose(const Choice (&choices)[N], const char* word, int* value) {
    for (const Choice& choice : choices) {
        if (strcasecmp(choice.word, word) == 0) {
            *value = choice.value;
            return 1;
        }
    }
    return 0;
}

// A whole decimal number from first to last, or 0.
int whole_number(const char* text, long first, long last, long* value) {
    if (text[0] < '0' || text[0] > '9') {
        return 0;
    }
    char* end = nullptr;
    const long number = std::strtol(text, &end, DECIMAL);
    if (*end != '\0' || number < first || number > last) {
        return 0;
    }
    *value = number;
    return 1;
}

int is_mode_number(long mode) { return (mode >= 4 && mode <= 6) || (mode >= 13 && mode <= 19); }

// A mode as DOS users write it: decimal (19), or hexadecimal as 13h, 13H or
// 0x13. 1 and *mode, or 0.
int mode_number(const char* text, long* mode) {
    constexpr int HEXADECIMAL = 16;
    constexpr size_t DIGIT_SPACE = 8;
    const size_t length = std::strlen(text);
    const char* digits = text;
    size_t count = length;
    if (length > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        digits += 2;
        count -= 2;
    } else if (length > 1 && (text[length - 1] == 'h' || text[length - 1] == 'H')) {
        count -= 1;
    } else {
        return whole_number(text, 0, LAST_MODE, mode);
    }
    if (count >= DIGIT_SPACE || std::strspn(digits, "0123456789abcdefABCDEF") < count) {
        return 0;
    }
    char copy[DIGIT_SPACE] = {};
    std::memcpy(copy, digits, count);
    *mode = std::strtol(copy, nullptr, HEXADECIMAL);
    return 1;
}

struct Parse {
    int argc;
    char** argv;
    int at;
    char* error;
    size_t error_size;
};

int fail(Parse* parse, const char* format, const char* word) {
    char name[NAME_SPACE];
    printable_copy(word, name, sizeof name);
    std::snprintf(parse->error, parse->error_size, format, name);
    return 0;
}

int refuse(Parse* parse, const char* text) {
    std::snprintf(parse->error, parse->error_size, "%s", text);
    return 0;
}

// The value of an option: "--opt=VALUE", "-jVALUE", or the next argument.
int option_value(Parse* parse, const char* option, const char** value) {
    const char* argument = parse->argv[parse->at];
    const size_t length = std::strlen(option);
    if (argument[length] == '=' && option[1] == '-') {
        *value = argument + length + 1;
        return 1;
    }
    if (argument[length] != '\0' && option[1] != '-') {
        *value = argument + length;
        return 1;
    }
    if (parse->at + 1 >= parse->argc) {
        return fail(parse, "%s needs a value", option);
    }
    *value = parse->argv[++parse->at];
    return 1;
}

// 1 when `argument` is `option`, alone or with its value attached.
int names_option(const char* argument, const char* option) {
    const size_t length = std::strlen(option);
    if (std::strncmp(argument, option, length) != 0) {
        return 0;
    }
    return argument[length] == '\0' || (option[1] == '-' ? argument[length] == '=' : 1);
}

struct Given {
    int adapter;
    int dither;
    int fit;
};

int parse_option(Parse* parse, Options* options, Given* given) {
    const char* argument = parse->argv[parse->at];
    const char* value = nullptr;
    long number = 0;
    if (std::strcmp(argument, "--help") == 0) {
        options->help = 1;
    } else if (std::strcmp(argument, "--version") == 0) {
        options->version = 1;
    } else if (std::strcmp(argument, "--fit") == 0) {
        options->conversion.fit = 1;
        given->fit = 1;
    } else if (names_option(argument, "--mode")) {
        if (!option_value(parse, "--mode", &value)) {
            return 0;
        }
        if (!mode_number(value, &number) || !is_mode_number(number)) {
            return fail(parse, "--mode %s: the video modes are 4, 5, 6 and 13-19", value);
        }
        options->for_mode = 1;
        options->conversion.mode = static_cast<int16_t>(number);
    } else if (names_option(argument, "--adapter")) {
        if (!option_value(parse, "--adapter", &value)) {
            return 0;
        }
        if (!choose(ADAPTERS, value, &options->conversion.adapter)) {
            return fail(parse, "--adapter %s: use vga, ega or cga", value);
        }
        given->adapter = 1;
    } else if (names_option(argument, "--dither")) {
        if (!option_value(parse, "--dither", &value)) {
            return 0;
        }
        if (!choose(DITHERS, value, &options->conversion.dither)) {
            return fail(parse, "--dither %s: use diffusion, ordered or none", value);
        }
        given->dither = 1;
    } else if (names_option(argument, "-o")) {
        if (!option_value(parse, "-o", &value)) {
            return 0;
        }
        options->output_folder = value;
    } else if (names_option(argument, "-j")) {
        if (!option_value(parse, "-j", &value)) {
            return 0;
        }
        if (!whole_number(value, 1, MOST_JOBS, &number)) {
            return fail(parse, "-j %s: give a number of jobs from 1 to 1024", value);
        }
        options->jobs = static_cast<int>(number);
    } else if (names_option(argument, "--timeout")) {
        if (!option_value(parse, "--timeout", &value)) {
            return 0;
        }
        if (!whole_number(value, 0, LONGEST_TIMEOUT, &number)) {
            return fail(parse, "--timeout %s: give whole seconds from 0 (no limit) to 86400", value);
        }
        options->timeout_seconds = static_cast<int>(number);
    } else if (names_option(argument, "--max-pixels")) {
        if (!option_value(parse, "--max-pixels", &value)) {
            return 0;
        }
        if (!whole_number(value, 1, MOST_PIXELS, &number)) {
            return fail(parse, "--max-pixels %s: give a number of pixels from 1 to 2^40", value);
        }
        options->max_pixels = number;
    } else {
        return fail(parse, "unknown option %s", argument);
    }
    return 1;
}

const char* adapter_name(int adapter) {
    switch (adapter) {
    case ADAPTER_EGA: return "EGA";
    case ADAPTER_CGA: return "CGA";
    case ADAPTER_HERCULES: return "Hercules adapter";
    }
    return "VGA";
}

// What goes together: the mode options need --mode, the adapter the mode,
// and the names their form of the command line.
int check_options(Parse* parse, Options* options, const Given* given) {
    if (options->help || options->version) {
        return 1;
    }
    if (!options->for_mode && (given->adapter || given->dither || given->fit)) {
        return refuse(parse, "--adapter, --dither and --fit go with --mode");
    }
    if (options->for_mode && !adapter_has_mode(options->conversion.adapter, options->conversion.mode)) {
        std::snprintf(parse->error, parse->error_size, "the %s has no video mode %d",
                      adapter_name(options->conversion.adapter), options->conversion.mode);
        return 0;
    }
    if (options->output_folder != nullptr ? options->name_count < 1 : options->name_count != 2) {
        return refuse(parse, "give INPUT and OUTPUT, or -o DIR and one or more inputs");
    }
    return 1;
}

} // namespace

int parse_options(int argc, char** argv, Options* options, char* error, size_t error_size) {
    std::memset(options, 0, sizeof *options);
    options->conversion.adapter = ADAPTER_VGA;
    options->conversion.dither = DITHER_DIFFUSION;
    options->timeout_seconds = DEFAULT_TIMEOUT;
    options->max_pixels = DEFAULT_MAX_PIXELS;
    // In any case, as the emulated PC reads it at start (which refuses other values).
    const char* environment = std::getenv("PCXIMG_ADAPTER");
    for (const Choice& choice : ENVIRONMENT_ADAPTERS) {
        if (environment != nullptr && strcasecmp(choice.word, environment) == 0) {
            options->conversion.adapter = choice.value;
        }
    }
    options->names = static_cast<const char**>(heap_alloc_zeroed(static_cast<size_t>(argc) + 1, sizeof(char*)));
    if (options->names == nullptr) {
        std::snprintf(error, error_size, "out of memory");
        return 0;
    }
    Parse parse{argc, argv, 1, error, error_size};
    Given given{};
    int options_end = 0;
    for (; parse.at < argc; ++parse.at) {
        const char* argument = argv[parse.at];
        if (!options_end && std::strcmp(argument, "--") == 0) {
            options_end = 1;
        } else if (!options_end && argument[0] == '-' && argument[1] != '\0') {
            if (!parse_option(&parse, options, &given)) {
                return 0;
            }
        } else {
            options->names[options->name_count++] = argument;
        }
    }
    return check_options(&parse, options, &given);
}
