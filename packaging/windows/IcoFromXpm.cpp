// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Writes the Windows program's icon file from resources/corvane.xpm: 16, 32,
// 48 and 256 pixels in one .ico, each pixel of the drawing repeated or left
// out as a whole, never smoothed. A build tool: runs on the build machine.
//   ico-from-xpm <drawing.xpm> <icon.ico>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Drawing {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb; // row by row, top row first
};

// The quoted strings of the XPM, in order: the header, the colours, the rows.
std::vector<std::string> QuotedStrings(const std::string& text) {
    std::vector<std::string> strings;
    for (std::size_t at = text.find('"'); at != std::string::npos; at = text.find('"', at + 1)) {
        const std::size_t end = text.find('"', at + 1);
        if (end == std::string::npos) {
            break;
        }
        strings.push_back(text.substr(at + 1, end - at - 1));
        at = end;
    }
    return strings;
}

bool ReadXpm(const std::string& path, Drawing& drawing) {
    std::ifstream in(path);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<std::string> strings = QuotedStrings(text);
    if (strings.empty()) {
        return false;
    }
    int colours = 0;
    int perPixel = 0;
    std::istringstream(strings[0]) >> drawing.width >> drawing.height >> colours >> perPixel;
    if (drawing.width <= 0 || drawing.height <= 0 || perPixel <= 0 ||
        strings.size() != static_cast<std::size_t>(1 + colours + drawing.height)) {
        return false;
    }
    std::map<std::string, std::uint32_t> palette;
    for (int i = 0; i < colours; ++i) {
        const std::string& line = strings[1 + i];
        const std::string key = line.substr(0, perPixel);
        const std::string value = line.substr(line.rfind(' ') + 1);
        palette[key] = value == "None" ? 0 : 0xFF000000u | std::stoul(value.substr(1), nullptr, 16);
    }
    for (int y = 0; y < drawing.height; ++y) {
        const std::string& row = strings[1 + colours + y];
        for (int x = 0; x < drawing.width; ++x) {
            const auto colour = palette.find(row.substr(x * perPixel, perPixel));
            if (colour == palette.end()) {
                return false;
            }
            drawing.argb.push_back(colour->second);
        }
    }
    return true;
}

void Put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void Put32(std::string& out, std::uint32_t value) {
    Put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(value >> 16));
}

// One icon image as Windows stores it: a bitmap header of double height, the
// 32-bit pixels from the bottom row up, then the 1-bit transparency mask.
std::string IconImage(const Drawing& drawing, int size) {
    const int maskStride = ((size + 31) / 32) * 4;
    std::string image;
    Put32(image, 40);
    Put32(image, static_cast<std::uint32_t>(size));
    Put32(image, static_cast<std::uint32_t>(size * 2));
    Put16(image, 1);
    Put16(image, 32);
    Put32(image, 0); // no compression
    Put32(image, static_cast<std::uint32_t>(size * size * 4 + maskStride * size));
    for (int i = 0; i < 4; ++i) {
        Put32(image, 0);
    }
    const auto pixel = [&](int x, int y) {
        return drawing.argb[static_cast<std::size_t>(y * drawing.height / size * drawing.width +
                                                     x * drawing.width / size)];
    };
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            Put32(image, pixel(x, y)); // little-endian ARGB is B, G, R, A
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        std::string row(static_cast<std::size_t>(maskStride), '\0');
        for (int x = 0; x < size; ++x) {
            if ((pixel(x, y) >> 24) == 0) {
                row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
            }
        }
        image += row;
    }
    return image;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ico-from-xpm <drawing.xpm> <icon.ico>\n");
        return 2;
    }
    Drawing drawing;
    if (!ReadXpm(argv[1], drawing)) {
        std::fprintf(stderr, "ico-from-xpm: cannot read the drawing %s\n", argv[1]);
        return 1;
    }
    const int sizes[] = {16, 32, 48, 256};
    std::vector<std::string> images;
    for (int size : sizes) {
        images.push_back(IconImage(drawing, size));
    }
    std::string ico;
    Put16(ico, 0);
    Put16(ico, 1); // an icon, not a cursor
    Put16(ico, static_cast<std::uint16_t>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        ico.push_back(static_cast<char>(sizes[i] % 256)); // 0 stands for 256
        ico.push_back(static_cast<char>(sizes[i] % 256));
        ico.push_back(0); // no palette
        ico.push_back(0);
        Put16(ico, 1);  // planes
        Put16(ico, 32); // bits per pixel
        Put32(ico, static_cast<std::uint32_t>(images[i].size()));
        Put32(ico, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const std::string& image : images) {
        ico += image;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(ico.data(), static_cast<std::streamsize>(ico.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "ico-from-xpm: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
