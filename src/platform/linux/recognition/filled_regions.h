#pragma once

struct Pix;

namespace velmo::linux_desktop {

// NOTE: Tesseract reads dark text on a light page; text on a bar, button or
// selected row of another shade it often skips, taking the bar for one dark
// blob. Each such filled region of an 8-bit grey image (light background) is
// turned, in place and within its own outline, into dark text on white:
// inverted first when its text is lighter than the region. A region is at
// least twice as tall as the typical glyph (`glyphHeight`, 0 when unknown),
// so that no solid glyph is taken for one.
void whitenFilledRegions(Pix* grey, double glyphHeight);

}  // namespace velmo::linux_desktop
