/*
 * Turns the command line into an Options record, or into one line of text saying why it cannot,
 * and prints the usage. parse_options sets the defaults and walks argv once; parse_option stores
 * each option and may step over its value, while other arguments are collected as names.
 * Combinations are judged after the walk, by check_options and its helpers, so the order of
 * options on the command line does not matter to them. Each failure writes the shared error buffer
 * and returns 0, which the callers hand straight up.
 */
#include "programs/pcxconv/options.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/dos_heap.h"
#include "dos/printable.h"
#include "pcximg/screen/video_modes.h"
#include "programs/pcxconv/formats/picture_limits.h"
#include "programs/pcxconv/output_target.h"
#include "programs/pcxconv/palette_write.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

// Ends with the heading of the mode table, whose rows print_usage adds from VIDEO_MODES. The
// figures are plain text: the 120 seconds here repeat DEFAULT_TIMEOUT and have to be changed
// together with it.
const char* const USAGE_START =
    "Usage: pcxconv [OPTIONS] INPUT OUTPUT\n"
    "       pcxconv [OPTIONS] INPUT... OUTPUT.dcx\n"
    "       pcxconv [OPTIONS] -o DIR INPUT...\n"
    "\n"
    "Converts PCX files to PNG, and pictures of other formats to PCX. Inputs are\n"
    "recognised by their content: PCX, DCX, PNG, JPEG, GIF, WebP, BMP, TGA. The\n"
    "extension of OUTPUT (any case) says what it becomes: .png a PNG (with --mode\n"
    "the screen the mode shows), .pcx a PCX file that holds the colours exactly\n"
    "(with --mode the file the mode shows best), .dcx a DCX file of every input's\n"
    "pages in order. A DCX input's pages become OUTPUT-1.png, OUTPUT-2.png, ...\n"
    "An INPUT of - is standard input, an OUTPUT of - standard output (with --to);\n"
    "a FIFO is read and written as it is. -o DIR names each output after its\n"
    "input, with the other format's extension unless --to says.\n"
    "\n"
    "Options:\n"
    "  --mode N      make the PCX file for video mode N (PCX inputs too): 4, 5,\n"
    "                6, 13-19, in decimal or in hexadecimal as 13h or 0x13\n"
    "  --adapter A   for the adapter vga, ega or cga (default: PCXIMG_ADAPTER,\n"
    "                else vga)\n"
    "  --dither D    diffusion (the default), ordered or none\n"
    "  --fit         scale the picture to fit the mode's screen, keeping the shape\n"
    "                it has on a 4:3 monitor, centred on a black band (or the\n"
    "                palette's darkest colour); without it the picture is placed\n"
    "                at the top-left corner and cut to the screen\n"
    "  --fit=cover   scale it to fill the screen, cutting off what is beyond\n"
    "  --background C  the band's colour: #rrggbb, #rgb or black, white, grey,\n"
    "                red, green, blue, cyan, magenta, yellow\n"
    "  --palette F   convert onto the palette of file F (PCX, PNG, JASC-PAL, GIMP\n"
    "                .gpl, RIFF .pal, 768-byte raw or .act): modes 13-19\n"
    "  --shared-palette  with -o or a DCX output: one palette chosen over all\n"
    "                the inputs\n"
    "  --palette-out F  write the palette used to F: .pal (JASC-PAL), .gpl, .act,\n"
    "                .raw, .pcx, .png, or riff:F for a RIFF palette\n"
    "  --transparent I  pixels at most half opaque take palette index I, which\n"
    "                no other pixel takes\n"
    "  --scale N     PNG outputs N times as large (whole factor, nearest pixel)\n"
    "  --aspect      PNG outputs in the shape a 4:3 monitor showed them\n"
    "                (320 x 200 becomes 320 x 240)\n"
    "  --to F        write png, pcx or dcx whatever the output's name says\n"
    "                (needed for -; with -o: png or pcx)\n"
    "  -o DIR        convert each INPUT into DIR, named after it with the other\n"
    "                format's extension (or --to's)\n"
    "  --keep        leave outputs that exist and are newer than their input\n"
    "  -j N          convert N inputs at a time (default: one per processor)\n"
    "  --timeout S   give up an input that takes longer than S seconds\n"
    "                (default 120; 0: no limit)\n"
    "  --max-pixels N\n"
    "                refuse pictures of more than N pixels before decoding them\n"
    "                (default: 134217728, which is 2^27)\n"
    "  --help        print this text\n"
    "  --version     print the version\n"
    "\n"
    "Video modes (decimal = hexadecimal, as DOS programs name them):\n";

