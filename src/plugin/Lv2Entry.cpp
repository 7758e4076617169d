// The LV2 binary's entry point. It hands out JUCE's descriptor with these changes:
// - The sidechain ports are lv2:connectionOptional, so a host may connect them to
//   null, and JUCE's wrapper would then copy audio from a null pointer. Such ports
//   read a shared silence instead, which the sidechain stage takes as "no sidechain".
// - A host's block bound that JUCE cannot hold as a block size is refused.
// - A saved state string JUCE's decoder would choke on is not handed to it: the
//   instance keeps its current settings.
// The build renames JUCE's own entry point to juce_lv2_descriptor.
#include "plugin/Lv2StateString.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <sys/mman.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

extern "C" const LV2_Descriptor* juce_lv2_descriptor (uint32_t index);

namespace
{
// Ports 0 to 3 are JUCE's audio inputs: the stereo main bus, then the stereo sidechain.
constexpr uint32_t numAudioInputs = 4;

struct Silence
{
    const float* samples = nullptr;
    uint64_t length = 0;
};

// JUCE's wrapper copies as many samples from each input as the block has, and a
// host may run a block longer than the bound it gave. So the silence spans the
// longest block LV2 can ask for: read-only zero pages, which take address space
// but no memory. Only where the address space is limited is it shorter.
const Silence& silence()
{
    static const Silence s = []
    {
        constexpr uint64_t longest = uint64_t (1) << 32, shortest = uint64_t (1) << 16;

        for (auto length = longest; length >= shortest; length /= 2)
        {
            auto* pages = mmap (nullptr, (size_t) (length * sizeof (float)), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);

            if (pages != MAP_FAILED)
                return Silence { static_cast<const float*> (pages), length };
        }

        return Silence {};
    }();

    return s;
}

struct Features
{
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
};

Features findFeatures (const LV2_Feature* const* features)
{
    Features found;

    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
    {
        if (std::strcmp ((*f)->URI, LV2_URID__map) == 0)
            found.map = static_cast<const LV2_URID_Map*> ((*f)->data);
        else if (std::strcmp ((*f)->URI, LV2_OPTIONS__options) == 0)
            found.options = static_cast<const LV2_Options_Option*> ((*f)->data);
    }

    return found;
}

// The host's maxBlockLength, read as JUCE reads it (any numeric atom); false
// when there is none.
bool findMaxBlockLength (const Features& features, double& length)
{
    if (features.map == nullptr || features.options == nullptr)
        return false;

    const auto urid = [&] (const char* uri) { return features.map->map (features.map->handle, uri); };
    const auto key = urid (LV2_BUF_SIZE__maxBlockLength);

    for (auto* o = features.options; o->key != 0 || o->value != nullptr; ++o)
    {
        if (o->key != key || o->value == nullptr)
            continue;

        if ((o->type == urid (LV2_ATOM__Int) || o->type == urid (LV2_ATOM__Bool)) && o->size == sizeof (int32_t))
            length = *static_cast<const int32_t*> (o->value);
        else if (o->type == urid (LV2_ATOM__Long) && o->size == sizeof (int64_t))
            length = (double) *static_cast<const int64_t*> (o->value);
        else if (o->type == urid (LV2_ATOM__Float) && o->size == sizeof (float))
            length = *static_cast<const float*> (o->value);
        else if (o->type == urid (LV2_ATOM__Double) && o->size == sizeof (double))
            length = *static_cast<const double*> (o->value);
        else
            continue;

        return true;
    }

    return false;
}

bool isBlockSizeWithinSilence (double length)
{
    return std::isfinite (length) && length >= 0.0 && length <= (double) INT_MAX
           && silence().samples != nullptr && length <= (double) silence().length;
}

// What restoring a state needs to know of each instance's host.
struct StateUrids
{
    LV2_URID stateString = 0, atomString = 0;
};

std::mutex instancesLock;

std::map<LV2_Handle, StateUrids>& instances()
{
    static std::map<LV2_Handle, StateUrids> urids;
    return urids;
}

const LV2_Descriptor& juceDescriptor() { return *juce_lv2_descriptor (0); }

const LV2_State_Interface* juceState()
{
    return static_cast<const LV2_State_Interface*> (juceDescriptor().extension_data (LV2_STATE__interface));
}

LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features)
{
    const auto found = findFeatures (features);

    // JUCE refuses a host without a bound itself, and holds the bound as an int.
    double maxBlock = 0.0;

    if (findMaxBlockLength (found, maxBlock) && ! isBlockSizeWithinSilence (maxBlock))
        return nullptr;

    LV2_Handle handle = nullptr;

    try
    {
        handle = juceDescriptor().instantiate (&juceDescriptor(), rate, bundle, features);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr; // a bound too large for this machine's memory
    }

    if (handle != nullptr && found.map != nullptr)
    {
        const auto urid = [&] (const char* uri) { return found.map->map (found.map->handle, uri); };
        const StateUrids urids { urid (JucePlugin_LV2URI ":StateString"), urid (LV2_ATOM__String) };
        const std::lock_guard<std::mutex> lock (instancesLock);
        instances()[handle] = urids;
    }

    return handle;
}

void connectPort (LV2_Handle instance, uint32_t port, void* data)
{
    if (data == nullptr && port < numAudioInputs)
        data = const_cast<float*> (silence().samples);

    juceDescriptor().connect_port (instance, port, data);
}

void cleanup (LV2_Handle instance)
{
    {
        const std::lock_guard<std::mutex> lock (instancesLock);
        instances().erase (instance);
    }

    juceDescriptor().cleanup (instance);
}

struct Retrieval
{
    LV2_State_Retrieve_Function retrieve;
    LV2_State_Handle handle;
    StateUrids urids;
};

// The host's retrieve function, except that a state string JUCE's decoder
// would choke on reads as no state at all.
const void* retrieveSound (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    const auto& r = *static_cast<const Retrieval*> (handle);
    const auto* value = r.retrieve (r.handle, key, size, type, flags);

    if (value != nullptr && key == r.urids.stateString && type != nullptr && *type == r.urids.atomString
        && ! tolvo::isSoundLv2StateString (static_cast<const char*> (value), size != nullptr ? *size : 0))
        return nullptr;

    return value;
}

LV2_State_Status restore (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t flags, const LV2_Feature* const* features)
{
    Retrieval checked { retrieve, handle, {} };

    {
        const std::lock_guard<std::mutex> lock (instancesLock);
        const auto it = instances().find (instance);

        if (it == instances().end())
            return LV2_STATE_ERR_UNKNOWN;

        checked.urids = it->second;
    }

    return juceState()->restore (instance, retrieveSound, &checked, flags, features);
}

const void* extensionData (const char* uri)
{
    if (std::strcmp (uri, LV2_STATE__interface) == 0 && juceState() != nullptr)
    {
        static const LV2_State_Interface state { juceState()->save, restore };
        return &state;
    }

    return juceDescriptor().extension_data (uri);
}
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    const auto* inner = juce_lv2_descriptor (index);

    if (inner == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor = [inner]
    {
        auto d = *inner;
        d.instantiate = instantiate;
        d.connect_port = connectPort;
        d.cleanup = cleanup;
        d.extension_data = extensionData;
        return d;
    }();

    return &descriptor;
}
