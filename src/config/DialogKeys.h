#pragma once

class QAbstractButton;
class QWidget;

// The keys a person expects of a program window that is not a QDialog: Escape and Ctrl+W close it,
// and Return or Enter presses its default button, if it has one, wherever the focus is. A key that a
// control of the window uses itself (Return in a text box, Escape in a key recorder) stays the
// control's: the window answers only keys that reach it unused.
namespace DialogKeys {
void install(QWidget* window, QAbstractButton* defaultButton = nullptr);
} // namespace DialogKeys
