#pragma once

#include "engine/PlaceholderEngine.h"

namespace tesseran
{

class ElasticStretchEngine final : public PlaceholderEngine
{
};

} // namespace tesseran
