#pragma once

#include <gtest/gtest.h>

#include "core/SampleData.h"
#include "core/SampleFiles.h"
#include "tests/editor/GuiTestRig.h"

#include <memory>

// What the ribbon's tests share: samples built in memory with their overview, and the warning and
// question boxes the view opens.
namespace tesseran::test::ribbon
{

/** A sample around the audio, with the waveform overview the loader would give it. */
inline std::shared_ptr<const SampleData> makeSample (juce::AudioBuffer<float> audio, double sampleRate,
                                                     double detectedBpm = 0.0, float tempoConfidence = 0.0f)
{
    auto data = std::make_shared<SampleData>();
    auto overview = buildWaveformOverview (audio);
    data->originalNumChannels = audio.getNumChannels();
    data->audio = std::move (audio);
    data->sampleRate = sampleRate;
    data->fullPath = "/generated/ribbon.wav";
    data->fileName = "ribbon.wav";
    data->fingerprint = juce::String::repeatedString ("ab", 32);
    data->overviewBuckets = overview.bucketCount;
    data->overview = std::move (overview.channels);
    data->detectedBpm = detectedBpm;
    data->tempoConfidence = tempoConfidence;
    return data;
}

/** The alert windows on the screen, newest last. */
inline juce::Array<juce::AlertWindow*> openAlerts()
{
    juce::Array<juce::AlertWindow*> alerts;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            alerts.add (alert);

    return alerts;
}

/** Waits for an alert box and returns it; nullptr when none came. */
inline juce::AlertWindow* waitForAlert()
{
    pumpMessagesUntil ([] { return ! openAlerts().isEmpty(); }, 2000);
    return openAlerts().getLast();
}

/** An alert's accessible text: its title, ". " and its message. */
inline juce::String alertText (const juce::AlertWindow& alert)
{
    return alert.getDescription();
}

/** Presses a button of the alert and lets its callback run. */
inline void answerAlert (juce::AlertWindow& alert, const juce::String& buttonName)
{
    alert.triggerButtonClick (buttonName);
    pumpMessagesUntil ([&] { return ! openAlerts().contains (&alert); }, 2000);
}

/** Closes every alert box still open. */
inline void closeAlerts()
{
    for (auto* alert : openAlerts())
        alert->exitModalState (0);

    pumpMessagesUntil ([] { return openAlerts().isEmpty(); }, 2000);
}

} // namespace tesseran::test::ribbon
