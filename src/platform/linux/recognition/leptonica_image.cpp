/*
 * Decodes an encoded image from memory into an owned Leptonica image with no transparency left,
 * giving null when any step on the way fails.
 */
#include "platform/linux/recognition/leptonica_image.h"

#include <leptonica/allheaders.h>

namespace velmo::linux_desktop {

namespace {

constexpr l_uint32 opaqueWhite = 0xffffff00;

// Alpha is composited over white; images without alpha pass unchanged.
PixOwner flattenedOntoWhite(PixOwner pix) {
    // Four samples per pixel means red, green, blue and alpha; blending makes a new image, and the
    // source is freed when this function returns.
    if (pixGetSpp(pix.get()) != 4) return pix;
    return PixOwner(pixAlphaBlendUniform(pix.get(), opaqueWhite));
}

}  // namespace

// pixDestroy wants the address of a pointer so it can null it; the by-value parameter provides
// one.
void PixDeleter::operator()(Pix* pix) const { pixDestroy(&pix); }

std::int64_t LeptonicaImage::width() const { return pixGetWidth(pix_.get()); }

std::int64_t LeptonicaImage::height() const { return pixGetHeight(pix_.get()); }

std::unique_ptr<LeptonicaImage> decodeLeptonicaImage(const std::vector<std::uint8_t>& encodedImage) {
    if (encodedImage.empty()) return nullptr;
    PixOwner pix(pixReadMem(encodedImage.data(), encodedImage.size()));
    if (!pix) return nullptr;
    PixOwner flattened = flattenedOntoWhite(std::move(pix));
    if (!flattened || pixGetWidth(flattened.get()) <= 0 || pixGetHeight(flattened.get()) <= 0) return nullptr;
    return std::make_unique<LeptonicaImage>(std::move(flattened));
}

void silenceLeptonicaMessages() { setMsgSeverity(L_SEVERITY_NONE); }

}  // namespace velmo::linux_desktop
