#include "plugin/AtmosOscSender.h"

void AtmosOscSender::setSettings(const Settings& newSettings)
{
    settings = newSettings;
}
