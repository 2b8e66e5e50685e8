// Draws the application icon (a warm "V" on a dark rounded square) and writes every size
// the program and its packages use. Run by hand when the design changes:
//   icon_render ICONS_DIR
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <png.h>

namespace {

struct Rgba {
    double r, g, b, a;
};

constexpr int samples = 16;  // per axis, for smooth edges down to 16 pixels

// Signed distance to a rounded square filling [0,1]^2 with corner radius r.
double rounded_square(double x, double y, double r) {
    const double qx = std::abs(x - 0.5) - (0.5 - r);
    const double qy = std::abs(y - 0.5) - (0.5 - r);
    const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
    return std::hypot(ox, oy) + std::min(std::max(qx, qy), 0.0) - r;
}

// Distance from (x, y) to the line through a and b.
double line_distance(double x, double y, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    return std::abs(dy * x - dx * y + bx * ay - by * ax) / std::hypot(dx, dy);
}

// The "V": a broad left stroke and a finer right one meeting on a flat base.
bool in_v(double x, double y) {
    constexpr double top = 0.25, base = 0.765;
    constexpr double lx = 0.300, rx = 0.705, bx = 0.5, by = 0.80;
    if (y < top || y > base) return false;
    const bool left = line_distance(x, y, lx, top, bx, by) <= 0.080 && x <= bx + 0.06;
    const bool right = line_distance(x, y, rx, top, bx, by) <= 0.050 && x >= bx - 0.07;
    return left || right;
}

Rgba v_colour(double y) {
    // Amber at the top warming to coral at the base.
    const double t = std::clamp((y - 0.25) / 0.515, 0.0, 1.0);
    const Rgba top{0xff, 0xc2, 0x5c, 1}, bottom{0xf0, 0x5f, 0x3b, 1};
    return {top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t, top.b + (bottom.b - top.b) * t, 1};
}

std::vector<std::uint8_t> render(int size) {
    std::vector<std::uint8_t> rgba(std::size_t(size) * size * 4);
    const Rgba background{0x07, 0x07, 0x09, 1};
    const Rgba rim{0x24, 0x22, 0x2a, 1};
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, a = 0;  // premultiplied sums
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    const double x = (px + (sx + 0.5) / samples) / size;
                    const double y = (py + (sy + 0.5) / samples) / size;
                    const double d = rounded_square(x, y, 0.225);
                    if (d > 0) continue;
                    // A hairline rim keeps the dark square visible on dark surfaces.
                    Rgba c = d > -std::max(0.012, 0.6 / size) ? rim : background;
                    if (in_v(x, y)) c = v_colour(y);
                    r += c.r; g += c.g; b += c.b; a += 1;
                }
            }
            std::uint8_t* out = &rgba[(std::size_t(py) * size + px) * 4];
            if (a > 0) {
                out[0] = std::uint8_t(std::lround(r / a));
                out[1] = std::uint8_t(std::lround(g / a));
                out[2] = std::uint8_t(std::lround(b / a));
            }
            out[3] = std::uint8_t(std::lround(255.0 * a / (samples * samples)));
        }
    }
    return rgba;
}

std::vector<std::uint8_t> encode_png(const std::vector<std::uint8_t>& rgba, int size) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(size);
    image.height = png_uint_32(size);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t bytes = 0;
    if (!png_image_write_to_memory(&image, nullptr, &bytes, 0, rgba.data(), 0, nullptr)) return {};
    std::vector<std::uint8_t> png(bytes);
    if (!png_image_write_to_memory(&image, png.data(), &bytes, 0, rgba.data(), 0, nullptr)) return {};
    png.resize(bytes);
    return png;
}

void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, unsigned v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// An icon file whose images are PNG streams (width and height 0 stand for 256).
std::vector<std::uint8_t> encode_ico(const std::vector<std::pair<int, std::vector<std::uint8_t>>>& images) {
    std::vector<std::uint8_t> out;
    put16(out, 0);
    put16(out, 1);
    put16(out, unsigned(images.size()));
    unsigned offset = 6 + 16 * unsigned(images.size());
    for (const auto& [size, png] : images) {
        out.push_back(size >= 256 ? 0 : std::uint8_t(size));
        out.push_back(size >= 256 ? 0 : std::uint8_t(size));
        out.push_back(0);  // palette colours
        out.push_back(0);
        put16(out, 1);   // planes
        put16(out, 32);  // bits per pixel
        put32(out, unsigned(png.size()));
        put32(out, offset);
        offset += unsigned(png.size());
    }
    for (const auto& [size, png] : images) out.insert(out.end(), png.begin(), png.end());
    return out;
}

bool write(const std::string& file, const std::vector<std::uint8_t>& data) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ICONS_DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    auto png = [](int size) { return encode_png(render(size), size); };
    std::vector<std::pair<int, std::vector<std::uint8_t>>> ico;
    for (int size : {32, 16, 24, 48, 64, 256}) ico.emplace_back(size, png(size));
    const bool ok = write(dir + "/32x32.png", ico[0].second) && write(dir + "/128x128.png", png(128)) &&
                    write(dir + "/128x128@2x.png", ico[5].second) && write(dir + "/icon.png", png(512)) &&
                    write(dir + "/icon.ico", encode_ico(ico));
    if (!ok) {
        std::fprintf(stderr, "icon_render: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
