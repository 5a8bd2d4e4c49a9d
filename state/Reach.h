#pragma once

namespace kelvane
{
// Whether the audio path reads a stored value. Every host parameter and every fixed value of the
// model says which: an engine value has exactly one wire into the engine (plugin/EngineWiring.h,
// checked at compile time) and moves the output when it moves; a state-only value is saved,
// restored and shown, and changes nothing in the sound.
enum class Reach {
    engine,
    stateOnly
};
} // namespace kelvane
