/*
 * Keeps the pop-up help switch in the shared preferences through a cached read.
 */
#include "family/ui/Help.h"

#include "family/Preferences.h"

namespace family
{
bool helpOn()
{
    return sharedBool ("help", true, Freshness::cached);
}

void setHelpOn (bool on)
{
    writeSharedPreference ("help", on);
}
} // namespace family
