#include "resources/Wordmark.h"

namespace tesseran::resources
{

// Every letter is one closed polygon on a 48-unit cap height with 8-unit strokes and 10-unit gaps.
const char* const wordmarkSvg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="248" height="48" viewBox="0 0 248 48">
  <g fill="#f4f7fb">
    <path d="M0 0 L9 0 L20 36 L31 0 L40 0 L25 48 L15 48 Z"/>
    <path d="M50 48 L65 0 L75 0 L90 48 L81 48 L70 13 L59 48 Z"/>
    <path d="M100 48 L100 0 L109 0 L129 32 L129 0 L138 0 L138 48 L129 48 L109 16 L109 48 Z"/>
    <path d="M148 0 L188 0 L188 8 L172 8 L172 48 L164 48 L164 8 L148 8 Z"/>
    <path d="M198 0 L206 0 L206 48 L198 48 Z"/>
    <path d="M216 0 L224 0 L224 40 L248 40 L248 48 L216 48 Z"/>
  </g>
  <path fill="#9fe6ff" d="M65.7 30 L74.3 30 L75.9 35 L64.1 35 Z"/>
</svg>
)svg";

} // namespace tesseran::resources
