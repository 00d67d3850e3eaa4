#pragma once

#include <string>

namespace LxView
{

// Whether a file can be created or replaced at aPath, checked for every
// file a run is to write before the camera is opened, so that a run does not
// stream for nothing: makes aPath's folder (and its parents) when missing,
// proves that a file can be made in it by creating and removing one, and
// that aPath is no folder, may be replaced when it exists and has a disk
// with room. False with a one-line reason in aError that starts with aWhat
// (the option, "--record"). Main thread.
bool CheckOutputFolder(const std::string& aPath, const std::string& aWhat, std::string& aError);

// What lxview can find out about why writing aPath failed, from the file
// system and from the system's text of the failure (aSystemText, as the
// writer reports it): "the disk is full", "the folder ... is not writable",
// or empty when it cannot tell.
std::string OutputFailureCause(const std::string& aPath, const std::string& aSystemText);

} // namespace LxView
