#pragma once

#include <atomic>
#include <cmath>

namespace family
{
/** A parameter's raw value as the audio thread may use it. A host can send NaN
    as a normalised value, and NaN passes the framework's range clamp; a stage
    that let it in would ride, filter or scale by NaN from then on. A missing
    parameter, or a value that is no number, reads as `fallback` (the
    parameter's default) until a real value arrives. */
inline float rawValueOr (const std::atomic<float>* value, float fallback) noexcept
{
    if (value == nullptr)
        return fallback;

    const float v = value->load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : fallback;
}
} // namespace family
