#pragma once

#include "engine/PlaceholderEngine.h"

namespace tesseran
{

class CloudStretchEngine final : public PlaceholderEngine
{
};

} // namespace tesseran
