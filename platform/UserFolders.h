#pragma once

#include <juce_core/juce_core.h>

namespace tesseran
{

/** The folder in which programs keep the user's own settings and data (presets, favourites, logs):
    $XDG_CONFIG_HOME when it is set to an absolute path, else $HOME/.config when $HOME is absolute.
    It is not created here. An empty File when neither gives an absolute path: callers then skip or
    fail, so that no folder name is ever joined onto an empty base and lands at the filesystem root. */
juce::File userApplicationDataFolder();

/** The user's own temporary folder (export cache, performance takes), created when missing and checked
    at every call, so that a cache pruned or cleared below it can only hold the user's own files:
    - $TMPDIR when it is set to an absolute path of a private folder (see isPrivateFolder);
    - otherwise the private folder of this user inside $TMPDIR, or inside /tmp when $TMPDIR is not an
      absolute path (see privateTemporaryFolderIn). A shared $TMPDIR such as /tmp itself is therefore
      never used directly: another user could plant links to the user's files there.
    An empty File when no such folder can be had (for example when another user owns the name). */
juce::File userTemporaryFolder();

/** This user's own folder inside a folder that others may share (such as /tmp), made when missing with
    access for the user alone. Returned only when it is a real folder (not a symbolic link) owned by the
    current user and closed to everyone else (its permissions are narrowed when the user owns it with
    wider ones); an empty File otherwise, or when the shared folder is empty. */
juce::File privateTemporaryFolderIn (const juce::File& sharedFolder);

/** True when the path names a real folder (not a symbolic link) owned by the current user that no
    other user may write into. */
bool isPrivateFolder (const juce::File& folder);

} // namespace tesseran
