#pragma once

#include "app/config/launcherconfig.h"

#include <mutex>
#include <optional>

// A file-scope constant built from the installation's configuration on its first use, once,
// from whichever thread gets there first. It can be declared at file scope like any constant
// because it is constant-initialised: nothing runs before main() reads the configuration.
template <typename T> class ConfigValue {
public:
    using Builder = T (*)(const LauncherConfig &);

    constexpr explicit ConfigValue(Builder build)
        : m_build(build) {}
    ConfigValue(const ConfigValue &) = delete;
    ConfigValue &operator=(const ConfigValue &) = delete;

    const T &get() const {
        std::call_once(m_once, [this] { m_value.emplace(m_build(LauncherConfig::instance())); });
        return *m_value;
    }
    operator const T &() const { return get(); }
    const T &operator*() const { return get(); }
    const T *operator->() const { return &get(); }

private:
    Builder m_build;
    mutable std::once_flag m_once;
    mutable std::optional<T> m_value;
};
