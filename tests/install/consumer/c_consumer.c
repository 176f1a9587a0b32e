/* A C program outside the kit, built against an installed pcximg through
 * pcximg.h alone: makes a small indexed picture, saves it, reads it back,
 * and reads a file that is no PCX file.
 *   c_consumer DIR    (status 0 and "c consumer: ok" on success) */
#include <stdio.h>
#include <string.h>

#include "pcximg/pcximg.h"

enum { WIDTH = 9, HEIGHT = 4, PATH_SIZE = 4096 };

static int same_picture(PcximgPicture* a, PcximgPicture* b) {
    return pcximg_width(a) == pcximg_width(b) && pcximg_height(a) == pcximg_height(b) &&
           pcximg_format(b) == PCXIMG_INDEXED && memcmp(pcximg_pixels(a), pcximg_pixels(b), WIDTH * HEIGHT) == 0 &&
           memcmp(pcximg_palette(a), pcximg_palette(b), 2 * 3) == 0;
}

int main(int argc, char** argv) {
    char path[PATH_SIZE];
    char other[PATH_SIZE];
    if (argc != 2) {
        fprintf(stderr, "usage: c_consumer DIR\n");
        return 2;
    }
    snprintf(path, sizeof path, "%s/c.pcx", argv[1]);
    snprintf(other, sizeof other, "%s/not.pcx", argv[1]);

    PcximgPicture* made = pcximg_create(WIDTH, HEIGHT, PCXIMG_INDEXED);
    if (made == NULL) {
        fprintf(stderr, "c consumer: no picture\n");
        return 2;
    }
    for (int i = 0; i < WIDTH * HEIGHT; ++i) {
        pcximg_pixels(made)[i] = (uint8_t)(i % 2);
    }
    pcximg_palette(made)[3] = 255; /* entry 1 red */
    pcximg_set_palette_size(made, 2);
    enum PcximgStatus status = PCXIMG_NO_MEMORY;
    PcximgPicture* back = NULL;
    if (pcximg_save_file(made, path)) {
        back = pcximg_load_file(path, -1, &status);
    }
    const int round_trip = back != NULL && status == PCXIMG_OK && same_picture(made, back);
    pcximg_free(back);
    pcximg_free(made);

    FILE* file = fopen(other, "wb");
    if (file == NULL || fputs("no picture here, only words", file) < 0 || fclose(file) != 0) {
        fprintf(stderr, "c consumer: cannot write %s\n", other);
        return 2;
    }
    PcximgPicture* none = pcximg_load_file(other, -1, &status);
    const int refused = none == NULL && status == PCXIMG_NOT_PCX && strlen(pcximg_status_text(status)) > 0;
    if (!round_trip || !refused) {
        fprintf(stderr, "c consumer: round trip %d, refused %d (%s)\n", round_trip, refused,
                pcximg_status_text(status));
        return 2;
    }
    printf("c consumer: ok\n");
    return 0;
}