// After the table of modes.
const char* const USAGE_END =
    "\n"
    "Exit status: 0 when every input was converted, 2 otherwise.\n";

// The adapters that have a mode, oldest first, as the table of modes names them.
void print_mode_adapters(const VideoMode* row, std::FILE* stream) {
    // The two arrays run in parallel: NAMES[i] is the word for OLDEST_FIRST[i], so an adapter has
    // to be added to both at the same place.
    constexpr AdapterKind OLDEST_FIRST[] = {AdapterKind::CGA, AdapterKind::EGA, AdapterKind::VGA};
    constexpr const char* NAMES[] = {"CGA", "EGA", "VGA"};
    // Empty until a name has been printed, so the comma stands between names and not before the
    // first, whichever adapters are skipped.
    const char* separator = "";
    for (size_t i = 0; i < sizeof OLDEST_FIRST / sizeof OLDEST_FIRST[0]; ++i) {
        if (mode_on_adapter(row, OLDEST_FIRST[i])) {
            std::fprintf(stream, "%s%s", separator, NAMES[i]);
            separator = ", ";
        }
    }
}

constexpr int DECIMAL = 10;
// parse_option's messages spell out the limits on jobs, timeout, pixels, scale and palette index
// as digits, so a changed limit needs its message changed too.
constexpr long long MOST_JOBS = 1024;
constexpr int DEFAULT_TIMEOUT = 120;
constexpr long long LONGEST_TIMEOUT = 86400;
constexpr long long LAST_MODE = VGA256_MODE; // the highest mode number the option takes
constexpr long long MOST_PIXELS = 1LL << 40;
// Room for an argument quoted in an error, and for the two message formats that are put together
// at run time; snprintf cuts such a format when it is longer.
constexpr int NAME_SPACE = 256;
constexpr long long LARGEST_SCALE = 16;
constexpr long long LARGEST_INDEX = 255;
constexpr int HEX = 16;

struct NamedColour {
    const char* name;
    Rgb8 colour;
};

// Searched before the # forms are tried. Grey is listed under both spellings with the same value.
constexpr NamedColour COLOUR_NAMES[] = {
    {"black", {0, 0, 0}},       {"white", {255, 255, 255}}, {"grey", {128, 128, 128}}, {"gray", {128, 128, 128}},
    {"red", {255, 0, 0}},       {"green", {0, 255, 0}},     {"blue", {0, 0, 255}},     {"cyan", {0, 255, 255}},
    {"magenta", {255, 0, 255}}, {"yellow", {255, 255, 0}},
};

// The value of one hexadecimal digit, or -1. Setting bit 0x20 turns an ASCII capital into its
// small letter: 'F' (0x46) becomes 'f' (0x66), which gives 5 + 10 = 15.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
        return (c | 0x20) - 'a' + 10;
    }
    return -1;
}

// #rrggbb, #rgb or a name of COLOUR_NAMES (any case).
int parse_colour(const char* text, Rgb8* colour) {
    for (const NamedColour& named : COLOUR_NAMES) {
        if (strcasecmp(named.name, text) == 0) {
            *colour = named.colour;
            return 1;
        }
    }
    const size_t length = std::strlen(text);
    // The lengths count the # itself: 7 for #rrggbb, 4 for #rgb. An empty text fails on its first
    // character, before anything beyond it is read.
    if (text[0] != '#' || (length != 7 && length != 4)) {
        return 0;
    }
    const int digits = length == 7 ? 2 : 1;
    uint8_t parts[3];
    for (int c = 0; c < 3; ++c) {
        int value = 0;
        for (int d = 0; d < digits; ++d) {
            const int digit = hex_digit(text[1 + c * digits + d]);
            if (digit < 0) {
                return 0;
            }
            value = value * HEX + digit;
        }
        // A single digit stands for itself doubled, and 17 is 0x11: #f80 gives 15 * 17 = 255, 8 *
        // 17 = 136 and 0. The parts are gathered apart from *colour, so a bad digit halfway leaves
        // the caller's colour unchanged.
        parts[c] = static_cast<uint8_t>(digits == 1 ? value * 17 : value);
    }
    *colour = Rgb8{parts[0], parts[1], parts[2]};
    return 1;
}

