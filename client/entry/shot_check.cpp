// vireo_shotcheck: reads a JPEG screenshot and prints its size and the mean
// colour of a square in its middle, for the window test:
//   vireo_shotcheck FILE  ->  "WIDTH HEIGHT R G B"
#include <cstdio>
#include <csetjmp>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

struct ErrorExit {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void OnError(j_common_ptr info) { longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1); }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::puts("usage: vireo_shotcheck FILE\nprints WIDTH HEIGHT R G B (the mean colour of the middle)");
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: vireo_shotcheck FILE\n");
        return 2;
    }
    FILE* file = std::fopen(argv[1], "rb");
    if (!file) {
        std::fprintf(stderr, "vireo_shotcheck: cannot open %s\n", argv[1]);
        return 1;
    }
    jpeg_decompress_struct info{};
    ErrorExit error{};
    info.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = &OnError;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        std::fprintf(stderr, "vireo_shotcheck: %s is not a readable JPEG\n", argv[1]);
        return 1;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const unsigned width = info.output_width, height = info.output_height;
    std::vector<unsigned char> row(size_t(width) * 3);
    const unsigned half = 16;
    double sum[3] = {0, 0, 0};
    unsigned count = 0;
    for (unsigned y = 0; y < height; ++y) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        if (y + half < height / 2 || y >= height / 2 + half) continue;
        for (unsigned x = width / 2 - half; x < width / 2 + half && x < width; ++x) {
            for (int c = 0; c < 3; ++c) sum[c] += row[size_t(x) * 3 + size_t(c)];
            ++count;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    if (!count) count = 1;
    std::printf("%u %u %d %d %d\n", width, height, int(sum[0] / count + 0.5), int(sum[1] / count + 0.5),
                int(sum[2] / count + 0.5));
    return 0;
}
