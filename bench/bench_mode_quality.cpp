// How well pictures converted for a video mode look on the screen, against
// ImageMagick's best recipe for the same mode and pngquant in mode 19: each
// picture is first cut to the 4:3 shape of the monitor and scaled to the
// mode's screen (the reference every contestant gets); our file is shown by
// lumisk, and the screen it leaves is compared with the reference by the
// kit's measure (mean CIEDE2000 after a sigma-1 Gaussian blur of both in
// linear light). The peers' results are snapped to what the adapter can
// show first, as a file made from them would be.
//
//   bench_mode_quality --bin DIR --work DIR [--jobs N] PICTURE.png...
//   bench_mode_quality --make-drawing FILE.png
//   bench_mode_quality --make-reference PICTURE.png WIDTH HEIGHT FILE.png
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pcximg/adapter.h"
#include "pcximg/colour_difference.h"
#include "pcximg/colour_space.h"
#include "pcximg/mode_conversion.h"
#include "pcximg/picture_scale.h"

namespace {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

bool read_png(const std::string& path, Image* image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    image->width = static_cast<int>(png.width);
    image->height = static_cast<int>(png.height);
    image->rgb.resize(PNG_IMAGE_SIZE(png));
    const png_color black{0, 0, 0};
    if (!png_image_finish_read(&png, &black, image->rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    return true;
}

bool write_png(const std::string& path, const Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr) != 0;
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* adapter_name(int adapter) {
    return adapter == ADAPTER_VGA ? "vga" : adapter == ADAPTER_EGA ? "ega" : "cga";
}

// The picture cut to the monitor's 4:3 shape around its centre and scaled
// (in linear light) to the mode's screen.
Image reference_for(const Image& picture, int width, int height) {
    int crop_width = picture.width;
    int crop_height = picture.height;
    if (picture.width * 3 > picture.height * 4) {
        crop_width = picture.height * 4 / 3;
    } else {
        crop_height = picture.width * 3 / 4;
    }
    const int left = (picture.width - crop_width) / 2;
    const int top = (picture.height - crop_height) / 2;
    LinearTable table;
    make_linear_table(&table);
    std::vector<float> from(static_cast<size_t>(crop_width) * crop_height * 3);
    for (int y = 0; y < crop_height; ++y) {
        for (int x = 0; x < crop_width; ++x) {
            for (int c = 0; c < 3; ++c) {
                from[(static_cast<size_t>(y) * crop_width + x) * 3 + c] =
                    table.of[picture.rgb[(static_cast<size_t>(y + top) * picture.width + x + left) * 3 + c]];
            }
        }
    }
    std::vector<float> to(static_cast<size_t>(width) * height * 3);
    resample_linear(from.data(), crop_width, crop_height, to.data(), width, height);
    Image reference{width, height, std::vector<uint8_t>(to.size())};
    for (size_t i = 0; i < to.size(); ++i) {
        reference.rgb[i] = linear_to_srgb(to[i]);
    }
    return reference;
}

double difference(const Image& a, const Image& b) {
    double mean = -1.0;
    blurred_difference(a.rgb.data(), b.rgb.data(), a.width, a.height, &mean);
    return mean;
}

uint8_t nearest_of(const ModeColours& rules, int value) {
    int best = 0;
    for (int i = 1; i < rules.level_count; ++i) {
        if (std::abs(rules.levels[i] - value) < std::abs(rules.levels[best] - value)) {
            best = i;
        }
    }
    return rules.levels[best];
}

// What the adapter would show of a peer's colours: each component at its
// nearest level (the DAC's 6 bits, the EGA's four levels), greys by their
// luma on a monochrome monitor.
void snap_to_lattice(const ModeColours& rules, Image* image) {
    for (size_t i = 0; i + 2 < image->rgb.size(); i += 3) {
        uint8_t* p = &image->rgb[i];
        if (rules.greys_only) {
            const int luma = (2126 * p[0] + 7152 * p[1] + 722 * p[2]) / 10000;
            p[0] = p[1] = p[2] = nearest_of(rules, luma);
        } else {
            for (int c = 0; c < 3; ++c) {
                p[c] = nearest_of(rules, p[c]);
            }
        }
    }
}

void write_palette_png(const std::string& path, const std::vector<Rgb8>& colours) {
    Image palette{static_cast<int>(colours.size()), 1, {}};
    for (const Rgb8& c : colours) {
        palette.rgb.insert(palette.rgb.end(), {c.red, c.green, c.blue});
    }
    write_png(path, palette);
}

struct Score {
    double value = -1.0;
    std::string recipe;
};

void keep_best(Score* best, double value, const std::string& recipe) {
    if (value >= 0.0 && (best->value < 0.0 || value < best->value)) {
        best->value = value;
        best->recipe = recipe;
    }
}

const std::string CONVERT = "/usr/bin/convert";

// ImageMagick remapping to a fixed palette with Floyd-Steinberg.
double magick_remap(const std::string& reference, const std::string& stem, const std::vector<Rgb8>& colours,
                    const Image& original) {
    write_palette_png(stem + "-pal.png", colours);
    if (run(CONVERT + " " + reference + " -dither FloydSteinberg -remap " + stem + "-pal.png " + stem + "-out.png") !=
        0) {
        return -1.0;
    }
    Image out;
    return read_png(stem + "-out.png", &out) ? difference(out, original) : -1.0;
}

Score best_magick(const ModeColours& rules, const std::string& reference, const std::string& stem,
                  const Image& original) {
    Score best;
    if (rules.freedom == COLOURS_FIXED_SETS) {
        for (int set = 0; set < rules.set_count; ++set) {
            ShownPalette palette;
            fixed_palette(&rules, set, &palette);
            const std::vector<Rgb8> colours(palette.colours, palette.colours + palette.entries);
            keep_best(&best, magick_remap(reference, stem, colours, original), "-remap set " + std::to_string(set));
        }
        return best;
    }
    const std::string n = std::to_string(rules.entries);
    // -colors N with Floyd-Steinberg, the result snapped to the adapter.
    if (run(CONVERT + " " + reference + " -dither FloydSteinberg -colors " + n + " " + stem + "-out.png") == 0) {
        Image out;
        if (read_png(stem + "-out.png", &out)) {
            snap_to_lattice(rules, &out);
            keep_best(&best, difference(out, original), "-colors " + n + ", snapped");
        }
    }
    // -colors N for the palette alone, snapped, then -remap to it with Floyd-Steinberg.
    if (run(CONVERT + " " + reference + " +dither -colors " + n + " -unique-colors " + stem + "-pal.png") == 0) {
        Image palette;
        if (read_png(stem + "-pal.png", &palette)) {
            snap_to_lattice(rules, &palette);
            std::vector<Rgb8> colours;
            for (size_t i = 0; i + 2 < palette.rgb.size(); i += 3) {
                const Rgb8 c{palette.rgb[i], palette.rgb[i + 1], palette.rgb[i + 2]};
                if (std::none_of(colours.begin(), colours.end(), [&](const Rgb8& d) {
                        return d.red == c.red && d.green == c.green && d.blue == c.blue;
                    })) {
                    colours.push_back(c);
                }
            }
            keep_best(&best, magick_remap(reference, stem, colours, original), "-colors " + n + " snapped, -remap");
        }
    }
    if (rules.greys_only) {
        std::vector<Rgb8> greys;
        for (int i = 0; i < rules.level_count; ++i) {
            greys.push_back({rules.levels[i], rules.levels[i], rules.levels[i]});
        }
        keep_best(&best, magick_remap(reference, stem, greys, original), "-remap levels");
    }
    return best;
}

Score best_pngquant(const ModeColours& rules, const std::string& reference, const std::string& stem,
                    const Image& original) {
    Score best;
    if (rules.mode != 19) {
        return best;
    }
    if (run("pngquant --force --output " + stem + "-quant.png 256 " + reference) == 0) {
        Image out;
        if (read_png(stem + "-quant.png", &out)) {
            snap_to_lattice(rules, &out);
            keep_best(&best, difference(out, original), "256, snapped");
        }
    }
    return best;
}

Picture* to_picture(const Image& image) {
    Picture* picture = picture_create(image.width, image.height, PIXELS_RGB);
    if (picture != nullptr) {
        std::memcpy(picture->pixels, image.rgb.data(), image.rgb.size());
    }
    return picture;
}

// Ours: the file shown by lumisk, its screen against the reference; the
// number of screen pixels that differ from the prediction through `wrong`.
Score ours(const ModeColours& rules, const Image& original, const std::string& bin, const std::string& stem, int dither,
           long* wrong) {
    Score score;
    Picture* picture = to_picture(original);
    const ModeConversion how{rules.mode, rules.adapter, dither, 0};
    Picture* indexed = nullptr;
    Picture* predicted = nullptr;
    PcxWriteLayout layout;
    if (picture == nullptr || !convert_for_mode(picture, &how, &indexed, &layout, &predicted) ||
        !picture_save_pcx(indexed, &layout, (stem + ".pcx").c_str())) {
        picture_free(picture);
        return score;
    }
    const std::string screen = stem + "-screen.png";
    const std::string command = "printf x | PCXIMG_ADAPTER=" + std::string(adapter_name(rules.adapter)) +
                                " PCXIMG_SCREEN=png:" + screen + " " + bin + "/lumisk " + stem + ".pcx " +
                                std::to_string(rules.mode) + " > /dev/null";
    Image shown;
    if (run(command) == 0 && read_png(screen, &shown)) {
        *wrong = 0;
        for (size_t i = 0; i < shown.rgb.size(); i += 3) {
            *wrong += std::memcmp(&shown.rgb[i], predicted->pixels + i, 3) != 0;
        }
        score.value = difference(shown, original);
        score.recipe = "lumisk screen";
    }
    picture_free(picture);
    picture_free(indexed);
    picture_free(predicted);
    return score;
}

struct Job {
    std::string picture;
    int adapter;
    int16_t mode;
};

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.substr(0, name.find_last_of('.'));
}

// One picture in one mode on one adapter: a result line into `result`.
void run_job(const Job& job, const std::string& bin, const std::string& work, const std::string& result) {
    ModeColours rules;
    mode_colours(job.adapter, job.mode, &rules);
    Image picture;
    std::ofstream out(result);
    if (!read_png(job.picture, &picture)) {
        out << "ERROR cannot read " << job.picture << "\n";
        return;
    }
    const std::string stem =
        work + "/" + base_name(job.picture) + "-" + adapter_name(job.adapter) + "-" + std::to_string(job.mode);
    const Image reference = reference_for(picture, rules.width, rules.height);
    write_png(stem + "-reference.png", reference);
    long wrong = -1;
    const Score mine = ours(rules, reference, bin, stem, DITHER_DIFFUSION, &wrong);
    const Score magick = best_magick(rules, stem + "-reference.png", stem, reference);
    const Score quant = best_pngquant(rules, stem + "-reference.png", stem, reference);
    char line[512];
    std::snprintf(line, sizeof line, "%s\t%d\t%s\t%.3f\t%.3f\t%s\t%.3f\t%ld\n", base_name(job.picture).c_str(),
                  job.mode, adapter_name(job.adapter), mine.value, magick.value, magick.recipe.c_str(), quant.value,
                  wrong);
    out << line;
}

int table(const std::string& bin, const std::string& work, int jobs, const std::vector<std::string>& pictures) {
    std::vector<Job> all;
    for (const std::string& picture : pictures) {
        for (int adapter : {ADAPTER_VGA, ADAPTER_EGA, ADAPTER_CGA}) {
            for (int16_t mode : {4, 5, 6, 13, 14, 15, 16, 17, 18, 19}) {
                if (adapter_has_mode(adapter, mode)) {
                    all.push_back({picture, adapter, mode});
                }
            }
        }
    }
    // Jobs run in child processes, `jobs` at a time; each writes its line to a file.
    size_t next = 0;
    int running = 0;
    while (next < all.size() || running > 0) {
        if (next < all.size() && running < jobs) {
            const pid_t child = fork();
            if (child == 0) {
                run_job(all[next], bin, work, work + "/result-" + std::to_string(next));
                std::_Exit(0);
            }
            ++running;
            ++next;
            continue;
        }
        int status = 0;
        wait(&status);
        --running;
    }
    std::printf("%-16s %4s %-4s %8s %10s %10s %6s  %s\n", "picture", "mode", "on", "ours", "magick", "pngquant", "wins",
                "ImageMagick's best recipe");
    int losses = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        std::ifstream in(work + "/result-" + std::to_string(i));
        std::string line;
        std::getline(in, line);
        std::istringstream fields(line);
        std::string name, mode, adapter, mine, magick, recipe, quant, wrong;
        std::getline(fields, name, '\t');
        std::getline(fields, mode, '\t');
        std::getline(fields, adapter, '\t');
        std::getline(fields, mine, '\t');
        std::getline(fields, magick, '\t');
        std::getline(fields, recipe, '\t');
        std::getline(fields, quant, '\t');
        std::getline(fields, wrong, '\t');
        const double m = std::atof(mine.c_str());
        const double im = std::atof(magick.c_str());
        const double q = std::atof(quant.c_str());
        const bool wins = m >= 0.0 && (im < 0.0 || m < im) && (q < 0.0 || m < q) && wrong == "0";
        losses += !wins;
        std::printf("%-16s %4s %-4s %8s %10s %10s %6s  %s%s\n", name.c_str(), mode.c_str(), adapter.c_str(),
                    mine.c_str(), magick.c_str(), q < 0.0 ? "-" : quant.c_str(), wins ? "yes" : "NO", recipe.c_str(),
                    wrong == "0" ? "" : (" (screen differs from the prediction in " + wrong + " pixels)").c_str());
    }
    std::printf("%d of %zu rows where ours is not the best\n", losses, all.size());
    return losses == 0 ? 0 : 1;
}

constexpr int DRAWING_WIDTH = 640;
constexpr int DRAWING_HEIGHT = 480;

// A drawing with flat colours: overlapping shapes, bands and a few thin lines.
Image make_drawing() {
    const int width = DRAWING_WIDTH;
    const int height = DRAWING_HEIGHT;
    const Rgb8 colours[] = {{30, 60, 150}, {250, 250, 240}, {200, 40, 40},  {250, 200, 0},
                            {40, 160, 70}, {120, 70, 30},   {90, 200, 230}, {230, 120, 180},
                            {20, 20, 20},  {150, 150, 150}, {255, 140, 30}, {100, 40, 140}};
    Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int c = y < height * 2 / 3 ? 6 : 4; // sky and grass
            const int dx1 = x - 470, dy1 = y - 110;
            if (dx1 * dx1 + dy1 * dy1 < 60 * 60) {
                c = 3; // sun
            }
            if (x > 90 && x < 330 && y > 170 && y < 330) {
                c = 1; // house
            }
            if (y <= 170 && y > 60 && std::abs(x - 210) < (y - 60) * 13 / 10) {
                c = 2; // roof
            }
            if (x > 180 && x < 240 && y > 240 && y < 330) {
                c = 5; // door
            }
            if (((x > 110 && x < 160) || (x > 260 && x < 310)) && y > 200 && y < 240) {
                c = (x / 8 + y / 8) % 2 ? 0 : 9; // windows
            }
            const int dx2 = x - 500, dy2 = y - 330;
            if (dx2 * dx2 + 2 * dy2 * dy2 < 70 * 70) {
                c = 7; // bush
            }
            if (y > 400 && (x / 40) % 2 == 0 && y < 420) {
                c = 10; // fence
            }
            if (std::abs(x - y - 100) < 2 && y > 350) {
                c = 8; // path line
            }
            if (y > 440 && x > 560) {
                c = 11;
            }
            const Rgb8 colour = colours[c];
            uint8_t* p = &image.rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = colour.red;
            p[1] = colour.green;
            p[2] = colour.blue;
        }
    }
    return image;
}

} // namespace

