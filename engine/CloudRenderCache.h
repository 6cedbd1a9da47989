#pragma once

namespace tesseran
{

/** Renders CLOUD output ahead of playback on its own thread. */
class CloudRenderCache
{
};

} // namespace tesseran
