#pragma once

class QWidget;

// Window levels of the program. Levels of 24 and above stay on top of ordinary windows; the
// level is recorded on the widget (property "windowLevel") so that tests can read it.
namespace WindowLevel {
constexpr int Normal = 0;
constexpr int Grid = 24;
constexpr int GridEvents = 25;
constexpr int ProgramWindow = 26;
constexpr int Authorisation = 27;
constexpr int Modal = 28;
constexpr int ScreenTopStrip = 126;
constexpr int DraggedTile = 3003;

void set(QWidget* window, int level);
// Sets the level without changing the window's place among the others: a window that drops its
// stay-on-top stays visible where it is, and is neither hidden nor raised.
void lower(QWidget* window, int level);
int get(const QWidget* window);
} // namespace WindowLevel
