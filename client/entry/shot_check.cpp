// vireo_shotcheck: reads a JPEG screenshot and prints its size and the mean
// colour of a square in its middle, or judges it by the pixels a check file
// says must hold (never by a hash of the whole image):
//   vireo_shotcheck FILE                 ->  "WIDTH HEIGHT R G B"
//   vireo_shotcheck FILE CHECKS [--ppm OUT]
// A check file holds one check a line ('#' starts a comment):
//   size W H                      the image is W x H pixels
//   colour X Y R G B [TOL]        the mean of the 5 x 5 pixels round (X, Y)
//                                 is within TOL (default 12) of R G B, each channel
//   lit X0 Y0 X1 Y1 MIN [MAX]     the rectangle (X1, Y1 excluded) holds MIN to
//                                 MAX (default: any) pixels brighter by 64 or
//                                 more than the rectangle's median brightness:
//                                 text drawn there, or none with "0 0"
//   faint X0 Y0 X1 Y1 MIN [MAX]   as lit, 24 or more brighter: dim text
//   warm X0 Y0 X1 Y1 MIN [MAX]    as lit, but by warmth ((R + G) / 2 - B), 40 or
//                                 more above the median: yellow text on a ground
//                                 as bright as it
//   bright X0 Y0 X1 Y1 MIN [MAX]  MIN to MAX pixels of brightness 200 or more:
//                                 white text, where grey text has none
//   unlike X0 Y0 X1 Y1 CELLS MIN  the rectangle cut into CELLS (2 to 64) columns
//                                 of one width: every two differ in MIN or more of
//                                 the pixels lit as "lit" counts them (by the
//                                 whole rectangle's median): different
//                                 characters, where a replacement mark such
//                                 as '?' repeats the same picture
// Each failed check prints a line naming it and what was found; the status
// is 0 when every check holds, 1 when one fails, 2 for a bad check file.
// --ppm OUT also writes the decoded image as a binary PPM, to look at.
#include <algorithm>
#include <charconv>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

struct ErrorExit {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void OnError(j_common_ptr info) { longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1); }

