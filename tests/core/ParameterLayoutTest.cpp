/*
 * Constructs the audio processor and checks how many parameters it registers.
 */
#include <gtest/gtest.h>

#include "core/PluginProcessor.h"

TEST (ParameterLayout, Smoke)
{
    TesseranAudioProcessor processor (false);
    EXPECT_EQ (processor.getParameters().processor.getParameters().size(), 102);
}
