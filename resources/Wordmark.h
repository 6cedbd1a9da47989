#pragma once

namespace tesseran::resources
{

/** The product's wordmark: "VANTIL" in light, geometric capitals on no background, 248 x 48 units,
    the A drawn as an open chevron with a crossbar of the accent colour. An SVG document that the
    header parses once into a drawable. */
extern const char* const wordmarkSvg;

} // namespace tesseran::resources