int main(int argc, char** argv) {
    std::string bin;
    std::string work;
    int jobs = 8;
    std::vector<std::string> pictures;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--make-drawing" && i + 1 < argc) {
            return write_png(argv[i + 1], make_drawing()) ? 0 : 2;
        }
        if (argument == "--make-reference" && i + 4 < argc) {
            Image picture;
            return read_png(argv[i + 1], &picture) &&
                           write_png(argv[i + 4],
                                     reference_for(picture, std::atoi(argv[i + 2]), std::atoi(argv[i + 3])))
                       ? 0
                       : 2;
        }
        if (argument == "--bin" && i + 1 < argc) {
            bin = argv[++i];
        } else if (argument == "--work" && i + 1 < argc) {
            work = argv[++i];
        } else if (argument == "--jobs" && i + 1 < argc) {
            jobs = std::max(1, std::atoi(argv[++i]));
        } else {
            pictures.push_back(argument);
        }
    }
    if (bin.empty() || work.empty() || pictures.empty()) {
        std::fprintf(stderr,
                     "usage: bench_mode_quality --bin DIR --work DIR [--jobs N] PICTURE.png...\n"
                     "       bench_mode_quality --make-drawing FILE.png\n"
                     "       bench_mode_quality --make-reference PICTURE.png WIDTH HEIGHT FILE.png\n");
        return 2;
    }
    return table(bin, work, jobs, pictures);
}
