#pragma once

// The base of a compile-time optional feature of Owner. An owner includes the feature through
// PluginOptionalBase<Feature, true>, so the feature object is a base of its owner and reaches it
// without a pointer of its own.

template <typename Owner, typename Feature>
class PluginOptionalFeature
{
protected:
    PluginOptionalFeature() = default;
    ~PluginOptionalFeature() = default;

    Owner& owner() noexcept { return static_cast<Owner&> (static_cast<Feature&> (*this)); }
    const Owner& owner() const noexcept { return static_cast<const Owner&> (static_cast<const Feature&> (*this)); }
};
