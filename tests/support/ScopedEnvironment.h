#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tesseran::test
{

/** Sets (or, with no value, unsets) an environment variable of the test process for the object's
    life and puts back what was there. ctest runs every test in a process of its own; the restore
    keeps a whole-binary run clean too. */
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* variableName, std::optional<juce::String> value)
        : name (variableName)
    {
        if (const char* old = std::getenv (name))
            previous = std::string (old);

        if (value.has_value())
            ::setenv (name, value->toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnvironmentVariable()
    {
        if (previous.has_value())
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

    ScopedEnvironmentVariable (const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator= (const ScopedEnvironmentVariable&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};

} // namespace tesseran::test
