#include "core/processor/ProcessorState.h"

#include "core/ParameterIds.h"
#include "core/StateSchema.h"
#include "core/StoredValues.h"

namespace tesseran
{

namespace
{
    // A value that is not a finite number would reach the parameter as NaN or be clamped from infinity
    // to an end of its range; it is dropped instead and the parameter takes its default. So is a value
    // stored as text, which the parameter tree would keep and save again, however long.
    void resetNonFiniteParameterValues (juce::ValueTree& parameterTree, juce::AudioProcessorValueTreeState& parameters)
    {
        for (auto node : parameterTree)
        {
            const auto& stored = node[parameterValueProperty];
            float value = 0.0f;

            if (! node.hasProperty (parameterValueProperty) || (isFiniteNumber (stored) && readFiniteFloat (stored, value)))
                continue;

            if (auto* parameter = parameters.getParameter (node[parameterIdProperty].toString()))
                node.setProperty (parameterValueProperty, (double) parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
            else
                node.removeProperty (parameterValueProperty, nullptr);
        }
    }

    // The parameters read their first node's id and value and nothing else; the parameter tree is saved
    // as it stands, so anything more that a loaded state carried would be saved again every time.
    void dropUnknownParameterNodes (juce::ValueTree& parameterTree, juce::AudioProcessorValueTreeState& parameters)
    {
        parameterTree.removeAllProperties (nullptr);

        for (int i = parameterTree.getNumChildren(); --i >= 0;)
        {
            auto node = parameterTree.getChild (i);
            const auto parameterId = node[parameterIdProperty].toString();

            if (parameters.getParameter (parameterId) == nullptr
                || parameterTree.getChildWithProperty (parameterIdProperty, parameterId) != node)
            {
                parameterTree.removeChild (i, nullptr);
                continue;
            }

            node.removeAllChildren (nullptr);

            for (int p = node.getNumProperties(); --p >= 0;)
                if (const auto property = node.getPropertyName (p); property != parameterIdProperty && property != parameterValueProperty)
                    node.removeProperty (property, nullptr);
        }
    }
}

juce::ValueTree buildStateTree (juce::AudioProcessorValueTreeState& parameters, const juce::ValueTree& projectState)
{
    auto out = projectState.createCopy();

    if (! out.isValid() || out.getType() != ids::TESSERAN)
        out = createDefaultProjectState();

    out.setProperty (ids::schemaVersion, currentSchemaVersion, nullptr);
    out.setProperty (ids::pluginVersion, currentPluginVersion, nullptr);

    if (auto* engine = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (pid::globalEngine)))
        out.setProperty (ids::selectedEngine, engine->getCurrentChoiceName(), nullptr);

    ensurePresetMetadata (out);
    ensureExportSettings (out);

    removeChildrenOfType (out, ids::PARAMETERS);

    // copyState takes the parameter tree's own lock and flushes the current values into it first.
    out.appendChild (parameters.copyState(), nullptr);
    return out;
}

bool applyStateTree (juce::ValueTree tree, juce::AudioProcessorValueTreeState& parameters, juce::ValueTree& projectState)
{
    if (! tree.isValid() || tree.getType() != ids::TESSERAN)
        return false;

    const auto version = readSchemaVersion (tree);

    if (version < 1 || version > currentSchemaVersion)
        return false;

    // Work on a copy: the caller's tree stays as it was, also when it is rejected below.
    auto out = tree.createCopy();

    if (! migrateStateTree (out, version))
        return false;

    auto parameterTree = out.getChildWithName (ids::PARAMETERS);

    if (! parameterTree.isValid())
        return false;

    removeChildrenOfType (out, ids::PARAMETERS);
    dropUnknownParameterNodes (parameterTree, parameters);
    resetNonFiniteParameterValues (parameterTree, parameters);

    // replaceState takes the parameter tree's own lock; the parameters follow the new tree.
    parameters.replaceState (parameterTree);

    dropUnknownState (out);
    ensurePresetMetadata (out);
    ensureExportSettings (out);
    projectState = out;
    return true;
}

} // namespace tesseran
