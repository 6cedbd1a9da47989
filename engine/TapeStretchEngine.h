#pragma once

#include "engine/PlaceholderEngine.h"

namespace tesseran
{

class TapeStretchEngine final : public PlaceholderEngine
{
};

} // namespace tesseran
