#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/text_engine.h"

struct Pix;

namespace velmo::linux_desktop {

struct PixDeleter {
    void operator()(Pix* pix) const;
};

// Owns a Leptonica image.
using PixOwner = std::unique_ptr<Pix, PixDeleter>;

// An image decoded by Leptonica, flattened onto white where it had an alpha
// channel (text on a transparent background would otherwise read as black on
// black).
class LeptonicaImage final : public DecodedImage {
public:
    explicit LeptonicaImage(PixOwner pix) : pix_(std::move(pix)) {}

    std::int64_t width() const override;
    std::int64_t height() const override;

    Pix* pix() const { return pix_.get(); }

private:
    PixOwner pix_;
};

// The first image of a PNG, JPEG, TIFF, GIF, WebP, BMP, PNM or JPEG 2000
// file, its format told by its leading signature; null when the bytes hold
// none of them.
std::unique_ptr<LeptonicaImage> decodeLeptonicaImage(const std::vector<std::uint8_t>& encodedImage);

// Leptonica reports every refused file on standard error; the service
// answers such files with an error of its own instead.
void silenceLeptonicaMessages();

}  // namespace velmo::linux_desktop