// A word of the command line and what it stands for; choose() searches a table of these and takes
// the table's length from its type.
template <typename Value>
struct Choice {
    const char* word;
    Value value;
};

// What --adapter accepts. Hercules is left out here, so it can come from the environment but not
// from the option.
constexpr Choice<AdapterKind> ADAPTERS[] = {
    {"vga", AdapterKind::VGA}, {"ega", AdapterKind::EGA}, {"cga", AdapterKind::CGA}};
// The environment may also name the Hercules adapter, which has none of the modes.
constexpr Choice<AdapterKind> ENVIRONMENT_ADAPTERS[] = {{"vga", AdapterKind::VGA},
                                                        {"ega", AdapterKind::EGA},
                                                        {"cga", AdapterKind::CGA},
                                                        {"hercules", AdapterKind::HERCULES}};
// Held as int, so choose() fills an int, which parse_option casts back to OutputFormat.
constexpr Choice<int> FORMATS[] = {{"png", OUTPUT_PNG}, {"pcx", OUTPUT_PCX}, {"dcx", OUTPUT_DCX}};
constexpr Choice<DitherMethod> DITHERS[] = {
    {"diffusion", DitherMethod::DIFFUSION}, {"ordered", DitherMethod::ORDERED}, {"none", DitherMethod::NONE}};

// Words in any case, as PCXIMG_ADAPTER takes them: VGA is vga.
template <typename Value, size_t N>
int choose(const Choice<Value> (&choices)[N], const char* word, Value* value) {
    for (const Choice<Value>& choice : choices) {
        if (strcasecmp(choice.word, word) == 0) {
            *value = choice.value;
            return 1;
        }
    }
    // No word matched, and *value keeps what it held.
    return 0;
}

// A whole decimal number from first to last, or 0.
int whole_number(const char* text, long long first, long long last, long long* value) {
    // strtoll would take leading blanks and a sign, so the first character must already be a
    // digit: "+5", " 5", "-5" and the empty text are refused here.
    if (text[0] < '0' || text[0] > '9') {
        return 0;
    }
    char* end = nullptr;
    const long long number = std::strtoll(text, &end, DECIMAL);
    // *end must be the terminator, so "12x" is refused. A number too large for long long comes
    // back as the largest one, which lies above each upper limit passed in this program text, and
    // so fails the range test.
    if (*end != '\0' || number < first || number > last) {
        return 0;
    }
    *value = number;
    return 1;
}

// One of the modes the BIOS sets (4-6, 13-19).
int is_mode_number(long long mode) {
    // The range is tested before the cast to int16_t, because mode_number does not limit
    // hexadecimal values: 0x10013 is 65555, which would otherwise wrap round to 19 and pass as a
    // real mode.
    const VideoMode* row = mode >= 0 && mode <= LAST_MODE ? find_video_mode(static_cast<int16_t>(mode)) : nullptr;
    return row != nullptr && is_bios_mode(row);
}

// A mode as DOS users write it: decimal (19), or hexadecimal as 13h, 13H or
// 0x13. 1 and *mode, or 0.
int mode_number(const char* text, long long* mode) {
    constexpr int HEXADECIMAL = 16;
    // Seven digits and a terminator. Seven hexadecimal digits reach at most 268435455, so the
    // conversion below cannot overflow.
    constexpr size_t DIGIT_SPACE = 8;
    const size_t length = std::strlen(text);
    const char* digits = text;
    size_t count = length;
    // The lengths keep a bare "0x" or "h" out of the hexadecimal branches; both end up in
    // whole_number, which refuses them. The prefix is looked at first, so "0x13h" leaves "13h" as
    // its digits and fails on the h.
    if (length > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        digits += 2;
        count -= 2;
    } else if (length > 1 && (text[length - 1] == 'h' || text[length - 1] == 'H')) {
        count -= 1;
    } else {
        return whole_number(text, 0, LAST_MODE, mode);
    }
    // Only the first `count` characters have to be digits. For "13h" count is 2 and strspn also
    // gives 2, so the closing h, which lies beyond them, does no harm.
    if (count >= DIGIT_SPACE || std::strspn(digits, "0123456789abcdefABCDEF") < count) {
        return 0;
    }
    // Filled with zeros, so the copied digits are terminated whatever their count: "13" is read in
    // base 16 as 19.
    char copy[DIGIT_SPACE] = {};
    std::memcpy(copy, digits, count);
    *mode = std::strtoll(copy, nullptr, HEXADECIMAL);
    // Says that the text is a number, not that the mode exists; parse_option asks is_mode_number
    // about that next.
    return 1;
}

