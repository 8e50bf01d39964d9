/*
 * Finds the bundled defaults file and hands its path to UserDefaults, passing the success or
 * failure straight back.
 */
#include "InitialDefaults.h"

#include "BundleLocator.h"
#include "UserDefaults.h"

namespace InitialDefaults {

QString resourcePath()
{
    return BundleLocator::pathForResource(QStringLiteral("Defaults.json"));
}

bool setInitialDefaults(UserDefaults& defaults)
{
    return defaults.registerDefaultsFromFile(resourcePath());
}

} // namespace InitialDefaults
