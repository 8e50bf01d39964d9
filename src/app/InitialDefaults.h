#pragma once

#include <QString>

class UserDefaults;

// The first values of the settings, registered at every launch from the "Defaults.json" resource.
// Stored values override them and nothing is written. Keys whose absence the program tests are never
// among them.
namespace InitialDefaults {

QString resourcePath();
// Answers false when the resource is missing or unreadable; the settings then have no first values.
bool setInitialDefaults(UserDefaults& defaults);

} // namespace InitialDefaults
