/*
 * Defines the shared scene record, which starts with empty swarms and default settings.
 */
#include "scene/scene_state.h"

SceneState sceneState;
