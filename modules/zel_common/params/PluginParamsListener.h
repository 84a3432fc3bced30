#pragma once

// Observer of a parameter store. Every hook is called synchronously on the thread that made
// the change, after the new value is stored, with no lock of the store held (the writer's own
// locks may be held); a listener overrides only the hooks it needs.
//
// Note the argument order: the float hook carries the internal flag second, the int and bool
// hooks carry it last.

class PluginParamsListener
{
public:
    virtual ~PluginParamsListener() = default;

    virtual void floatParameterChanged (int /*index*/, bool /*internal*/, float /*oldValue*/, float /*newValue*/) {}
    virtual void intParameterChanged (int /*index*/, int /*oldValue*/, int /*newValue*/, bool /*internal*/) {}
    virtual void boolParameterChanged (int /*index*/, bool /*oldValue*/, bool /*newValue*/, bool /*internal*/) {}
    virtual void parametersReset() {}
};
