/*
 * Holds the one KivSettings object, created with its defaults on first use.
 */
#include "kiv/core/kiv_settings.h"

KivSettings& settings() {
    static KivSettings s;
    return s;
}
