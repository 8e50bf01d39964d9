#pragma once

// The offer to move the program into the system's applications folder. A Linux program is
// installed by its package, so there is nothing to offer and nothing is shown.
namespace MoveToApplications {
inline void promptToMoveIfNeeded() {}
} // namespace MoveToApplications