// The walk over argv and the place for its error. `at` is the argument in hand, shared by
// parse_options and option_value, so that a value taken from the next argument is not read again
// as an option or a name.
struct Parse {
    int argc;
    char** argv;
    int at;
    char* error;
    size_t error_size;
};

// Writes an error that quotes `word`, which goes through printable_copy first as it may come from
// the command line. `format` must hold exactly one %s. The result is 0 so that a caller can write
// "return fail(...)".
int fail(Parse* parse, const char* format, const char* word) {
    char name[NAME_SPACE];
    printable_copy(word, name, sizeof name);
    std::snprintf(parse->error, parse->error_size, format, name);
    return 0;
}

// As fail(), for a text with nothing to quote. It is printed through "%s", so a percent sign in it
// would stay as it is.
int refuse(Parse* parse, const char* text) {
    std::snprintf(parse->error, parse->error_size, "%s", text);
    return 0;
}

// The value of an option: "--opt=VALUE", "-jVALUE", or the next argument.
int option_value(Parse* parse, const char* option, const char** value) {
    // Expects names_option to have matched this option, so the argument is at least `length`
    // characters long and argument[length] is inside it, if only as the terminator.
    const char* argument = parse->argv[parse->at];
    const size_t length = std::strlen(option);
    // The second character tells a long option from a short one. "--to=" gives an empty value,
    // which is left to the caller to judge.
    if (argument[length] == '=' && option[1] == '-') {
        *value = argument + length + 1;
        return 1;
    }
    // A short option takes everything behind its letter: "-j4" gives "4", and "-j=4" gives "=4",
    // which whole_number then refuses.
    if (argument[length] != '\0' && option[1] != '-') {
        *value = argument + length;
        return 1;
    }
    // Nothing follows the option, so there is no value to take. Otherwise the next argument is the
    // value even when it begins with a dash, and `at` moves on to it.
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
    // A long option must end here or go on with =, which keeps "--palette-out" from being taken
    // for "--palette". A short one matches with any text behind it, as in "-j8".
    return argument[length] == '\0' || (option[1] == '-' ? argument[length] == '=' : 1);
}

// Which of these options were really written. Their fields in Options cannot tell, since adapter
// and dither hold defaults from the start; check_options needs to know in order to refuse them
// without --mode.
struct Given {
    int adapter;
    int dither;
    int fit;
};