struct Image {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgb;   // rows top to bottom, 3 bytes a pixel
    const unsigned char* At(unsigned x, unsigned y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

constexpr unsigned MAX_SIDE = 16384;
// The brightness from which "bright" counts a pixel (grey text of 0x8F stays below it).
constexpr int BRIGHT_LEVEL = 200;
// How much brighter than the rectangle's median a pixel "lit" counts is.
constexpr int LIT_ABOVE = 64;
// The most cells "unlike" compares (each with each): a line's characters.
constexpr long MAX_CELLS = 64;

// The decoded image, or nothing with the reason printed.
std::optional<Image> ReadJpeg(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::fprintf(stderr, "vireo_shotcheck: cannot open %s\n", path);
        return std::nullopt;
    }
    jpeg_decompress_struct info{};
    ErrorExit error{};
    info.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = &OnError;
    // Set before setjmp and not changed after it: safe to use after a longjmp.
    Image* volatile image = new Image;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        delete image;
        std::fprintf(stderr, "vireo_shotcheck: %s is not a readable JPEG\n", path);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    bool tooBig = info.output_width > MAX_SIDE || info.output_height > MAX_SIDE || info.output_components != 3;
    if (!tooBig) {
        image->width = info.output_width;
        image->height = info.output_height;
        image->rgb.resize(size_t(image->width) * image->height * 3);
        while (info.output_scanline < info.output_height) {
            JSAMPROW rows[1] = {&image->rgb[size_t(info.output_scanline) * image->width * 3]};
            jpeg_read_scanlines(&info, rows, 1);
        }
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    std::optional<Image> result;
    if (tooBig) std::fprintf(stderr, "vireo_shotcheck: %s is larger than %u pixels a side\n", path, MAX_SIDE);
    else result = std::move(*image);
    delete image;
    return result;
}

int Brightness(const unsigned char* p) { return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000; }

std::optional<long> Number(const std::string& word) {
    long value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || value < 0 || value > 100000000) return std::nullopt;
    return value;
}

// Runs the checks of `text` on `image`; the number of failed ones, or -1
// for a bad line (reported).
int Judge(const Image& image, const std::string& text, const std::string& name) {
    std::istringstream lines(text);
    std::string line;
    int failed = 0, number = 0, checks = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string kind, word;
        std::vector<long> values;
        if (!(words >> kind)) continue;
        bool bad = false;
        while (words >> word) {
            const std::optional<long> value = Number(word);
            if (!value) bad = true;
            else values.push_back(*value);
        }
        const size_t n = values.size();
        const bool shape = (kind == "size" && n == 2) || (kind == "colour" && (n == 5 || n == 6)) ||
                           ((kind == "lit" || kind == "faint" || kind == "warm" || kind == "bright") && (n == 5 || n == 6)) ||
                           (kind == "unlike" && n == 6 && values[4] >= 2 && values[4] <= MAX_CELLS && values[2] > values[0] &&
                            (values[2] - values[0]) % values[4] == 0);
        if (bad || !shape) {
            std::fprintf(stderr, "%s:%d: cannot read the check '%s'\n", name.c_str(), number, line.c_str());
            return -1;
        }
        ++checks;
        const auto fail = [&](const std::string& found) {
            std::printf("FAIL %s:%d: %s: %s\n", name.c_str(), number, line.c_str(), found.c_str());
            ++failed;
        };
        if (kind == "size") {
            if (image.width != unsigned(values[0]) || image.height != unsigned(values[1]))
                fail("the image is " + std::to_string(image.width) + " x " + std::to_string(image.height));
        } else if (kind == "colour") {
            const long x = values[0], y = values[1], tolerance = n == 6 ? values[5] : 12;
            if (x < 2 || y < 2 || x + 2 >= long(image.width) || y + 2 >= long(image.height)) {
                fail("the point is not inside the image");
                continue;
            }
            long sum[3] = {0, 0, 0};
            for (long dy = -2; dy <= 2; ++dy)
                for (long dx = -2; dx <= 2; ++dx)
                    for (int c = 0; c < 3; ++c) sum[c] += image.At(unsigned(x + dx), unsigned(y + dy))[c];
            bool near = true;
            std::string found;
            for (int c = 0; c < 3; ++c) {
                const long mean = (sum[c] + 12) / 25;
                near = near && std::labs(mean - values[2 + size_t(c)]) <= tolerance;
                found += (c ? " " : "") + std::to_string(mean);
            }
            if (!near) fail("the colour there is " + found);
        } else {
            const long x0 = values[0], y0 = values[1], x1 = values[2], y1 = values[3];
            const long least = values[4], most = n == 6 ? values[5] : -1;
            if (x0 >= x1 || y0 >= y1 || x1 > long(image.width) || y1 > long(image.height)) {
                fail("the rectangle is empty or leaves the image");
                continue;
            }
            std::vector<int> levels;
            levels.reserve(size_t((x1 - x0) * (y1 - y0)));
            for (long y = y0; y < y1; ++y)
                for (long x = x0; x < x1; ++x) {
                    const unsigned char* p = image.At(unsigned(x), unsigned(y));
                    levels.push_back(kind == "warm" ? (int(p[0]) + int(p[1])) / 2 - int(p[2]) : Brightness(p));
                }
            std::vector<int> sorted = levels;
            std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
            const int background = sorted[sorted.size() / 2];
            if (kind == "unlike") {
                const long cells = values[4], width = (x1 - x0) / cells, rows = y1 - y0, fewest = values[5];
                const auto lit = [&](long cell, long x, long y) {
                    return levels[size_t(y * (x1 - x0) + cell * width + x)] >= background + LIT_ABOVE;
                };
                for (long a = 0; a < cells; ++a)
                    for (long b = a + 1; b < cells; ++b) {
                        long differ = 0;
                        for (long y = 0; y < rows; ++y)
                            for (long x = 0; x < width; ++x) differ += lit(a, x, y) != lit(b, x, y) ? 1 : 0;
                        if (differ < fewest)
                            fail("cells " + std::to_string(a) + " and " + std::to_string(b) + " differ in " +
                                 std::to_string(differ) + " pixels over a background of brightness " +
                                 std::to_string(background));
                    }
                continue;
            }
            const int above = kind == "lit" ? LIT_ABOVE : kind == "warm" ? 40 : 24;
            // "bright" counts by an absolute level: grey text stays below it whatever the ground.
            const int floor = kind == "bright" ? BRIGHT_LEVEL : background + above;
            const long lit = std::count_if(levels.begin(), levels.end(), [&](int v) { return v >= floor; });
            if (lit < least || (most >= 0 && lit > most))
                fail(std::to_string(lit) + (kind == "bright" ? " bright" : " lit") +
                     " pixels over a background of brightness " + std::to_string(background));
        }
    }
    if (!checks) {
        std::fprintf(stderr, "%s: no checks\n", name.c_str());
        return -1;
    }
    return failed;
}

