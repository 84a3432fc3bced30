#pragma once

// The mix-in through which a class includes an optional feature: an enabled feature is a base of
// the class, a disabled one an empty base (whose feature class need not even be defined), so a
// product variant is chosen at compile time and costs nothing for what it leaves out.

template <typename Feature, bool enabled>
class PluginOptionalBase;

template <typename Feature>
class PluginOptionalBase<Feature, true> : public Feature
{
};

template <typename Feature>
class PluginOptionalBase<Feature, false>
{
};
