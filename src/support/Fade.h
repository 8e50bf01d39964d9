#pragma once

class QWidget;

// Hiding and showing a view, at once or with a fade of half a second.
namespace Fade {
// Without fade the view is hidden or shown at once. With fade, a view being shown is made
// visible first and fades in; a view being hidden fades out and is hidden when the fade ends.
// A new call replaces a fade still running on the same view.
void setHidden(QWidget* view, bool hidden, bool fade);
} // namespace Fade
