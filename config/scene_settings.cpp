/*
 * Holds the one settings record, which starts with its members' default values.
 */
#include "config/scene_settings.h"

SceneSettings sceneSettings;
