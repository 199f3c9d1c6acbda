/*
 * Defines the single render-state record, built from its members' default values.
 */
#include "render/render_state.h"

RenderState renderState;
