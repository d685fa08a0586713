#pragma once

// PNG images of known text, drawn with cairo, for reading back with the real
// engine.

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmo::testing {

struct RenderedLine {
    std::string text;
    double x = 10;
    double baseline = 30;
    double pixelSize = 14;
};

enum class Theme { light, dark, transparent };

struct TextPicture {
    int width = 400;
    int height = 60;
    Theme theme = Theme::light;
    std::vector<RenderedLine> lines;
};

inline cairo_status_t appendToBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

inline void paintBackground(cairo_t* context, Theme theme) {
    if (theme == Theme::transparent) return;
    double shade = theme == Theme::dark ? 0.16 : 0.98;
    cairo_set_source_rgb(context, shade, shade, shade);
    cairo_paint(context);
}

inline std::vector<std::uint8_t> renderPng(const TextPicture& picture) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
    cairo_t* context = cairo_create(surface);
    paintBackground(context, picture.theme);
    double ink = picture.theme == Theme::dark ? 0.92 : 0.1;
    cairo_set_source_rgb(context, ink, ink, ink);
    cairo_select_font_face(context, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    for (const RenderedLine& line : picture.lines) {
        cairo_set_font_size(context, line.pixelSize);
        cairo_move_to(context, line.x, line.baseline);
        cairo_show_text(context, line.text.c_str());
    }
    cairo_destroy(context);
    std::vector<std::uint8_t> bytes;
    cairo_surface_write_to_png_stream(surface, appendToBytes, &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

}  // namespace velmo::testing
