// How well pictures converted for a video mode look on the screen, against
// the best of many recipes of ImageMagick, pngquant and Pillow for the same
// mode (mode_quality/peer_recipes.h). Each picture is first cut to the 4:3
// shape of the monitor and scaled to the mode's screen: the reference every
// contestant gets. Every result, ours and each peer's, is written into a PCX
// file for the mode and shown by lumisk on the emulated adapter; the screen
// it leaves is compared with the reference by the kit's measure (mean
// CIEDE2000 after a sigma-1 Gaussian blur of both in linear light), and the
// mean colour of each 16 x 16 block with the reference's.
//
//   bench_mode_quality --bin DIR --work DIR [--jobs N] [--every-set] [--tsv FILE] [--halves FILE]
//                      [--only MODE/ADAPTER]... [--report-only] [--ours-only] PICTURE.png...
//
// --only MODE/ADAPTER (e.g. 15/ega, repeatable) keeps those rows alone.
// --ours-only runs the kit alone and takes the peers' results from an
// earlier run in the same work folder (they do not change with the kit).
// --halves FILE: a picture's name and its half (0 tuning, 1 check) a line;
// a picture not in it is put in a half by a hash of its name. --report-only
// reports the results an earlier run left in the work folder.
//   bench_mode_quality --make NAME FILE.png      (NAME from --list-made)
//   bench_mode_quality --list-made
//   bench_mode_quality --make-reference PICTURE.png WIDTH HEIGHT FILE.png
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mode_quality/bench_image.h"
#include "mode_quality/block_means.h"
#include "mode_quality/made_pictures.h"
#include "mode_quality/mode_file.h"
#include "mode_quality/peer_recipes.h"
#include "mode_quality/quality_report.h"
#include "pcximg/convert/colour_difference.h"
#include "pcximg/convert/mode_conversion.h"
#include "pcximg/screen/adapter.h"
#include "pcximg/screen/video_modes.h"

using namespace pcximg;

namespace {

constexpr int16_t MODES[] = {4, 5, 6, 13, 14, 15, 16, 17, 18, 19};
constexpr AdapterKind ADAPTERS[] = {AdapterKind::VGA, AdapterKind::EGA, AdapterKind::CGA};
// Selectable palettes that get every recipe, the best by Floyd-Steinberg in
// linear light; the rest get that one recipe only.
constexpr int FULL_SETS = 4;
// The block guard's limit, CIEDE2000 of a block's mean colour.
constexpr float GUARD_LIMIT = 3.0f;

double difference(const Image& a, const Image& b) {
    double mean = -1.0;
    if (a.width != b.width || a.height != b.height ||
        !blurred_difference(a.rgb.data(), b.rgb.data(), a.width, a.height, &mean)) {
        return -1.0;
    }
    return mean;
}

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.substr(0, name.find_last_of('.'));
}

// Rows whose peers see the same screen size and palettes share them.
std::string peer_family(const ModeColours& rules) {
    uint32_t hash = 2166136261u;
    auto add = [&hash](uint32_t value) { hash = (hash ^ value) * 16777619u; };
    add(static_cast<uint32_t>(rules.width));
    add(static_cast<uint32_t>(rules.height));
    add(static_cast<uint32_t>(rules.freedom));
    add(static_cast<uint32_t>(rules.entries));
    if (rules.freedom == COLOURS_FIXED_SETS) {
        for (int set = 0; set < rules.set_count; ++set) {
            ShownPalette palette;
            fixed_palette(&rules, set, &palette);
            for (int k = 0; k < palette.entries; ++k) {
                add((uint32_t{palette.colours[k].red} << 16) | (uint32_t{palette.colours[k].green} << 8) |
                    palette.colours[k].blue);
            }
        }
    } else {
        add(static_cast<uint32_t>(rules.greys_only));
        for (int i = 0; i < rules.level_count; ++i) {
            add(rules.levels[i]);
        }
    }
    char name[32];
    std::snprintf(name, sizeof name, "%dx%d-%08x", rules.width, rules.height, hash);
    return name;
}