bool WritePpm(const Image& image, const char* path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << ' ' << image.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.rgb.data()), std::streamsize(image.rgb.size()));
    return bool(out);
}

constexpr const char* USAGE =
    "usage: vireo_shotcheck FILE [CHECKS [--ppm OUT]]\n"
    "Without CHECKS: prints WIDTH HEIGHT R G B (the mean colour of the middle).\n"
    "With CHECKS: judges the JPEG by the check file's lines:\n"
    "  size W H                   the image's size\n"
    "  colour X Y R G B [TOL]     the 5 x 5 mean round (X, Y) within TOL (12) of R G B\n"
    "  lit X0 Y0 X1 Y1 MIN [MAX]  MIN to MAX pixels of the rectangle 64 or more\n"
    "                             brighter than its median (text drawn there)\n"
    "  faint X0 Y0 X1 Y1 MIN [MAX] as lit, 24 or more brighter (dim text)\n"
    "  warm X0 Y0 X1 Y1 MIN [MAX]  as lit, 40 or more warmer ((R+G)/2-B): yellow text\n"
    "  bright X0 Y0 X1 Y1 MIN [MAX] MIN to MAX pixels of brightness 200 or more (white text)\n"
    "  unlike X0 Y0 X1 Y1 CELLS MIN  CELLS equal columns, every two differing in MIN or more\n"
    "                             pixels lit as by lit (different characters, not one mark repeated)\n"
    "--ppm OUT writes the decoded image as a PPM. Status: 0 all hold, 1 one fails\n"
    "or the image cannot be read, 2 a bad command line or check file.\n";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    std::string ppm;
    if (args.size() == 4 && args[2] == "--ppm") {
        ppm = args[3];
        args.resize(2);
    }
    if (args.empty() || args.size() > 2 || args[0].empty() || args[0][0] == '-' ||
        (args.size() == 2 && (args[1].empty() || args[1][0] == '-'))) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    std::string checks;
    if (args.size() == 2) {
        std::ifstream in(args[1], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "vireo_shotcheck: cannot read %s\n", args[1].c_str());
            return 2;
        }
        checks.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::optional<Image> image = ReadJpeg(args[0].c_str());
    if (!image) return 1;
    if (!ppm.empty() && !WritePpm(*image, ppm.c_str())) {
        std::fprintf(stderr, "vireo_shotcheck: cannot write %s\n", ppm.c_str());
        return 1;
    }
    if (args.size() == 1) {
        const unsigned half = 16;
        double sum[3] = {0, 0, 0};
        unsigned count = 0;
        for (unsigned y = image->height / 2 >= half ? image->height / 2 - half : 0;
             y < image->height / 2 + half && y < image->height; ++y) {
            for (unsigned x = image->width / 2 >= half ? image->width / 2 - half : 0;
                 x < image->width / 2 + half && x < image->width; ++x) {
                for (int c = 0; c < 3; ++c) sum[c] += image->At(x, y)[c];
                ++count;
            }
        }
        if (!count) count = 1;
        std::printf("%u %u %d %d %d\n", image->width, image->height, int(sum[0] / count + 0.5),
                    int(sum[1] / count + 0.5), int(sum[2] / count + 0.5));
        return 0;
    }
    const int failed = Judge(*image, checks, args[1]);
    if (failed < 0) return 2;
    if (failed == 0) std::printf("ok: %s\n", args[1].c_str());
    return failed ? 1 : 0;
}
