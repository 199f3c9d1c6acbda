/*
 * Defines a default-valued settings record, separate from the one inside sceneState.
 */
#include "scene/scene_settings.h"

SceneSettings sceneSettings;