struct Job {
    bool peers; // the peers of a family, or ours in one row
    std::string picture;
    AdapterKind adapter;
    int16_t mode;
};

std::string job_folder(const std::string& work, const Job& job, const ModeColours& rules) {
    return work + "/" + base_name(job.picture) + "-" +
           (job.peers ? "peers-" + peer_family(rules)
                      : std::string(adapter_name(job.adapter)) + "-" + std::to_string(job.mode));
}

void write_floats(const std::string& path, const std::vector<float>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()),
              static_cast<std::streamsize>(values.size() * sizeof(float)));
}

std::vector<float> read_floats(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamsize bytes = in ? static_cast<std::streamsize>(in.tellg()) : 0;
    std::vector<float> values(static_cast<size_t>(bytes) / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
    return values;
}

Picture* to_picture(const Image& image) {
    Picture* picture = picture_create(image.width, image.height, PixelFormat::RGB);
    if (picture != nullptr) {
        std::memcpy(picture->pixels, image.rgb.data(), image.rgb.size());
    }
    return picture;
}

// Ours in one row: "score<TAB>wrong pixels" into result.tsv, the block
// differences into blocks.
void run_ours(const ModeColours& rules, const Image& reference, const std::string& bin, const std::string& folder) {
    double score = -1.0;
    long wrong = -1;
    Picture* picture = to_picture(reference);
    const ModeConversion how{rules.mode, rules.adapter, DitherMethod::DIFFUSION, 0};
    Picture* indexed = nullptr;
    Picture* predicted = nullptr;
    PcxWriteLayout layout;
    Image shown;
    if (picture != nullptr && convert_for_mode(picture, &how, &indexed, &layout, &predicted) &&
        picture_save_pcx(indexed, &layout, (folder + "/ours.pcx").c_str()) &&
        show_file(rules, bin, folder + "/ours.pcx", folder + "/ours-screen.png", &shown) &&
        shown.rgb.size() == static_cast<size_t>(predicted->width) * predicted->height * 3) {
        wrong = 0;
        for (size_t i = 0; i < shown.rgb.size(); i += 3) {
            wrong += std::memcmp(&shown.rgb[i], predicted->pixels + i, 3) != 0;
        }
        score = difference(shown, reference);
        write_floats(folder + "/blocks", block_differences(block_lab(shown), block_lab(reference)));
    }
    picture_free(picture);
    picture_free(indexed);
    picture_free(predicted);
    std::ofstream(folder + "/result.tsv") << score << "\t" << wrong << "\n";
}

// The peers of a family: "score<TAB>recipe" a line into result.tsv, per
// block the least difference any of them reaches into blocks, and the block
// differences of the best of them into best-blocks.
void run_peers(const ModeColours& rules, const Image& reference, const std::string& bin, const std::string& folder,
               int full_sets) {
    std::ofstream out(folder + "/result.tsv");
    const std::vector<float> reference_lab = block_lab(reference);
    std::vector<float> reach(reference_lab.size() / 3, 1e9f);
    std::vector<float> best_blocks;
    double best = -1.0;
    const PeerVisit visit = [&](const PeerResult& result) {
        Image screen;
        if (!show_as_mode_file(rules, result.image, result.palette, bin, folder + "/peer", &screen)) {
            out << "-1\t" << result.recipe << " (not shown)\n";
            return -1.0;
        }
        const double score = difference(screen, reference);
        const std::vector<float> blocks = block_differences(block_lab(screen), reference_lab);
        for (size_t b = 0; b < reach.size() && b < blocks.size(); ++b) {
            reach[b] = std::min(reach[b], blocks[b]);
        }
        if (score >= 0.0 && (best < 0.0 || score < best)) {
            best = score;
            best_blocks = blocks;
        }
        out << score << "\t" << result.recipe << "\n";
        return score;
    };
    run_peer_recipes(rules, folder + "/reference.png", folder + "/peer", full_sets, visit);
    write_floats(folder + "/blocks", reach);
    write_floats(folder + "/best-blocks", best_blocks);
}

void run_job(const Job& job, const std::string& bin, const std::string& work, int full_sets) {
    ModeColours rules;
    mode_colours(job.adapter, job.mode, &rules);
    const std::string folder = job_folder(work, job, rules);
    mkdir(folder.c_str(), 0755);
    Image picture;
    if (!read_png(job.picture, &picture)) {
        std::fprintf(stderr, "ERROR cannot read %s\n", job.picture.c_str());
        return;
    }
    const Image reference = reference_for(picture, rules.width, rules.height);
    write_png(folder + "/reference.png", reference);
    if (job.peers) {
        run_peers(rules, reference, bin, folder, full_sets);
    } else {
        run_ours(rules, reference, bin, folder);
    }
}

// Jobs run in child processes, `jobs` at a time; the progress to standard
// error.
void run_all(const std::vector<Job>& all, const std::string& bin, const std::string& work, int jobs, int full_sets) {
    size_t next = 0;
    size_t done = 0;
    int running = 0;
    while (next < all.size() || running > 0) {
        if (next < all.size() && running < jobs) {
            const pid_t child = fork();
            if (child == 0) {
                run_job(all[next], bin, work, full_sets);
                std::_Exit(0);
            }
            ++running;
            ++next;
            continue;
        }
        int status = 0;
        wait(&status);
        --running;
        ++done;
        if (done % 50 == 0 || done == all.size()) {
            std::fprintf(stderr, "%zu of %zu jobs done\n", done, all.size());
        }
    }
}

QualityRow gather_row(const Job& row_job, const std::string& work, const std::map<std::string, int>& halves,
                      std::ofstream* tsv) {
    ModeColours rules;
    mode_colours(row_job.adapter, row_job.mode, &rules);
    const std::string name = base_name(row_job.picture);
    const auto listed = halves.find(name);
    QualityRow row{name,         listed != halves.end() ? listed->second : half_of(name),
                   row_job.mode, adapter_name(row_job.adapter),
                   -1.0,         -1.0,
                   "-",          0.0,
                   0.0,          -1};
    const std::string ours_folder = job_folder(work, row_job, rules);
    Job peer_job = row_job;
    peer_job.peers = true;
    const std::string peer_folder = job_folder(work, peer_job, rules);
    std::ifstream(ours_folder + "/result.tsv") >> row.ours >> row.wrong;
    std::ifstream peers(peer_folder + "/result.tsv");
    std::string line;
    while (std::getline(peers, line)) {
        const size_t tab = line.find('\t');
        const double score = std::atof(line.substr(0, tab).c_str());
        if (score >= 0.0 && (row.best < 0.0 || score < row.best)) {
            row.best = score;
            row.best_recipe = line.substr(tab + 1);
        }
        if (tsv != nullptr) {
            *tsv << name << "\t" << row.mode << "\t" << row.adapter << "\t" << line << "\n";
        }
    }
    if (tsv != nullptr) {
        *tsv << name << "\t" << row.mode << "\t" << row.adapter << "\t" << row.ours << "\tours\n";
    }
    const std::vector<float> ours_blocks = read_floats(ours_folder + "/blocks");
    const std::vector<float> reach = read_floats(peer_folder + "/blocks");
    const std::vector<float> best_blocks = read_floats(peer_folder + "/best-blocks");
    // A block counts where some recipe brings its mean within the limit:
    // the palette can reach it.
    for (size_t b = 0; b < reach.size(); ++b) {
        if (reach[b] > GUARD_LIMIT) {
            continue;
        }
        if (b < ours_blocks.size()) {
            row.guard = std::max(row.guard, static_cast<double>(ours_blocks[b]));
        }
        if (b < best_blocks.size()) {
            row.best_guard = std::max(row.best_guard, static_cast<double>(best_blocks[b]));
        }
    }
    if (row.best < 0.0) {
        row.best = 1e9;
    }
    return row;
}

struct Options {
    std::string bin;
    std::string work;
    std::string tsv;
    std::string halves;
    int jobs = 8;
    int full_sets = FULL_SETS;
    bool report_only = false;
    bool ours_only = false;
    std::vector<std::string> only; // MODE/ADAPTER
};

bool wanted(const Options& options, int16_t mode, AdapterKind adapter) {
    const std::string row = std::to_string(mode) + "/" + adapter_name(adapter);
    return options.only.empty() || std::find(options.only.begin(), options.only.end(), row) != options.only.end();
}

int table(const Options& options, const std::vector<std::string>& pictures) {
    // ImageMagick's threads would only fight the jobs for the processors.
    setenv("MAGICK_THREAD_LIMIT", "1", 1);
    setenv("OMP_NUM_THREADS", "1", 1);
    std::vector<Job> peer_jobs;
    std::vector<std::string> families;
    std::vector<Job> rows;
    for (const std::string& picture : pictures) {
        for (const AdapterKind adapter : ADAPTERS) {
            for (const int16_t mode : MODES) {
                ModeColours rules;
                if (!mode_colours(adapter, mode, &rules) || !wanted(options, mode, adapter)) {
                    continue;
                }
                rows.push_back({false, picture, adapter, mode});
                const std::string family = picture + "/" + peer_family(rules);
                if (std::find(families.begin(), families.end(), family) == families.end()) {
                    families.push_back(family);
                    peer_jobs.push_back({true, picture, adapter, mode});
                }
            }
        }
    }
    // The slowest first: the selectable palettes, every set of them tried.
    std::stable_sort(peer_jobs.begin(), peer_jobs.end(), [](const Job& a, const Job& b) {
        ModeColours ra;
        ModeColours rb;
        mode_colours(a.adapter, a.mode, &ra);
        mode_colours(b.adapter, b.mode, &rb);
        return ra.set_count > rb.set_count;
    });
    std::vector<Job> all;
    if (!options.ours_only) {
        all = peer_jobs;
    }
    all.insert(all.end(), rows.begin(), rows.end());
    if (!options.report_only) {
        run_all(all, options.bin, options.work, options.jobs, options.full_sets);
    }

    std::ofstream tsv;
    if (!options.tsv.empty()) {
        tsv.open(options.tsv);
    }
    std::map<std::string, int> halves;
    std::ifstream halves_file(options.halves);
    std::string name;
    int half = 0;
    while (halves_file >> name >> half) {
        halves[name] = half;
    }
    std::vector<QualityRow> report;
    for (const Job& row : rows) {
        report.push_back(gather_row(row, options.work, halves, options.tsv.empty() ? nullptr : &tsv));
    }
    return print_report(report) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<std::string> pictures;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--list-made") {
            for (int k = 0; MADE_PICTURES[k] != nullptr; ++k) {
                std::printf("%s\n", MADE_PICTURES[k]);
            }
            return 0;
        }
        if (argument == "--make" && i + 2 < argc) {
            Image image;
            return make_picture(argv[i + 1], &image) && write_png(argv[i + 2], image) ? 0 : 2;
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
            options.bin = argv[++i];
        } else if (argument == "--work" && i + 1 < argc) {
            options.work = argv[++i];
        } else if (argument == "--tsv" && i + 1 < argc) {
            options.tsv = argv[++i];
        } else if (argument == "--halves" && i + 1 < argc) {
            options.halves = argv[++i];
        } else if (argument == "--only" && i + 1 < argc) {
            options.only.emplace_back(argv[++i]);
        } else if (argument == "--jobs" && i + 1 < argc) {
            options.jobs = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--every-set") {
            options.full_sets = 0;
        } else if (argument == "--report-only") {
            options.report_only = true;
        } else if (argument == "--ours-only") {
            options.ours_only = true;
        } else {
            pictures.push_back(argument);
        }
    }
    if (options.bin.empty() || options.work.empty() || pictures.empty()) {
        std::fprintf(
            stderr,
            "usage: bench_mode_quality --bin DIR --work DIR [--jobs N] [--every-set] [--tsv FILE] [--report-only]\n"
            "                          [--ours-only] [--only MODE/ADAPTER]... [--halves FILE]\n"
            "                          PICTURE.png...\n"
            "       bench_mode_quality --make NAME FILE.png\n"
            "       bench_mode_quality --list-made\n"
            "       bench_mode_quality --make-reference PICTURE.png WIDTH HEIGHT FILE.png\n");
        return 2;
    }
    return table(options, pictures);
}
