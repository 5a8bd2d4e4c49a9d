#pragma once
// Stands in for the framework's header of this name in the VST3 and LV2 wrappers (this folder is
// searched before the framework's): their message thread is the product's, which does not connect
// to the display when an instance is created.
#include "formats/PluginMessageThread.h"
