#include "platform/linux/recognition/filled_regions.h"

#include <leptonica/allheaders.h>

#include <memory>

#include "platform/linux/recognition/leptonica_image.h"

namespace velmo::linux_desktop {

namespace {

struct PixaDestroyer {
    void operator()(Pixa* pixa) const { pixaDestroy(&pixa); }
};
using PixOwnera = std::unique_ptr<Pixa, PixaDestroyer>;

struct BoxaDestroyer {
    void operator()(Boxa* boxa) const { boxaDestroy(&boxa); }
};
using OwnedBoxa = std::unique_ptr<Boxa, BoxaDestroyer>;

struct BoxDestroyer {
    void operator()(Box* box) const { boxDestroy(&box); }
};
using OwnedBox = std::unique_ptr<Box, BoxDestroyer>;

// A pixel this much darker than the page background belongs to something
// drawn on it: text, a line, or a filled region.
constexpr l_uint32 shadeDifference = 24;
// A filled region is at least this tall and mostly solid (not the ring of a
// button's border or a table's grid); it is twice as tall as a glyph and at
// least as wide as tall (bars, buttons, rows; not check boxes or glyphs), or
// twice as wide as tall where the glyph height is unknown.
constexpr l_int32 minimumHeight = 10;
constexpr double minimumFill = 0.6;
constexpr double glyphsPerRegionHeight = 2;
// The outline's outermost pixels (a border, anti-aliasing) become white
// whatever their shade: kept or inverted, they would frame the text in a
// dark box.
constexpr l_int32 edgeBrick = 5;  // 2 pixels on each side
// Fewer enclosed light pixels than this are specks, not light text.
constexpr l_int32 minimumLightTextPixels = 8;

struct Region {
    l_int32 x = 0, y = 0, width = 0, height = 0;
    PixOwner mask;        // the region's outline with its holes filled
    PixOwner edge;        // the outermost pixels of that outline
    bool lightText = false;  // it has holes: lighter things drawn on it
};

bool barShaped(l_int32 width, l_int32 height, double glyphHeight) {
    if (height < minimumHeight) return false;
    if (glyphHeight <= 0) return width >= 2 * height;
    return height >= glyphsPerRegionHeight * glyphHeight && width >= height;
}

bool filled(Pix* component, l_int32 width, l_int32 height, double glyphHeight) {
    if (!barShaped(width, height, glyphHeight)) return false;
    l_int32 count = 0;
    return pixCountPixels(component, &count, nullptr) == 0 && count >= minimumFill * width * height;
}

// Text darker than the region joins its component; lighter text leaves
// holes in it, which the outline fills.
void outline(Region& region, Pix* component) {
    region.mask.reset(pixCopy(nullptr, component));
    PixOwner holes(pixHolesByFilling(component, 4));
    if (!region.mask || !holes) return;
    l_int32 holePixels = 0;
    pixCountPixels(holes.get(), &holePixels, nullptr);
    region.lightText = holePixels >= minimumLightTextPixels;
    pixOr(region.mask.get(), region.mask.get(), holes.get());
    PixOwner inside(pixErodeBrick(nullptr, region.mask.get(), edgeBrick, edgeBrick));
    if (inside) region.edge.reset(pixSubtract(nullptr, region.mask.get(), inside.get()));
}

l_float32 rankInRegion(Pix* grey, const Region& region, l_float32 rank) {
    l_float32 value = 255;
    pixGetRankValueMasked(grey, region.mask.get(), region.x, region.y, 1, rank, &value, nullptr);
    return value;
}

void whiten(Pix* grey, const Region& region) {
    l_float32 shade = rankInRegion(grey, region, 0.5f);
    OwnedBox box(boxCreate(region.x, region.y, region.width, region.height));
    PixOwner pixels(box ? pixClipRectangle(grey, box.get(), nullptr) : nullptr);
    if (!pixels) return;
    if (region.lightText) {
        pixInvert(pixels.get(), pixels.get());
        shade = 255 - shade;
    }
    if (shade < 1) return;
    // The region's own shade becomes white; its darker text keeps its contrast.
    pixGammaTRC(pixels.get(), pixels.get(), 1.0f, 0, static_cast<l_int32>(shade));
    pixCombineMaskedGeneral(grey, pixels.get(), region.mask.get(), region.x, region.y);
    if (region.edge) pixSetMaskedGeneral(grey, region.edge.get(), 255, region.x, region.y);
}

}  // namespace

void whitenFilledRegions(Pix* grey, double glyphHeight) {
    l_uint32 background = 255;
    if (pixGetRankValue(grey, 2, 0.5f, &background) != 0 || background <= shadeDifference) return;
    PixOwner drawn(pixThresholdToBinary(grey, static_cast<l_int32>(background - shadeDifference)));
    if (!drawn) return;
    Pixa* componentsRaw = nullptr;
    OwnedBoxa boxes(pixConnComp(drawn.get(), &componentsRaw, 8));
    PixOwnera components(componentsRaw);
    if (!boxes || !components) return;
    for (l_int32 index = 0; index < pixaGetCount(components.get()); ++index) {
        Region region;
        pixaGetBoxGeometry(components.get(), index, &region.x, &region.y, &region.width, &region.height);
        PixOwner component(pixaGetPix(components.get(), index, L_CLONE));
        if (!component || !filled(component.get(), region.width, region.height, glyphHeight)) continue;
        outline(region, component.get());
        if (region.mask) whiten(grey, region);
    }
}

}  // namespace velmo::linux_desktop
