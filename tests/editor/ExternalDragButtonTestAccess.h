#pragma once

#include "editor/ExternalDragButton.h"

namespace tesseran::ui
{
    /** Reaches what a drag button shows and does, which a person sees only on screen. Tests add what
        they need here. */
    struct ExternalDragButtonTestAccess
    {
        /** The state the owner last set (a DragFileState value). */
        static int dragState (const ExternalDragButton& button) { return button.state; }

        /** Whether the current press started an operating-system drag. */
        static bool dragStarted (const ExternalDragButton& button) { return button.dragActive; }
    };
}
