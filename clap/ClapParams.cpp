/*
 * Maps the processor's JUCE parameters to CLAP. Each table row becomes an Entry with a numeric id
 * hashed from its string ID, and each value is exposed as its normalised 0 to 1 position. Host
 * value events are written into the parameters under a HostChangeScope, whose thread-local flag
 * keeps the processor's listener from echoing them back. Other edits are ORed by recordEdit into
 * one atomic bit mask per entry, then drained by pushEditorChanges as gesture and value events.
 * Lookups by id are linear over the entries.
 */
#include "clap/ClapParams.h"
#include "clap/ClapParamIds.h"
#include "plugin/ParameterTable.h"
#include <cmath>
#include <cstring>

namespace kelvane::clap
{
namespace
{
// Hosts store the numeric ids in their projects: two string IDs hashing alike would be a fault
// that must never reach a build.
constexpr bool numericIdsAreDistinct()
{
    // Every pair is compared during compilation; the address test skips comparing a row with
    // itself.
    for (const auto& a : params::table())
        for (const auto& b : params::table())
            if (&a != &b && paramIdFor (a.id) == paramIdFor (b.id))
                return false;
    return true;
}
// A collision stops the build rather than giving the host two parameters it cannot tell apart.
static_assert (numericIdsAreDistinct(), "two parameter IDs share a CLAP id");

// Set while this thread applies the host's own values, so that the processor's listener does
// not send them back to the host as edits.
thread_local bool applyingHostValue = false;

// Copies at most size - 1 bytes and always terminates the copy; a zero size writes nothing. For
// example, size 4 and the text "Drive" give "Dri" plus a terminator.
void copyText (const juce::String& text, char* display, uint32_t size)
{
    if (size == 0)
        return;
    const auto* utf8 = text.toRawUTF8();
    const size_t length = std::min<size_t> (std::strlen (utf8), size - 1);
    std::memcpy (display, utf8, length);
    display[length] = 0;
}
} // namespace

// The previous flag is saved so that scopes can nest: an inner scope's destructor restores true
// instead of clearing the outer scope.
ClapParams::HostChangeScope::HostChangeScope() : previous (applyingHostValue)
{
    applyingHostValue = true;
}

ClapParams::HostChangeScope::~HostChangeScope()
{
    applyingHostValue = previous;
}

ClapParams::ClapParams (juce::AudioProcessor& processor, const char* bypassId)
{
    // The parameters in the table's order, each with the processor's own parameter for its ID.
    for (const auto& row : params::table())
    {
        // Only parameters with string IDs can match. A table row with no matching processor
        // parameter is left out, so count() can be smaller than the table. Entries follow the
        // table's order, not the processor's.
        for (auto* parameter : processor.getParameters())
        {
            auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
            if (withId != nullptr && withId->paramID == row.id)
                entries.push_back ({ paramIdFor (row.id), withId, row.kind == params::Kind::toggle,
                                     std::string_view (row.id) == bypassId });
        }
    }
    // One counter per entry, indexed like entries. Each counter starts with no pending edit, so
    // nothing is sent before the first edit.
    pendingEdits = std::make_unique<std::atomic<uint32_t>[]> (entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        pendingEdits[i].store (0);
}

const ClapParams::Entry* ClapParams::find (clap_id id) const noexcept
{
    for (const auto& entry : entries)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

bool ClapParams::getInfo (uint32_t index, clap_param_info_t& info) const
{
    if (index >= entries.size())
        return false;
    const auto& entry = entries[index];
    // Zeroing first leaves every field not set below at zero.
    std::memset (&info, 0, sizeof (info));
    info.id = entry.id;
    info.flags = CLAP_PARAM_IS_AUTOMATABLE;
    if (entry.stepped)
        info.flags |= CLAP_PARAM_IS_STEPPED;
    if (entry.bypass)
        info.flags |= CLAP_PARAM_IS_BYPASS;
    info.cookie = nullptr;
    // The name limit leaves room for the terminator; copyText also bounds the copy to the buffer.
    copyText (entry.parameter->getName (CLAP_NAME_SIZE - 1), info.name, CLAP_NAME_SIZE);
    info.module[0] = 0;
    // Every parameter's plain value is its 0 ... 1 position.
    info.min_value = 0.0;
    info.max_value = 1.0;
    // The default is reported as a normalised position too, matching the 0 to 1 range above.
    info.default_value = entry.parameter->getDefaultValue();
    return true;
}

bool ClapParams::getValue (clap_id id, double& value) const
{
    const auto* entry = find (id);
    if (entry == nullptr)
        return false;
    value = entry->parameter->getValue();
    return true;
}

bool ClapParams::valueToText (clap_id id, double value, char* display, uint32_t size) const
{
    const auto* entry = find (id);
    // A non-finite value is refused. A finite value outside the range is clamped, so 1.5 shows the
    // text for 1.
    if (entry == nullptr || display == nullptr || size == 0 || ! std::isfinite (value))
        return false;
    // The same text the other formats show: the parameter's own text for this position.
    copyText (entry->parameter->getText ((float) juce::jlimit (0.0, 1.0, value), (int) size - 1), display, size);
    return true;
}

bool ClapParams::textToValue (clap_id id, const char* display, double& value) const
{
    const auto* entry = find (id);
    if (entry == nullptr || display == nullptr)
        return false;
    // The parameter parses the text itself. The result is clamped, so text naming a value past the
    // top of the range maps to 1.
    const float v = entry->parameter->getValueForText (juce::String::fromUTF8 (display));
    if (! std::isfinite (v))
        return false;
    value = juce::jlimit (0.0, 1.0, (double) v);
    return true;
}

void ClapParams::applyEvent (const clap_event_header_t& event)
{
    // The size check makes sure the header really heads a whole value event before the cast below.
    if (event.space_id != CLAP_CORE_EVENT_SPACE_ID || event.type != CLAP_EVENT_PARAM_VALUE
        || event.size < sizeof (clap_event_param_value_t))
        return;
    const auto& change = reinterpret_cast<const clap_event_param_value_t&> (event);
    const auto* entry = find (change.param_id);
    if (entry == nullptr || ! std::isfinite (change.value))
        return;

    // The host's value is clamped and narrowed to float; for example, -0.2 becomes 0.
    const auto v = (float) juce::jlimit (0.0, 1.0, change.value);
    // The scope must cover the notification below, because that notification reaches the
    // processor's listener, which then records nothing.
    const HostChangeScope fromHost;
    entry->parameter->setValue (v);
    entry->parameter->sendValueChangedMessageToListeners (v);
}

bool ClapParams::recordEdit (int parameterIndex, uint32_t what)
{
    // A change made while a HostChangeScope lives on this thread is not reported back to the host.
    if (applyingHostValue)
        return false;
    // Linear search by the processor's index. A parameter not in entries returns false, so no
    // flush is requested.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].parameter->getParameterIndex() == parameterIndex)
        {
            // ORing merges repeated edits between pushes: a begin, several value changes and an
            // end collapse into the bits 1, 2 and 4, which are sent once.
            pendingEdits[i].fetch_or (what);
            return true;
        }
    return false;
}

void ClapParams::pushEditorChanges (const clap_output_events_t* out, uint32_t time)
{
    if (out == nullptr || out->try_push == nullptr)
        return;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // The exchange takes and clears the bits in one step, so an edit recorded meanwhile waits
        // for the next push.
        const uint32_t what = pendingEdits[i].exchange (0);
        if (what == 0)
            continue;
        const auto id = entries[i].id;
        auto gesture = [&] (uint16_t type) {
            clap_event_param_gesture_t g {};
            g.header = { sizeof (g), time, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
            g.param_id = id;
            out->try_push (out, &g.header);
        };
        // Events always go out as begin, value, end, whatever order the edits arrived in. A whole
        // gesture recorded between pushes is therefore sent as one gesture around the current
        // value.
        if ((what & gestureBegin) != 0)
            gesture (CLAP_EVENT_PARAM_GESTURE_BEGIN);
        if ((what & valueChanged) != 0)
        {
            clap_event_param_value_t e {};
            e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            e.param_id = id;
            e.cookie = nullptr;
            // The -1 wildcards make the event apply to the parameter as a whole rather than to one
            // note, port, channel or key.
            e.note_id = -1;
            e.port_index = -1;
            e.channel = -1;
            e.key = -1;
            // The value sent is the parameter's current one; values it passed through between
            // pushes are not sent.
            e.value = entries[i].parameter->getValue();
            out->try_push (out, &e.header);
        }
        if ((what & gestureEnd) != 0)
            gesture (CLAP_EVENT_PARAM_GESTURE_END);
    }
}
} // namespace kelvane::clap
