// The LV2 binary's entry point. It hands out JUCE's descriptor with one change:
// the sidechain ports are lv2:connectionOptional, so a host may connect them to
// null, and JUCE's wrapper would then copy audio from a null pointer. Such ports
// get a shared silent buffer instead, which the sidechain stage reads as "no
// sidechain". The build renames JUCE's own entry point to juce_lv2_descriptor.
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

extern "C" const LV2_Descriptor* juce_lv2_descriptor (uint32_t index);

namespace
{
// Ports 0 to 3 are JUCE's audio inputs: the stereo main bus, then the stereo sidechain.
constexpr uint32_t numAudioInputs = 4;

struct Silence
{
    const float* samples;
    int64_t length;
};

// Grows to the largest block any instance was promised and never shrinks: an
// older, shorter buffer stays valid for the instances connected to it.
std::atomic<const Silence*> silence { nullptr };

void makeSilenceFor (int64_t maxBlock)
{
    static std::mutex growing;
    const std::lock_guard<std::mutex> lock (growing);

    if (const auto* s = silence.load(); s != nullptr && s->length >= maxBlock)
        return;

    silence.store (new Silence { new float[(size_t) maxBlock](), maxBlock });
}

int64_t maxBlockLength (const LV2_Feature* const* features)
{
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;

    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
    {
        if (std::strcmp ((*f)->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*> ((*f)->data);
        else if (std::strcmp ((*f)->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*> ((*f)->data);
    }

    if (map == nullptr || options == nullptr)
        return 0;

    const auto key = map->map (map->handle, LV2_BUF_SIZE__maxBlockLength);
    const auto intType = map->map (map->handle, LV2_ATOM__Int);
    const auto longType = map->map (map->handle, LV2_ATOM__Long);

    for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
    {
        if (o->key != key || o->value == nullptr)
            continue;

        if (o->type == intType && o->size == sizeof (int32_t))
            return *static_cast<const int32_t*> (o->value);

        if (o->type == longType && o->size == sizeof (int64_t))
            return *static_cast<const int64_t*> (o->value);
    }

    return 0;
}

const LV2_Descriptor& juceDescriptor() { return *juce_lv2_descriptor (0); }

LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features)
{
    const auto maxBlock = maxBlockLength (features);

    // Without a block bound JUCE refuses the host anyway.
    if (maxBlock > 0)
        makeSilenceFor (maxBlock);

    return juceDescriptor().instantiate (&juceDescriptor(), rate, bundle, features);
}

void connectPort (LV2_Handle instance, uint32_t port, void* data)
{
    if (data == nullptr && port < numAudioInputs)
        if (const auto* s = silence.load())
            data = const_cast<float*> (s->samples);

    juceDescriptor().connect_port (instance, port, data);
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
        return d;
    }();

    return &descriptor;
}
