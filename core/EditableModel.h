#pragma once

#include <juce_events/juce_events.h>

#include "core/SnapshotPublisher.h"

#include <memory>
#include <utility>

namespace tesseran
{

/** What every editable model shares: its data under its own lock, a read-only copy published for the
    audio thread after every change, and an asynchronous change message sent once the lock is released
    (listeners may see several edits folded into one callback).

    A model derives from this and changes its data only through edit(), or, for a change that decides
    for itself whether anything changed, under `lock` followed by publishSnapshot() and notify(). */
template <typename Data>
class EditableModel : public juce::ChangeBroadcaster
{
public:
    /** Audio thread, no lock: the current snapshot, valid for the block in which it was taken. Never
        null. */
    const Data* getSnapshot() const noexcept { return snapshots.get(); }

protected:
    explicit EditableModel (Data initialData)
        : data (std::move (initialData))
    {
        const juce::ScopedLock sl (lock);
        publishSnapshot();
    }

    /** Runs change (data) under the lock, publishes the result, then sends the change message. */
    template <typename Change>
    void edit (Change&& change)
    {
        {
            const juce::ScopedLock sl (lock);
            change (data);
            publishSnapshot();
        }

        notify();
    }

    /** The lock must be held. */
    void publishSnapshot() { snapshots.publish (std::make_shared<const Data> (data)); }

    /** Sends the change message; call it without the lock. */
    void notify() { sendChangeMessage(); }

    juce::CriticalSection lock;
    Data data;

private:
    SnapshotPublisher<Data> snapshots;
};

} // namespace tesseran
