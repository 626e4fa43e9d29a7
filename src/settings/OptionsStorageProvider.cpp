/*
 * Adds limits to ReadInteger: a stored number outside them is replaced by the caller's default,
 * which is returned unchecked.
 */
#include "settings/OptionsStorageProvider.h"

int32_t TOptionsStorageProvider::ReadIntegerMin(const QString &section, const QString &key, int32_t defaultValue,
                                                int32_t minimum)
{
    const int32_t value = ReadInteger(section, key, defaultValue);
    return value < minimum ? defaultValue : value;
}

int32_t TOptionsStorageProvider::ReadIntegerRange(const QString &section, const QString &key, int32_t defaultValue,
                                                  int32_t minimum, int32_t maximum)
{
    const int32_t value = ReadInteger(section, key, defaultValue);
    // Both limits are accepted; with 1..247 and default 1, a stored 300 gives 1.
    return value < minimum || value > maximum ? defaultValue : value;
}