// Stores the option at parse->at, with its value if it takes one, and returns 1, or 0 with the
// error written. A repeated option overwrites the earlier value. What goes together is not judged
// here, because later options are still unread.
int parse_option(Parse* parse, Options* options, Given* given) {
    const char* argument = parse->argv[parse->at];
    const char* value = nullptr;
    long long number = 0;
    // Options without a value are compared whole, so "--keep=1" matches none of them and ends as
    // an unknown option.
    if (std::strcmp(argument, "--help") == 0) {
        options->help = 1;
    } else if (std::strcmp(argument, "--version") == 0) {
        options->version = 1;
    } else if (std::strcmp(argument, "--fit") == 0 || std::strcmp(argument, "--fit=contain") == 0) {
        options->conversion.fit = FIT_CONTAIN;
        given->fit = 1;
    } else if (std::strcmp(argument, "--fit=cover") == 0) {
        options->conversion.fit = FIT_COVER;
        given->fit = 1;
    } else if (std::strncmp(argument, "--fit=", 6) == 0) {
        // Reached for any other --fit=..., because the accepted spellings were compared before
        // this prefix.
        return fail(parse, "%s: use --fit, --fit=contain or --fit=cover", argument);
    } else if (std::strcmp(argument, "--shared-palette") == 0) {
        options->shared_palette = 1;
    } else if (std::strcmp(argument, "--keep") == 0) {
        options->keep = 1;
    } else if (names_option(argument, "--to")) {
        if (!option_value(parse, "--to", &value)) {
            return 0;
        }
        int format = OUTPUT_UNKNOWN;
        if (!choose(FORMATS, value, &format)) {
            return fail(parse, "--to %s: use png, pcx or dcx", value);
        }
        options->to = static_cast<OutputFormat>(format);
    } else if (std::strcmp(argument, "--aspect") == 0) {
        options->aspect = 1;
    } else if (names_option(argument, "--palette")) {
        if (!option_value(parse, "--palette", &options->palette_file)) {
            return 0;
        }
    } else if (names_option(argument, "--palette-out")) {
        const char* path = nullptr;
        if (!option_value(parse, "--palette-out", &options->palette_out)) {
            return 0;
        }
        // The name is judged while parsing, so an unsupported one is refused before parse_options
        // returns. `path` is needed for the call but not used here; palette_out keeps the value
        // whole.
        if (palette_format_of(options->palette_out, &path) == PALETTE_UNKNOWN) {
            char text[NAME_SPACE];
            // The doubled %% leaves a single %s in `text`, which fail() then fills with the
            // printable name; the list of formats is put in now.
            std::snprintf(text, sizeof text, "--palette-out %%s: name a palette file %s", PALETTE_FORMAT_NAMES);
            return fail(parse, text, options->palette_out);
        }
    } else if (names_option(argument, "--transparent")) {
        if (!option_value(parse, "--transparent", &value)) {
            return 0;
        }
        if (!whole_number(value, 0, LARGEST_INDEX, &number)) {
            return fail(parse, "--transparent %s: give a palette index from 0 to 255", value);
        }
        // A flag of its own, because index 0 is a valid choice and could not also mean "not
        // given". The range test above makes the cast to uint8_t exact.
        options->conversion.has_transparent = 1;
        options->conversion.transparent = static_cast<uint8_t>(number);
    } else if (names_option(argument, "--background")) {
        if (!option_value(parse, "--background", &value)) {
            return 0;
        }
        if (!parse_colour(value, &options->conversion.background)) {
            return fail(parse, "--background %s: give #rrggbb, #rgb or a colour's name", value);
        }
        options->conversion.has_background = 1;
    } else if (names_option(argument, "--scale")) {
        if (!option_value(parse, "--scale", &value)) {
            return 0;
        }
        if (!whole_number(value, 1, LARGEST_SCALE, &number)) {
            return fail(parse, "--scale %s: give a whole factor from 1 to 16", value);
        }
        options->scale = static_cast<int>(number);
    } else if (names_option(argument, "--mode")) {
        if (!option_value(parse, "--mode", &value)) {
            return 0;
        }
        // The order matters: mode_number writes `number`, and is_mode_number runs only when that
        // succeeded.
        if (!mode_number(value, &number) || !is_mode_number(number)) {
            return fail(parse, "--mode %s: the video modes are 4, 5, 6 and 13-19", value);
        }
        options->for_mode = 1;
        options->conversion.mode = static_cast<int16_t>(number);
    } else if (names_option(argument, "--adapter")) {
        if (!option_value(parse, "--adapter", &value)) {
            return 0;
        }
        // Replaces the adapter that PCXIMG_ADAPTER may have set, since the environment is read
        // before the walk begins.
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
        // Starts at 0, unlike jobs, scale and pixels, because 0 stands for no limit.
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

// The palette and size options: what each goes with.
int check_palette_options(Parse* parse, const Options* options) {
    const ModeConversion& how = options->conversion;
    // Comes first because the tests below rely on it: once a palette file is known to come with
    // --mode, how.mode is a number that parse_option has accepted.
    if (!options->for_mode && (options->palette_file != nullptr || options->shared_palette ||
                               options->palette_out != nullptr || how.has_transparent || how.has_background)) {
        return refuse(parse,
                      "--palette, --shared-palette, --palette-out, --transparent and --background go with --mode");
    }
    if (options->palette_file != nullptr && options->shared_palette) {
        return refuse(parse, "give --palette or --shared-palette, not both");
    }
    if (options->palette_file != nullptr && how.mode <= 6) {
        return refuse(parse, "--palette goes with modes 13-19; the CGA modes show sets of colours the BIOS selects");
    }
    // Without -o the last name is the output, so three names are the least that hold two inputs.
    // That the output really is a DCX file is left to check_output.
    if (options->shared_palette && options->output_folder == nullptr && options->name_count < 3) {
        return refuse(parse, "--shared-palette goes with -o DIR or several inputs into one DCX file");
    }
    // Many inputs but one palette file to write: that works when --palette or --shared-palette
    // gives them all the same palette.
    if (options->palette_out != nullptr && options->output_folder != nullptr && options->palette_file == nullptr &&
        !options->shared_palette) {
        return refuse(parse, "--palette-out with -o needs --palette or --shared-palette: each input has its own");
    }
    // Also refuses --fit=cover, which fills the screen and so leaves no band to colour.
    if (how.has_background && how.fit != FIT_CONTAIN) {
        return refuse(parse, "--background goes with --fit");
    }
    return 1;
}

// -o DIR: PNG or PCX files, by --to or, without it, the other format.
int check_folder_outputs(Parse* parse, const Options* options) {
    if (options->to == OUTPUT_DCX) {
        return refuse(parse, "--to dcx makes one output: give the inputs and OUTPUT.dcx, not -o DIR");
    }
    // Without --to each output's format depends on its input, so PNG counts as possible unless
    // --mode was given. An explicit --to png passes with --mode as well.
    const bool png_possible = options->to == OUTPUT_PNG || (options->to == OUTPUT_UNKNOWN && !options->for_mode);
    if ((options->scale > 1 || options->aspect) && !png_possible) {
        return refuse(parse, "--scale and --aspect are for PNG outputs");
    }
    return 1;
}

// INPUT... OUTPUT: the output's format by --to or its name; several inputs
// make one DCX file.
int check_output(Parse* parse, const Options* options) {
    // check_options has made sure of at least two names before calling, so the index is valid.
    const char* output = options->names[options->name_count - 1];
    const OutputFormat format = output_format(options, output);
    if (format == OUTPUT_UNKNOWN) {
        if (is_standard_output(output)) {
            return refuse(parse, "standard output (-) needs --to png, pcx or dcx");
        }
        char text[NAME_SPACE];
        // As for --palette-out, %%s survives as the %s that fail() fills with the output's name.
        std::snprintf(text, sizeof text, "%%s: name the output %s (any case), or give --to png, pcx or dcx",
                      OUTPUT_EXTENSIONS);
        return fail(parse, text, output);
    }
    // More than two names means at least two inputs before the output.
    if (options->name_count > 2 && format != OUTPUT_DCX) {
        return refuse(parse,
                      "several inputs make one output only as a DCX file (OUTPUT.dcx); -o DIR makes one "
                      "output each");
    }
    if ((options->scale > 1 || options->aspect) && format != OUTPUT_PNG) {
        return refuse(parse, "--scale and --aspect are for PNG outputs");
    }
    // Tested for both spellings of standard output, and by what it is connected to: a pipe or a
    // redirected file passes, while a terminal would be sent the bytes of a picture.
    if ((is_standard_output(output) || std::strcmp(output, "/dev/stdout") == 0) && isatty(STDOUT_FILENO)) {
        return refuse(parse, "standard output is a terminal: send it to a file or a pipe");
    }
    return 1;
}

// The name as it reads in "the %s has no video mode %d", which is why Hercules brings the word
// "adapter" with it. VGA breaks out to the final return, so that a value outside the enumerators
// gets a string too.
const char* adapter_name(AdapterKind adapter) {
    switch (adapter) {
    case AdapterKind::EGA: return "EGA";
    case AdapterKind::CGA: return "CGA";
    case AdapterKind::HERCULES: return "Hercules adapter";
    case AdapterKind::VGA: break;
    }
    return "VGA";
}

// What goes together: the mode options need --mode, the adapter the mode,
// and the names their form of the command line.
int check_options(Parse* parse, Options* options, const Given* given) {
    // --help and --version need no names and no sensible combination. An argument that
    // parse_option refuses still fails, since the walk stops before this point.
    if (options->help || options->version) {
        return 1;
    }
    if (!options->for_mode && (given->adapter || given->dither || given->fit)) {
        return refuse(parse, "--adapter, --dither and --fit go with --mode");
    }
    if (!check_palette_options(parse, options)) {
        return 0;
    }
    // The adapter may come from the environment, so this can fail without --adapter on the command
    // line. It is tested only with --mode: PCXIMG_ADAPTER=hercules does not hinder a conversion
    // without a mode.
    if (options->for_mode && !adapter_has_mode(options->conversion.adapter, options->conversion.mode)) {
        std::snprintf(parse->error, parse->error_size, "the %s has no video mode %d",
                      adapter_name(options->conversion.adapter), options->conversion.mode);
        return 0;
    }
    // With -o every name is an input and one is enough; otherwise the last is the output, so two
    // are needed. check_output's use of the last name depends on this.
    if (options->output_folder != nullptr ? options->name_count < 1 : options->name_count < 2) {
        return refuse(parse, "give INPUT and OUTPUT, or -o DIR and one or more inputs");
    }
    return options->output_folder != nullptr ? check_folder_outputs(parse, options) : check_output(parse, options);
}

} // namespace

// Prints the fixed text with the mode table in between, built from VIDEO_MODES so that it follows
// the table the program uses. The stream is the caller's choice.
void print_usage(std::FILE* stream) {
    std::fputs(USAGE_START, stream);
    for (const VideoMode& row : VIDEO_MODES) {
        if (!is_bios_mode(&row)) {
            continue;
        }
        // The mode is shown in both bases: mode 19 gives "  19 = 13h   320 x 200, ", and the
        // colours and adapters follow on the same line.
        std::fprintf(stream, "  %2d = %02Xh   %d x %d, ", row.mode, static_cast<unsigned>(row.mode), row.screen_width,
                     row.screen_height);
        if (row.monochrome_monitor) {
            std::fputs("monochrome", stream);
        } else {
            std::fprintf(stream, "%d colours%s", row.colour_count, row.colour_burst_off ? ", colour burst off" : "");
        }
        std::fputs(" (", stream);
        print_mode_adapters(&row, stream);
        std::fputs(")\n", stream);
    }
    std::fputs(USAGE_END, stream);
}

// Fills *options from scratch and returns 1, or returns 0 with the reason in `error`. The names
// and text values point into argv, or are argv's own strings, so argv has to outlive *options.
int parse_options(int argc, char** argv, Options* options, char* error, size_t error_size) {
    *options = Options{};
    options->conversion.adapter = AdapterKind::VGA;
    options->conversion.dither = DitherMethod::DIFFUSION;
    options->scale = 1;
    options->timeout_seconds = DEFAULT_TIMEOUT;
    options->max_pixels = DEFAULT_MAX_PIXELS;
    // In any case, as the emulated PC reads it at start (which refuses other values).
    const char* environment = std::getenv("PCXIMG_ADAPTER");
    // A value that matches no word leaves VGA in place, without an error here.
    for (const Choice<AdapterKind>& choice : ENVIRONMENT_ADAPTERS) {
        if (environment != nullptr && strcasecmp(choice.word, environment) == 0) {
            options->conversion.adapter = choice.value;
        }
    }
    // At most argc - 1 arguments can be names, so argc + 1 entries cannot be overrun by the walk
    // below.
    options->names = static_cast<const char**>(heap_alloc_zeroed(static_cast<size_t>(argc) + 1, sizeof(char*)));
    if (options->names == nullptr) {
        std::snprintf(error, error_size, "out of memory");
        return 0;
    }
    Parse parse{argc, argv, 1, error, error_size};
    Given given{};
    int options_end = 0;
    // parse.at starts at 1, past the program's name. option_value may move it on to a value within
    // a round, and the step here then passes that value.
    for (; parse.at < argc; ++parse.at) {
        const char* argument = argv[parse.at];
        // The first "--" ends the options and is dropped; a later one is a name like any other. A
        // lone "-" is a name as well, since it stands for standard input or output.
        if (!options_end && std::strcmp(argument, "--") == 0) {
            options_end = 1;
        } else if (!options_end && argument[0] == '-' && argument[1] != '\0') {
            if (!parse_option(&parse, options, &given)) {
                return 0;
            }
        } else {
            // The order of the command line is kept, even with options in between; check_output
            // relies on it to find the output last.
            options->names[options->name_count++] = argument;
        }
    }
    return check_options(&parse, options, &given);
}
