/*
 * Draws a described picture in memory and returns it as encoded PNG bytes, without touching the
 * disk. A TextPicture holds the size, theme, bars and text lines, and renderPng paints them in
 * that order: background, bars, text. Later layers cover earlier ones, so text stays readable on a
 * bar. The encoder hands its output to appendToBytes piece by piece.
 */
#pragma once

// PNG images of known text, drawn with cairo, for reading back with the real
// engine.

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmo::testing {

// Channels run from 0 to 1, as cairo expects, and the default is black.
struct Colour {
    double red = 0;
    double green = 0;
    double blue = 0;
};

// Places one line of text by its left edge and its baseline. Letters rise above the baseline, so a
// value near 0 would cut them off at the top of the picture.
struct RenderedLine {
    RenderedLine(std::string lineText, double left, double lineBaseline, double size, std::optional<Colour> lineInk = std::nullopt)
        : text(std::move(lineText)), x(left), baseline(lineBaseline), pixelSize(size), ink(lineInk) {}

    std::string text;
    double x = 10;
    double baseline = 30;
    double pixelSize = 14;
    std::optional<Colour> ink;  // the theme's when absent
};

// A filled rectangle drawn before the text: a bar, a button, a selection.
struct FilledBar {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    Colour fill;
};

// Picks the background shade and the default ink together. The transparent theme paints no
// background and uses the same dark ink as the light one.
enum class Theme { light, dark, transparent };

struct TextPicture {
    TextPicture() = default;
    TextPicture(int pictureWidth, int pictureHeight, Theme pictureTheme, std::vector<RenderedLine> pictureLines, std::vector<FilledBar> pictureBars = {})
        : width(pictureWidth), height(pictureHeight), theme(pictureTheme), lines(std::move(pictureLines)), bars(std::move(pictureBars)) {}

    int width = 400;
    int height = 60;
    Theme theme = Theme::light;
    std::vector<RenderedLine> lines;
    std::vector<FilledBar> bars;
};

// Write callback for cairo, which may call it several times for one image, so it appends and must
// not replace what is there. The closure has to point to a byte vector that outlives the encoding.
inline cairo_status_t appendToBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

inline void paintBackground(cairo_t* context, Theme theme) {
    // A new ARGB surface starts out fully transparent, so leaving it unpainted is enough.
    if (theme == Theme::transparent) return;
    double shade = theme == Theme::dark ? 0.16 : 0.98;
    cairo_set_source_rgb(context, shade, shade, shade);
    cairo_paint(context);
}

inline std::vector<std::uint8_t> renderPng(const TextPicture& picture) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
    cairo_t* context = cairo_create(surface);
    paintBackground(context, picture.theme);
    for (const FilledBar& bar : picture.bars) {
        cairo_set_source_rgb(context, bar.fill.red, bar.fill.green, bar.fill.blue);
        cairo_rectangle(context, bar.x, bar.y, bar.width, bar.height);
        cairo_fill(context);
    }
    // The ink contrasts with the background shade: 0.92 on 0.16 for dark, 0.1 on 0.98 for light.
    double themeInk = picture.theme == Theme::dark ? 0.92 : 0.1;
    cairo_select_font_face(context, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    for (const RenderedLine& line : picture.lines) {
        // A line's own ink wins over the theme's, which a line on a coloured bar may need to stay
        // legible.
        Colour ink = line.ink.value_or(Colour{themeInk, themeInk, themeInk});
        cairo_set_source_rgb(context, ink.red, ink.green, ink.blue);
        cairo_set_font_size(context, line.pixelSize);
        cairo_move_to(context, line.x, line.baseline);
        cairo_show_text(context, line.text.c_str());
    }
    cairo_destroy(context);
    // The vector is filled through its address during the next call. The surface is still alive
    // there, because destroying the context gave up just the context's own reference to it.
    std::vector<std::uint8_t> bytes;
    cairo_surface_write_to_png_stream(surface, appendToBytes, &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

}  // namespace velmo::testing
