#pragma once

#include "engine/PlaceholderEngine.h"

namespace tesseran
{

class GrainStretchEngine final : public PlaceholderEngine
{
};

} // namespace tesseran
